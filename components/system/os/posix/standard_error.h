#pragma once
// What the Linux files of the Os layer share about standard error.

#include <cstddef>

namespace Os {

// Writes all of the bytes to standard error, in as many write(2) calls as the
// system needs; gives up silently at the first failure, since there is nowhere
// left to report it.
void WriteToStandardError(const char* utf8, size_t length);

} // namespace Os
