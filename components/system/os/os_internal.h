#pragma once
// The seam between the Os layer's start and end and its platform code. Only
// os.cpp and posix/os_posix.cpp include it.

namespace Os {

// The platform's part of Initialize (checks and settings; throws
// Os::os_exception with a StartupError) and of Shutdown.
namespace OsDetail {
void StartPlatform();
void StopPlatform();
} // namespace OsDetail

} // namespace Os
