#pragma once
// The seam between Os::Platform and its platform code, and the hooks of the
// tests. Only platform.cpp, posix/platform_posix.cpp and tests include it.

#include <cstdint>
#include <string>

namespace Os {

// The platform's half of the facts record, and hooks for the tests.
namespace PlatformDetail {

// Total physical memory in bytes; 0 when it cannot be read.
uint64_t TotalPhysicalMemory();
// The operating system's name; "Unknown" when it cannot be read.
std::u16string OperatingSystemName();

// The number of record builds started so far by PlatformImpl::Get.
unsigned RecordBuildsForTesting();
// Drops the process-wide record so that the next Get builds anew; with no
// handle's references to the record still in use.
void DiscardRecordForTesting();

} // namespace PlatformDetail

} // namespace Os
