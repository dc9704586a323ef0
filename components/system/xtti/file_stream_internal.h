#pragma once
// A file in memory under the text archive's streams, for the fuzz target:
// with no descriptor, each input costs no system call.

#include "xtti/file_stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv {

// The stream reads `bytes` (which must outlive it) as its file's contents,
// handing them out as the file would.
void ReadMemoryForTesting(file_stream& stream, const uint8_t* bytes, size_t size);
// The stream appends what it writes to `sink` instead of writing its file.
void WriteMemoryForTesting(file_stream& stream, std::vector<uint8_t>& sink);

} // namespace kiv
