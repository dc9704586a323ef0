// The library's fork handler: a host thread may fork at any moment while
// another is inside a start, a shutdown, a hold on the application or a log
// record, and the child has only the forking thread. Its prepare step takes
// the library's own locks, in the one order that every call of the library
// takes them in (the start/stop lock, the application lock, the log's
// records and contexts, the stack walks', the teardown list's), and both
// sides give them back after the fork: the child finds none held by a
// thread that it does not have, and starts the library as any process does.
//
// Each wait has a bound. A fork that finds a library thread running, or a
// lock held past the patience, or that comes from inside the library itself
// (the running callback, a signal handler that broke into an export), takes
// nothing: its child counts as the copy of a running library
// (Os::IsInheritedByFork), which takes none of the library's locks.
//
// pthread_atfork ties the handler to the library's own image, so glibc
// drops it when the library is unloaded.

#include "library_lifecycle.h"
#include "static_teardown.h"

#include "os/fork.h"
#include "os/patience.h"
#include "os/thread.h"

#include <pthread.h>

#include <chrono>

namespace {

// Far longer than any of the library's locks is held while no library
// thread runs, far shorter than a host waits for its fork.
constexpr auto kForkPatience = std::chrono::seconds(1);

// Whether the forking thread's prepare step holds all the locks: set and
// read on that thread alone, in the parent and in its copy in the child.
thread_local bool t_heldForFork = false;

bool TakeAll()
{
    const auto deadline = std::chrono::steady_clock::now() + kForkPatience;
    if (!LumenoHost::TakeLocksForFork(Os::MillisecondsUntil(deadline)))
        return false;
    if (Os::TakeLocksForFork(Os::MillisecondsUntil(deadline))) {
        if (LumenoHost::TakeTeardownLockForFork(Os::MillisecondsUntil(deadline)))
            return true;
        Os::GiveBackLocksAfterFork();
    }
    LumenoHost::GiveBackLocksAfterFork();
    return false;
}

void Prepare()
{
    t_heldForFork = TakeAll();
}

void InParent()
{
    if (!t_heldForFork)
        return;
    t_heldForFork = false;
    LumenoHost::GiveBackTeardownLockAfterFork();
    Os::GiveBackLocksAfterFork();
    LumenoHost::GiveBackLocksAfterFork();
}

void InChild()
{
    if (!t_heldForFork) {
        Os::MarkInheritedByFork();
        return;
    }
    t_heldForFork = false;
    LumenoHost::GiveBackTeardownLockAfterFork();
    Os::FreeLocksInForkedChild();
    LumenoHost::FreeLocksInForkedChild();
}

// At load, before any host thread can be inside the library.
[[gnu::constructor]] void WatchForks()
{
    static_cast<void>(::pthread_atfork(&Prepare, &InParent, &InChild));
}

} // namespace
