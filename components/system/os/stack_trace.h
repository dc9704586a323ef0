#pragma once
// Stack traces of the calling thread: capture the return addresses, turn them
// into "[address] name + offset" lines and lay them out within a line limit.
// A capture reads no symbols; the first stack turned into lines reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Os {

// Loads the symbol reader; true when it is usable.
bool LoadDebugHelp();
// Reads the function symbols of every loaded module (once); true on success.
bool LoadModuleSymbols();
// Both of the above; true when stack traces can carry names.
bool InitStackWalk();

// Writes up to max return addresses of the thread's stack into frames and
// returns how many it wrote. Only the calling thread can be walked here;
// any other thread id gives 0.
unsigned WalkThreadStack(unsigned threadId, uintptr_t frames[], unsigned max);

// One entry per frame: its "[address] name + offset" line, or no line when the
// frame's symbol cannot be found. An empty vector means no list at all.
std::vector<std::optional<std::string>> SymbolizeStackTrace(const uintptr_t frames[], unsigned count);

// Captures the calling thread's stack; returns the number of frames written.
unsigned CaptureStackTrace(uintptr_t frames[32]);

// Formats frames[first..count) as text, one line a frame, within maxLines.
std::string FormatStackTrace(const uintptr_t* frames, unsigned count, unsigned first, unsigned maxLines);

// The calling thread's stack as text.
std::string GetStackTrace();

} // namespace Os
