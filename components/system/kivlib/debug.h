#pragma once
// Debug lines: the replaceable debug-output hook that the trap report, debug
// lines and progress marks go through, and the debug line itself.

namespace kiv {

// Writes a debug text; false when it could not, so the caller writes the
// text to the debugger output itself.
using DebugOutputFunction = bool (*)(const char16_t* text);

// The debug-output hook; by default it writes to the debugger output and
// returns true. Replaced, if at all, before threads start.
extern DebugOutputFunction DebugOutput;

// The default hook.
bool WriteDebugOutput(const char16_t* text);

// Hands one line to DebugOutput: "[" time " " [program thread]
// [" " file-name [":" line]] "] " text. file is the source path as the
// compiler names it; null leaves the file out, and line 0 the line number.
// No line feed is added.
void DebugPrint(const char16_t* text, int line, const char* file);

} // namespace kiv
