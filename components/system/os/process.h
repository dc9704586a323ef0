#pragma once
// Processes of the machine.

#include <string>

namespace Os {

class Process {
public:
    // The base name of the process's executable, extension included; empty
    // when the process does not exist or cannot be looked at.
    static std::u16string GetProcessName(unsigned processId);
    static std::u16string GetCurrentProcessName();
};

} // namespace Os
