#pragma once
// When the library stops at exit or at dlclose without a shutdown: before its
// own statics are destroyed at dlclose or left to the process's end at exit
// (posix/static_teardown_posix.cpp) and, once Qt has been started, before
// the statics that Qt made for it.

namespace LumenoHost {

// On the library thread, once Qt's global thread pool is there: from now on
// the library is also stopped before anything that exists now is destroyed,
// so the Qt application it made can still be deleted. Once per load of the
// library counts (the flag is the loaded image's own); later calls do
// nothing. Weak: only the shared library has it, and the library's own tests
// run without.
[[gnu::weak]] void StopBeforeWhatExistsNow();

// For the fork's prepare step, the last of the library's: the lock of the
// list of static objects' destructors, which the first use of any function
// static of the library's with a destructor takes, waited for up to
// milliseconds; false when it is not free by then.
bool TakeTeardownLockForFork(int milliseconds);
// After the fork, in the parent and in the child alike.
void GiveBackTeardownLockAfterFork();

} // namespace LumenoHost
