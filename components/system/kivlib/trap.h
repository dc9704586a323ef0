#pragma once
// Internal checks. A check names a condition that must never hold; when it
// holds, the trap reports it and ends the process.

namespace kiv {

template <typename T>
class text;

// Reports the failed check and ends the process; never returns.
[[noreturn]] void Trap(const char* checkText, int line, const char* fileText);

// Builds the report of a failed check (the check, file, line, version and
// the calling thread's stack), writes it to the debug output and returns it.
// Include "kivlib/text.h" to use the result.
text<char16_t> FormatTrapReport(const char* checkText, int line, const char* fileText);

} // namespace kiv

#define KIV_TRAP_TEXT(expression) "Trap: '" #expression "' is TRUE"
#define KIV_TRAP_FILE __FILE__ " (" __DATE__ ") "

// Traps when `expression` is true.
#define KIV_TRAP_IF(expression)                                                   \
    do {                                                                          \
        if (expression)                                                           \
            ::kiv::Trap(KIV_TRAP_TEXT(expression), __LINE__, KIV_TRAP_FILE);      \
    } while (0)
