#pragma once
// The running callback, on the library's thread, and the wait for it.

namespace BenchLibrary {

// What SetRunningCallback gets.
extern "C" void OnRunning(int);

// True once the callback came, within a bounded wait.
bool WaitForRunning();

} // namespace BenchLibrary
