#pragma once
// The debugger output: the process-wide sink that log lines, debug lines and
// trap reports end on. On Linux it writes each text to standard error with one
// write(2); tests swap in a sink of their own to capture what is written.

namespace Os {

using DebugSink = void (*)(const char* utf8, unsigned length);

void OutputDebugStringA(const char* text);
void OutputDebugStringW(const char16_t* text);

// Installs a sink (null restores the standard error sink); returns the old one.
// For tests and the fuzz targets.
DebugSink SetDebugSinkForTesting(DebugSink sink);

} // namespace Os
