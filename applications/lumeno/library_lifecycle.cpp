#include "library_lifecycle.h"

#include "lumeno_in.h"

#include "os/lock.h"
#include "os/log.h"
#include "os/log_manager.h"
#include "os/patience.h"
#include "os/resident.h"
#include "os/thread.h"
#include "os/thread_local.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Reader slots of the application lock: host threads using the application
// at the same time (more wait for a slot).
constexpr unsigned kApplicationHolds = 16;

std::atomic<void (*)(int)> g_runningCallback{nullptr};
// The callback of the start under way, read before that start returns: one
// set later is for the next start.
std::atomic<void (*)(int)> g_startCallback{nullptr};
std::atomic<LumenoHost::RunningApplication*> g_application{nullptr};
// Both under the start/stop lock.
Os::Thread* g_libraryThread = nullptr;
bool g_startValueKept = false;
// Set by the stop at exit or unload: no start follows it, as the process
// destroys what a library thread would use. Read without the lock too.
std::atomic<bool> g_tornDown{false};
// Kept on the first start, read by every library thread afterwards.
unsigned int g_startValue = 0;

// Set on the library thread, where the running callback runs: a host that
// starts or stops the library from its callback must neither join the thread
// it is on nor wait for a lock that a joining shutdown holds.
OS_THREAD_LOCAL bool t_libraryThread = false;
// Whether the calling host thread is inside a start or a stop, and how many
// holds on the application it has. A signal handler that ends the process
// from there runs the stop at exit on this thread, which must then neither
// wait for the locks it holds nor join a thread that waits for them.
OS_THREAD_LOCAL bool t_startOrStop = false;
OS_THREAD_LOCAL int t_holds = 0;

// What the library thread is doing, for a stop at exit that must not wait
// for the start/stop lock: while it builds or deletes the Qt application it
// uses Qt's statics, which the exit destroys once the library's handlers
// have returned; while it records or clears the application it waits for
// the holds on it, and running, it waits in its event loop: then it uses
// none. Leaving: asked to end, on its way to clearing and deleting. Parked:
// it found the exit gone on without it, and waits for the process's end.
enum class Phase { None, Building, Recording, Running, Leaving, Clearing, Deleting, Parked };
std::atomic<Phase> g_phase{Phase::None};
// Set once an exit leaves the library's threads to the process's end (it
// broke into one of the library's calls, or their stop outlasted its
// patience): from then on no library thread begins to clear and delete
// what it built, which uses Qt's statics as the exit destroys them.
std::atomic<bool> g_abandoned{false};

// The locks are never destroyed: a host thread may still call an export while
// the process ends. They go with the library's mapping at unload.
Os::CriticalSection& StartStopLock()
{
    static Os::Resident<Os::CriticalSection> lock;
    return lock.Get();
}

// Shared by the exports while they use the application, exclusive while the
// library thread records or clears it.
Os::RwLock& ApplicationLock()
{
    static Os::Resident<Os::RwLock> lock(kApplicationHolds);
    return lock.Get();
}

// One count per library thread, put once it has recorded its application or
// given up, taken by the start that made that thread.
Os::Semaphore& StartOutcome()
{
    static Os::Resident<Os::Semaphore> semaphore(0, "LumenoStart");
    return semaphore.Get();
}

// Made while the library loads, before any export runs: the first use of a
// function static holds its guard, and an exit from a signal handler that
// broke into an export there would wait for that guard for ever. Among the
// first constructors, so an exit that runs the library's handlers while a
// load is still under way finds them made, or waits for the load's guard.
[[gnu::constructor(101)]] void MakeLocksAtLoad()
{
    StartStopLock();
    ApplicationLock();
    StartOutcome();
}

// The start/stop lock held by a start or a shutdown; the thread counts as
// inside only once it holds the lock, as a wait for it holds nothing.
class StartStopKey {
public:
    StartStopKey() : m_key(StartStopLock()) { t_startOrStop = true; }
    StartStopKey(const StartStopKey&) = delete;
    StartStopKey& operator=(const StartStopKey&) = delete;
    ~StartStopKey() { t_startOrStop = false; }

private:
    const Os::Key m_key;
};

Os::Log::Context& Context()
{
    return LumenoIn::GetLogContext();
}

void Start(unsigned int value, Os::Thread::Routine routine)
{
    // The library thread is recorded, as it is running. A child forked while
    // the library ran has it recorded but not running, and cannot start
    // another: the library's objects are the parent's, in whatever state
    // the fork found them.
    if (t_libraryThread || Os::IsInheritedByFork())
        return;
    const StartStopKey key;
    if (g_libraryThread != nullptr || g_tornDown.load())
        return;
    if (!g_startValueKept) {
        g_startValue = value;
        g_startValueKept = true;
    }
    // Before the thread is there: a signal handler that exits from inside
    // this record finds no thread that could wait for its lock.
    OS_LOG(Context(), Os::Log::kInformation, "Starting main thread");
    // A thread that cannot be made is logged by the thread layer; nothing is
    // recorded, so the next call tries again.
    try {
        g_libraryThread = new Os::Thread(routine, &g_startValue, "LumenoMain", Os::Thread::SystemDefault, 0, 0);
    } catch (...) {
        return;
    }
    // A shutdown, the one at exit too, waits for the thread to have its
    // application or to have given up, and so always ends it: the start
    // returns only then. The running callback comes after.
    StartOutcome().Get(-1);
    // A thread that gave up ends at once; joined here, it leaves nothing
    // recorded, and the next call tries again.
    if (g_application.load() == nullptr) {
        delete g_libraryThread;
        g_libraryThread = nullptr;
    }
}

// How long the stop at exit waits for the library thread to end: it takes
// milliseconds, but one that waits for something the exiting process holds
// or has destroyed never ends, and the process must.
constexpr auto kExitJoinPatience = std::chrono::seconds(5);

enum class JoinPatience { None, AtExit };

// How long the stop at exit or unload waits for a start or shutdown under
// way: a build normally takes milliseconds, but one that waits for something
// the exiting process has destroyed never ends, and the process must.
constexpr auto kTeardownPatience = std::chrono::seconds(10);
// How long such a stop waits for a build or deletion that may wait for a
// lock of its own thread's (a signal handler broke into it), or by a thread
// that has outlasted the join's patience already: far longer than a build
// takes, far shorter than a host waits for its exit.
constexpr auto kHeldLockPatience = std::chrono::milliseconds(500);

void Abandon(std::chrono::steady_clock::duration patience);

// True once the library thread's routine has returned; false when it parked
// instead, or, at exit, outlasted the patience: it is then left to the
// process's end, and nothing of it may be deleted.
bool AwaitLibraryThread(JoinPatience patience)
{
    const auto done = [] { return g_libraryThread->HasEnded() || g_phase.load() == Phase::Parked; };
    if (patience == JoinPatience::AtExit) {
        if (!Os::WaitWithPatience(kExitJoinPatience, done)) {
            OS_LOG(Context(), Os::Log::kError,
                   "The library thread has not ended within " << static_cast<unsigned>(kExitJoinPatience.count())
                                                              << " s; it is left running");
            Abandon(kHeldLockPatience);
            return false;
        }
    } else {
        while (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return g_libraryThread->HasEnded();
}

// Under the start/stop lock: the start waited for the thread to record its
// application or give up, so this ends it: no thread is left running behind
// a shutdown. At exit nothing is joined here but the library thread, within
// a bound: the thread stops the node itself as it deletes the application,
// and one that cannot is left to the process's end.
void StopLocked(JoinPatience patience)
{
    if (g_libraryThread == nullptr)
        return;
    {
        LumenoHost::ApplicationHold hold;
        if (LumenoHost::RunningApplication* application = hold.Get()) {
            if (patience == JoinPatience::None)
                application->GetInput().Stop();
            Phase running = Phase::Running;
            g_phase.compare_exchange_strong(running, Phase::Leaving);
            application->RequestExit();
        }
    }
    // The thread clears and deletes the application on its way out. The hold
    // above is released first: the clearing waits for holds.
    if (!AwaitLibraryThread(patience))
        return;
    delete g_libraryThread;
    g_libraryThread = nullptr;
}

void Stop()
{
    // Such a child has no library thread to stop.
    if (Os::IsInheritedByFork())
        return;
    if (t_libraryThread) {
        OS_LOG(Context(), Os::Log::kError, "Shutdown on the library thread is ignored");
        return;
    }
    const StartStopKey key;
    // After an exit began, the threads that are left belong to its end.
    if (g_tornDown.load())
        return;
    StopLocked(JoinPatience::None);
}

// The start/stop lock for the stop at exit or unload, taken within the
// patience; not held when that ran out.
class TeardownKey {
public:
    TeardownKey()
        : m_held(Os::WaitWithPatience(kTeardownPatience, [] { return StartStopLock().TryLock(); }))
    {
        t_startOrStop = m_held;
    }
    TeardownKey(const TeardownKey&) = delete;
    TeardownKey& operator=(const TeardownKey&) = delete;
    ~TeardownKey()
    {
        if (!m_held)
            return;
        t_startOrStop = false;
        StartStopLock().Unlock();
    }

    bool Held() const { return m_held; }

private:
    const bool m_held;
};

// The exit leaves the library's threads to the process's end. None of them
// begins to clear and delete from now on; one that builds or deletes the Qt
// application already uses Qt's statics, which the exit destroys once the
// library's handlers have returned, and is waited for, within the patience,
// unless its clearing waits for a hold of this thread's. Nothing is logged:
// this may run inside the log write that a signal handler broke into.
void Abandon(std::chrono::steady_clock::duration patience)
{
    // Both in one order for every thread: either the thread's step sees the
    // flag and does not start, or this sees the step and waits for it.
    g_abandoned = true;
    Os::WaitWithPatience(patience, [] {
        const Phase phase = g_phase.load();
        return phase != Phase::Building && phase != Phase::Deleting && (phase != Phase::Clearing || t_holds > 0);
    });
}

// A signal handler that exits broke into the library on this thread: what
// a stop would wait for is held below it, on this same thread. Later starts
// are refused already; the start/stop lock stands in no build's way, but any
// other lock of this thread's, or a log record it is writing (which may hold
// the output stream's lock), may be what the library thread waits for, and
// then only a short wait is spent on it: the exit must end.
void LeaveRunningAtExit()
{
    const int locks = Os::LocksHeldByCallingThread() - (t_startOrStop ? 1 : 0);
    const bool mayBlockIt = locks > 0 || Os::Log::Manager::IsWritingOnCallingThread();
    Abandon(mayBlockIt ? kHeldLockPatience : kTeardownPatience);
}

// Whether the calling thread is inside a start, a stop, a hold on the
// application, one of the library's locks or a log write: a signal handler
// that broke into it must not wait for what that holds.
bool IsInsideTheLibrary()
{
    return t_startOrStop || t_holds > 0 || Os::LocksHeldByCallingThread() > 0 ||
           Os::Log::Manager::IsWritingOnCallingThread();
}

} // namespace

namespace LumenoHost {

// ---- The host's side ----

void SetRunningCallback(void (*callback)(int))
{
    g_runningCallback = callback;
}

void StartLibrary(unsigned int value, Os::Thread::Routine routine)
{
    Start(value, routine);
}

void StopLibrary()
{
    Stop();
}

// A child forked while the library ran has the application but not the
// thread that runs it, nor a lock that it may be in the middle of: it sees
// no application.
ApplicationHold::ApplicationHold()
    : m_application(nullptr),
      m_held(!Os::IsInheritedByFork())
{
    if (!m_held)
        return;
    // Counted already while it waits: the wait is in the lock's own state.
    ++t_holds;
    ApplicationLock().ReadLock();
    // An application left to the process's end is no longer running.
    m_application = g_abandoned.load() ? nullptr : g_application.load();
}

ApplicationHold::~ApplicationHold()
{
    if (!m_held)
        return;
    ApplicationLock().ReadUnlock();
    --t_holds;
}


// ---- The library thread's side ----


void RecordApplication(RunningApplication* application)
{
    g_phase = Phase::Recording;
    Os::WriteKey key(ApplicationLock());
    g_application = application;
}

bool BeginDeletion()
{
    // In one order with Abandon, as BeginBuild with the stop at exit.
    g_phase = Phase::Clearing;
    if (!g_abandoned.load())
        return true;
    g_phase = Phase::Parked;
    return false;
}

void ClearApplication()
{
    Os::WriteKey key(ApplicationLock());
    g_application = nullptr;
    g_phase = Phase::Deleting;
}

void ReportEnd()
{
    g_phase = Phase::None;
}

bool BeginBuild()
{
    t_libraryThread = true;
    // Both in one order for every thread: either the stop at exit sees the
    // build and waits for it, or the build sees the stop and builds nothing.
    g_phase = Phase::Building;
    if (!g_tornDown.load())
        return true;
    g_phase = Phase::None;
    return false;
}

void ReportStartOutcome()
{
    // A build that gave up has undone everything by now.
    g_phase = g_application.load() != nullptr ? Phase::Running : Phase::None;
    g_startCallback = g_runningCallback.load();
    StartOutcome().Put();
}

void CallRunningCallback()
{
    if (void (*callback)(int) = g_startCallback.load())
        callback(1);
}

void StopBeforeTeardown(Teardown teardown) noexcept
{
    // Such a child has no library thread to stop.
    if (Os::IsInheritedByFork())
        return;
    try {
        // Once: a second call, at exit the teardown's after the stop's, finds
        // nothing left to stop, or would wait in vain again. An exit from a
        // signal handler that broke into this thread's own unload still must
        // not destroy Qt's statics under a deletion that the unload awaits.
        if (g_tornDown.exchange(true)) {
            if (teardown == Teardown::Exit)
                LeaveRunningAtExit();
            return;
        }
        if (IsInsideTheLibrary()) {
            LeaveRunningAtExit();
            return;
        }
        // An exit from the running callback: the exiting thread is the
        // library thread itself, and the receive thread, which uses none of
        // what the exit destroys, is left to the process's end with it: a
        // join there could wait for ever.
        if (t_libraryThread)
            return;
        const TeardownKey key;
        if (key.Held()) {
            StopLocked(teardown == Teardown::Exit ? JoinPatience::AtExit : JoinPatience::None);
            return;
        }
        OS_LOG(Context(), Os::Log::kError, "The library is still starting or stopping; it is left running");
        if (teardown == Teardown::Exit)
            Abandon(kTeardownPatience);
    } catch (...) {
    }
}

// ---- A fork of the process ----

// A start or a shutdown holds the start/stop lock while its library thread
// builds or ends, and that thread makes the child the copy of a running
// library anyway: the wait ends as soon as there is one.
bool TakeLocksForFork(int milliseconds)
{
    if (Os::HasUnjoinedThreads() || IsInsideTheLibrary())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool held = false;
    Os::WaitWithPatience(std::chrono::milliseconds(milliseconds), [&] {
        held = StartStopLock().TryLock();
        return held || Os::HasUnjoinedThreads();
    });
    if (!held)
        return false;
    // Held, no start makes a library thread and no shutdown joins one; one
    // made before is there still. With none, no host thread's hold takes
    // longer than a look at the absent application.
    if (!Os::HasUnjoinedThreads() && ApplicationLock().TakeForFork(Os::MillisecondsUntil(deadline)))
        return true;
    StartStopLock().Unlock();
    return false;
}

void GiveBackLocksAfterFork()
{
    ApplicationLock().GiveBackAfterFork();
    StartStopLock().Unlock();
}

void FreeLocksInForkedChild()
{
    ApplicationLock().FreeInForkedChild();
    StartStopLock().FreeInForkedChild();
}

} // namespace LumenoHost
