#pragma once
// The building blocks that the stack trace code shares with its platform
// code and the tests. Only stack_trace.cpp, posix/stack_trace_posix.cpp,
// posix/fork_posix.cpp and tests include it.

#include "os/lock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Os {

// Building blocks of the stack trace texts, for the platform code and the tests.
namespace StackTraceDetail {

// One frame's line: "[0x<address>] <name> + 0x<offset>", cut to at most
// 1023 characters.
std::string FrameLine(uintptr_t address, const char* name, uintptr_t offset);

// Lays out already symbolised frame lines from index first, keeping the
// first and last lines around a ".\n.\n.\n" separator when maxLines is
// non-zero and below the line count; missing lines are left out.
std::string LayoutStackTrace(const std::vector<std::optional<std::string>>& lines, unsigned first,
                             unsigned maxLines);

// Whether any module's symbol table has been read, and letting them all go,
// so that a test can tell which calls read them.
bool SymbolsReadForTesting();
void ForgetSymbolsForTesting();

// The lock of the symbol tables, which a fork's prepare step takes too.
CriticalSection& StackLock();

} // namespace StackTraceDetail

} // namespace Os
