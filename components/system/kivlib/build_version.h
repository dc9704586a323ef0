#pragma once
// This build's version, the numbers of kiv::Program::GetSoftwareId(). Plain
// constants in a header of their own, so that the programs which link none
// of the library (the dialogue program, the host-side tools) show the same.

#include <cstdint>

namespace kiv {

constexpr uint8_t kBuildMajor = 3;
constexpr uint8_t kBuildMinor = 16;
constexpr uint8_t kBuildPatch = 0;
constexpr uint16_t kBuildNumber = 3306;
constexpr bool kBuildBeta = false;

} // namespace kiv
