// The library's static objects are destroyed only after its threads have
// stopped, and only when the library is unloaded.
//
// The compiler registers each static object's destructor with __cxa_atexit
// once the object is made: those of the library's load first, function
// statics later, some of them on the library's own threads while they run.
// A host that returns from main without shutting the library down leaves
// those threads running while the process destroys the statics in reverse
// order, and they go on using them. The shared library is linked with
// --wrap=__cxa_atexit, so its registrations land here instead; a single
// registration of its own, made with the first one, stops the library and
// then runs them in reverse at dlclose.
//
// At exit it runs none of them. Threads of the host may still be calling
// exports that log while the process ends, and what those calls reach (the
// log manager, the contexts, their locks) must outlive them: the statics are
// left as they are, reachable for a leak checker, and logging is closed so
// that the records made from then on are dropped before any text is built.
// At dlclose no host thread may be inside the library, and everything goes.
// Which of the two it is shows in the order of the finalisers: dlclose runs
// the library's .fini_array functions before crtbegin's
// __do_global_dtors_aux calls __cxa_finalize, and so before the teardown, on
// the same thread; exit runs its handlers, the teardown among them, before
// _dl_fini. A teardown on a thread that has not run the library's finaliser
// is the exit's, even while another thread unloads the library: the exit
// first keeps the library mapped, so that the unload cannot take the code
// from under it.
//
// Qt's statics are registered by Qt itself as they are first made. Those
// that the library thread's build makes are made while the library loads,
// before the library's first registration, so that an exit while a host
// thread starts the library destroys them only after the stop, which waits
// for the build. Qt's global thread pool, which deleting the library's Qt
// application needs, can only be made on the library thread: a second
// registration, made once it is there, stops the library before it goes.
//
// A child that the host forked while the library ran has the library's
// objects but none of its threads, and their locks and conditions as the
// fork found them: stopping the library there would join threads the child
// does not have, and destroying the objects would wait on those locks. Such
// a child leaves them all as they are. The fork handlers that mark such a
// child (os/posix/thread_posix.cpp) and hold the library's locks across a
// fork (posix/fork_handler_posix.cpp) go with the library: glibc's
// __cxa_finalize, which runs the teardown at dlclose, then drops the
// pthread_atfork handlers of the object it finalises, so no later fork calls
// into the unmapped library.

#include "static_teardown.h"

#include "library_lifecycle.h"
#include "qt_application.h"

#include "os/log_manager.h"
#include "os/patience.h"
#include "os/thread.h"

#include <dlfcn.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <type_traits>

namespace {

struct Teardown {
    void (*function)(void*);
    void* argument;
    Teardown* next;
};

// Constant-initialised and never destroyed: usable before the library's
// first constructor and after its last destructor.
static_assert(std::is_trivially_destructible_v<std::mutex>, "the teardown's lock registers no destructor");
static_assert(std::is_trivially_destructible_v<std::atomic<bool>>, "nor do its flags");
static_assert(std::is_trivially_destructible_v<std::atomic<pid_t>>, "nor its unloading thread");
std::mutex g_lock;
Teardown* g_teardowns = nullptr;
bool g_registered = false;
std::atomic<bool> g_stopRegistered{false};
// The thread that unloads the library, once one does: the teardown it runs
// next is the unload's. Any other thread's teardown is the exit's, also one
// that runs while another thread unloads the library.
std::atomic<pid_t> g_unloadingThread{0};

// Without a priority: one would run it after crtbegin's .fini_array entry,
// whose __cxa_finalize would then run the teardown first.
[[gnu::destructor]] void NoteUnload()
{
    g_unloadingThread.store(static_cast<pid_t>(Os::GetCurrentThreadId()));
}

bool IsUnloading()
{
    return g_unloadingThread.load() == static_cast<pid_t>(Os::GetCurrentThreadId());
}

LumenoHost::Teardown TeardownKind()
{
    return IsUnloading() ? LumenoHost::Teardown::Unload
                         : LumenoHost::Teardown::Exit;
}

// At exit, before anything else: the exit's handlers run the library's code
// while a host thread may still unload it, and the unload would unmap that
// code under them (glibc's __cxa_finalize skips only the handler that the
// exit has already taken). A reference that is never given back, and the
// no-delete mark, keep it mapped to the process's end. An unload that is
// already under way cannot be stopped: it holds the loader's lock, for which
// this waits.
void KeepMappedWhileExiting()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&KeepMappedWhileExiting), &info) == 0 || info.dli_fname == nullptr)
        return;
    static_cast<void>(::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE));
}

Teardown* PopTeardown()
{
    std::lock_guard<std::mutex> key(g_lock);
    Teardown* teardown = g_teardowns;
    if (teardown != nullptr)
        g_teardowns = teardown->next;
    return teardown;
}

// Set while this thread runs a teardown. One that begins inside it is the
// exit of a signal handler that broke into it: the unload it interrupted,
// this thread's own, never resumes, and the library stays mapped to the end.
thread_local bool t_tearingDown = false;

class TearingDown {
public:
    TearingDown() : m_nested(t_tearingDown) { t_tearingDown = true; }
    TearingDown(const TearingDown&) = delete;
    TearingDown& operator=(const TearingDown&) = delete;
    ~TearingDown() { t_tearingDown = m_nested; }

    bool Nested() const { return m_nested; }

private:
    const bool m_nested;
};

// Stops the library, first keeping it mapped when the process exits;
// returns which of the two teardowns this is.
LumenoHost::Teardown StopForTeardown(const TearingDown& tearingDown)
{
    if (tearingDown.Nested()) {
        LumenoHost::StopBeforeTeardown(LumenoHost::Teardown::Exit);
        return LumenoHost::Teardown::Exit;
    }
    const LumenoHost::Teardown kind = TeardownKind();
    if (kind == LumenoHost::Teardown::Exit)
        KeepMappedWhileExiting();
    LumenoHost::StopBeforeTeardown(kind);
    return kind;
}

// Destructors that make statics of their own add them here as they run;
// those run too.
void RunTeardowns(void*)
{
    if (Os::IsInheritedByFork())
        return;
    const TearingDown tearingDown;
    const LumenoHost::Teardown kind = StopForTeardown(tearingDown);
    // From here on records are dropped: at an unload a destructor may log
    // through a context already destroyed, and at exit the host's threads
    // write nothing more into a process that is ending.
    Os::Log::Manager::Close();
    if (kind != LumenoHost::Teardown::Unload)
        return;
    while (Teardown* teardown = PopTeardown()) {
        teardown->function(teardown->argument);
        std::free(teardown);
    }
}

void Stop(void*)
{
    if (Os::IsInheritedByFork())
        return;
    const TearingDown tearingDown;
    StopForTeardown(tearingDown);
}

// Before every static initialiser of the library's, whose first
// registration registers the stop.
[[gnu::constructor(101)]] void MakeQtStaticsFirst()
{
    LumenoMakeQtStatics();
}

} // namespace

extern "C" {

extern void* __dso_handle;
int __real___cxa_atexit(void (*function)(void*), void* argument, void* dso);

int __wrap___cxa_atexit(void (*function)(void*), void* argument, void* dso)
{
    // Only the library's own code is linked with the wrap, and it registers
    // with the library's handle; anything else goes where it was meant to.
    if (dso != &__dso_handle)
        return __real___cxa_atexit(function, argument, dso);
    // It would not run, and the list's lock may be held by a thread that the
    // child does not have.
    if (Os::IsInheritedByFork())
        return 0;
    auto* teardown = static_cast<Teardown*>(std::malloc(sizeof(Teardown)));
    if (teardown == nullptr)
        return __real___cxa_atexit(function, argument, dso);
    std::lock_guard<std::mutex> key(g_lock);
    if (!g_registered) {
        if (__real___cxa_atexit(&RunTeardowns, nullptr, &__dso_handle) != 0) {
            std::free(teardown);
            return __real___cxa_atexit(function, argument, dso);
        }
        g_registered = true;
    }
    *teardown = Teardown{function, argument, g_teardowns};
    g_teardowns = teardown;
    return 0;
}

} // extern "C"

void LumenoHost::StopBeforeWhatExistsNow()
{
    if (g_stopRegistered.exchange(true))
        return;
    // Without it the library is still stopped before its own statics go.
    if (__real___cxa_atexit(&Stop, nullptr, &__dso_handle) != 0)
        g_stopRegistered = false;
}

bool LumenoHost::TakeTeardownLockForFork(int milliseconds)
{
    return Os::WaitWithPatience(std::chrono::milliseconds(milliseconds), [] { return g_lock.try_lock(); });
}

// A plain mutex: its unlock does not ask which thread took it, so the
// child's copy of the forking thread gives it back as the parent does.
void LumenoHost::GiveBackTeardownLockAfterFork()
{
    g_lock.unlock();
}
