#pragma once
// The seam between Os::Thread and its platform code, and the hooks of the
// tests. Only thread.cpp, posix/thread_posix.cpp and tests include it.

#include "os/thread.h"

#include <cstdint>

namespace Os {

// The platform's half of Os::Thread, and hooks for the tests.
namespace ThreadDetail {

// The platform's record of one thread.
struct Handle;

// Each of these returns 0 or the system's error code.
// Starts a thread that waits at its gate before running routine(argument);
// stackSize 0 takes the default, a small one is rounded up to a safe floor.
// The thread carries the name's first 15 bytes as its system name from
// before its id is reported; an empty name leaves it the creator's.
int Create(Handle*& handle, unsigned& id, Thread::Routine routine, void* argument, const char* name,
           uint32_t stackSize);
// Applies a priority of 1..4. Lacking the right to raise it keeps the
// system's priority and counts as success.
int SetPriority(Handle& handle, Thread::Priority priority);
// Opens the gate: the routine runs.
int Resume(Handle& handle);
// Ends a thread whose gate was never opened, without running its routine,
// and frees the handle.
void Discard(Handle* handle);
// Waits for the thread to end; on success the handle is freed. A thread
// joining itself gets EDEADLK.
int Join(Handle* handle);
// Whether the calling thread is the handle's thread.
bool IsCallingThread(const Handle& handle);
// Lets the thread end without being joined; the thread frees the handle
// once its routine has returned. Called on the handle's own thread.
void Detach(Handle* handle);

// Where the next Os::Thread construction fails, with the given error code,
// as if the system had refused that step. Resets itself once used.
// threadId, when given, receives the id of the thread that was made and
// ended again (0 when none was made).
enum class Step { None, Create, Priority, Resume };
void FailNextStartForTesting(Step step, int error, unsigned* threadId = nullptr);

// The calling thread's scheduling: realtime, and its nice value otherwise.
struct Scheduling {
    bool realtime;
    int nice;
};
Scheduling GetCallingThreadSchedulingForTesting();

} // namespace ThreadDetail

} // namespace Os
