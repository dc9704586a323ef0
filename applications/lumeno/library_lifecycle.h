#pragma once
// The library's life in the process: its start and stop by the host, the
// application that its thread records for the exports, and its stop when the
// process exits or unloads it. The exports and the library thread both use
// it, and it uses neither: a start is given the thread's routine, and the
// thread records its application through the interface below.

#include "os/thread.h"

class LumenoIn;

namespace LumenoHost {

// What the exports and a stop ask of the application the library thread
// has recorded.
class RunningApplication {
public:
    virtual LumenoIn& GetInput() = 0;
    // Asks the library thread's event loop to end; safe from any thread.
    virtual void RequestExit() = 0;

protected:
    ~RunningApplication() = default;
};

// ---- The host's side ----

// Called with 1 on the library thread once its application is recorded.
void SetRunningCallback(void (*callback)(int));
// Starts the library thread on routine, given a pointer to the start value,
// unless it is there already; the first start's value is kept for every
// later one. Returns once the thread has recorded its application or given
// up; one that gave up is joined, so the next start tries again. Does nothing on the library thread, in a child forked while the
// library ran, and once the process exits or unloads the library.
void StartLibrary(unsigned int value, Os::Thread::Routine routine);
// Stops the library's threads and joins them; ignored, and logged, on the
// library thread; does nothing once the process exits or unloads the library.
void StopLibrary();

// A shared hold on the recorded application: while it is held, the library
// thread cannot delete the application. Holds do not nest.
class ApplicationHold {
public:
    ApplicationHold();
    ApplicationHold(const ApplicationHold&) = delete;
    ApplicationHold& operator=(const ApplicationHold&) = delete;
    ~ApplicationHold();

    // Null when there is no application.
    RunningApplication* Get() const { return m_application; }

private:
    RunningApplication* m_application;
    bool m_held;
};

// ---- The library thread's side, and the teardown's ----

// Called first on the library thread: starts and shutdowns asked for there
// (from the running callback) do nothing. False when the process is exiting
// or unloading the library already: the thread then builds nothing, as what
// it would build with is going.
bool BeginBuild();
// The application is complete: the exports see it from now on.
void RecordApplication(RunningApplication* application);
// Called when the event loop has ended, before the application is cleared:
// false when the process's exit has gone on without the library's threads.
// The thread then clears and deletes nothing, as Qt's statics are going, and
// never ends.
bool BeginDeletion();
// The exports stop seeing the application; returns once no hold on it is
// left, so the caller may delete it.
void ClearApplication();
// The library thread has deleted what it built and is about to end.
void ReportEnd();
// The library thread has either recorded its application or given up; the
// start waiting for it returns, and the running callback set by then is the
// one this start calls. Once per library thread.
void ReportStartOutcome();
// Calls the running callback of this start, if one was set, with 1.
void CallRunningCallback();
enum class Teardown { Exit, Unload };
// The process exits or unloads the library while it may still run: its
// threads stop before its static objects are destroyed (or left to the
// process's end), and no start follows. A start or shutdown under way is
// waited for, within a patience; at exit the join of the library thread has
// one too. The first call counts. At exit every wait has a bound; a library
// thread that outlasts it is left to the process's end, and so are the
// threads on an exit from the running callback (the library thread itself).
// On a host thread that is inside a start, a stop, a hold on the application
// or a log write (a signal handler that exits broke into it) nothing is
// waited for or joined, but a build or a deletion of the Qt application
// under way. Once the exit leaves the threads, none begins a deletion.
void StopBeforeTeardown(Teardown teardown) noexcept;

// ---- A fork of the process (posix/fork_handler_posix.cpp) ----

// The first of the fork's prepare steps: holds the start/stop lock and the
// application lock, each waited for up to milliseconds in all, once no
// library thread runs and none can start. False, with nothing held, while a
// library thread runs, a start or a shutdown outlasts the patience, or the
// calling thread is inside the library itself (the running callback, or a
// signal handler that broke into an export): the child then counts as the
// copy of a running library, which takes none of the library's locks.
bool TakeLocksForFork(int milliseconds);
// After the fork, in the parent.
void GiveBackLocksAfterFork();
// In the child: both free, with all the application lock's slots.
void FreeLocksInForkedChild();

} // namespace LumenoHost
