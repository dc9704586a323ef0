#pragma once
// Internal checks. A check names a condition that must never hold; when it
// holds, the trap reports it and ends the process.

namespace kiv {

// Reports the failed check and ends the process; never returns.
[[noreturn]] void Trap(const char* checkText, int line, const char* fileText);

} // namespace kiv

#define KIV_TRAP_TEXT(expression) "Trap: '" #expression "' is TRUE"
#define KIV_TRAP_FILE __FILE__ " (" __DATE__ ") "

// Traps when `expression` is true.
#define KIV_TRAP_IF(expression)                                                   \
    do {                                                                          \
        if (expression)                                                           \
            ::kiv::Trap(KIV_TRAP_TEXT(expression), __LINE__, KIV_TRAP_FILE);      \
    } while (0)
