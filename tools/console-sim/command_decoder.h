#pragma once
// Reads the MIDI system-exclusive messages that a host's programmer commands
// arrive as, and names the call that made each one.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ConsoleSim {

// "clear programmer", "select none", "select 1", "deselect 200",
// "knockout 300", "intensity 1 = 255", "pan 1 = 1000", "tilt 1 = 1000" for
// the programmer's message shapes with a good checksum; every other byte
// string as "midi" and its bytes in hexadecimal, with "(bad checksum)" added
// when only the checksum spoils a known shape.
std::string DecodeCommand(const uint8_t* bytes, size_t length);

// Two upper-case hexadecimal digits per byte, separated by blanks.
std::string HexBytes(const uint8_t* bytes, size_t length);

} // namespace ConsoleSim
