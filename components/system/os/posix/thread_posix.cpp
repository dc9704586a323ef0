// Os::Thread on pthreads. Linux cannot create a thread suspended, so a new
// thread first reports its id and then waits at a gate; opening the gate is
// the resume step, and a thread whose start failed is let through the gate
// with the word to return at once.
//
// Every thread made here blocks the asynchronous signals for its whole life,
// so that a signal sent to the process reaches one of the host's threads,
// whose handlers may expect to run there; the threads it makes in turn
// inherit the mask. A fault that a thread raises itself still reaches the
// process's handler.
//
// Each thread also carries its name in the system, where debuggers and
// /proc/<pid>/task/*/comm show it; a thread names itself, which needs no
// descriptor, as naming another thread through /proc would.

#include "os/thread.h"
#include "os/thread_internal.h"

#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace Os {

unsigned GetCurrentThreadId()
{
    return static_cast<unsigned>(::syscall(SYS_gettid));
}

namespace ThreadDetail {

struct Handle {
    enum class Gate { Closed, Open, Discarded };

    Thread::Routine routine;
    void* argument;
    char systemName[16] = {}; // empty: the name the thread inherits stays
    pthread_t thread{};
    std::mutex mutex;
    std::condition_variable changed;
    unsigned id = 0; // 0 until the thread has reported it
    Gate gate = Gate::Closed;
    bool detached = false; // written and read on the thread itself
};

namespace {

// Threads made and not joined yet; one let go counts until its routine has
// returned.
std::atomic<int> g_unjoined{0};
// Constant-initialised and never destroyed, so readable at any moment of
// the process, at exit too.
std::atomic<bool> g_inherited{false};

void MarkChild()
{
    if (g_unjoined.load(std::memory_order_relaxed) > 0)
        g_inherited.store(true, std::memory_order_relaxed);
}

// pthread_atfork ties the handler to the shared object that calls it, so
// glibc drops it when that object is unloaded.
void WatchForks()
{
    static const bool watching = ::pthread_atfork(nullptr, nullptr, &MarkChild) == 0;
    static_cast<void>(watching);
}

void Forget()
{
    g_unjoined.fetch_sub(1, std::memory_order_relaxed);
}

// Linux refuses stacks below 16 KiB, and the system asks for as little as
// 2 KiB; a sanitizer's instrumentation needs several times the plain frames.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackFloor = 256 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kStackFloor = 256 * 1024;
#else
constexpr size_t kStackFloor = 64 * 1024;
#endif
#else
constexpr size_t kStackFloor = 64 * 1024;
#endif

// Nice steps of the priorities below and above normal, around the
// process's own nice value.
constexpr int kNiceStep = 5;

// The system keeps 15 bytes of a thread's name and refuses a longer one.
void CopySystemName(char (&out)[16], const char* name)
{
    const size_t length = ::strnlen(name, sizeof out - 1);
    std::memcpy(out, name, length);
    out[length] = '\0';
}

size_t StackSizeFor(uint32_t requested)
{
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t size = std::max<size_t>(requested, kStackFloor);
    return (size + page - 1) / page * page;
}

void* Start(void* record)
{
    Handle& handle = *static_cast<Handle*>(record);
    if (handle.systemName[0] != '\0')
        ::pthread_setname_np(::pthread_self(), handle.systemName);
    {
        std::unique_lock<std::mutex> lock(handle.mutex);
        handle.id = GetCurrentThreadId();
        handle.changed.notify_all();
        handle.changed.wait(lock, [&] { return handle.gate != Handle::Gate::Closed; });
        if (handle.gate == Handle::Gate::Discarded)
            return nullptr;
    }
    handle.routine(handle.argument);
    if (handle.detached) {
        delete &handle;
        Forget();
    }
    return nullptr;
}

// The mask a new thread is made with: every signal but those a fault raises
// in the faulting thread itself (the system never lets SIGKILL and SIGSTOP
// be blocked, nor glibc its own).
sigset_t ThreadSignalMask()
{
    sigset_t mask;
    sigfillset(&mask);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&mask, fault);
    return mask;
}

// Blocks the signals while a thread is made, which takes the creator's mask
// as its own from its first instruction; the creator gets its mask back at
// once.
class SignalsBlocked {
public:
    SignalsBlocked()
    {
        const sigset_t mask = ThreadSignalMask();
        ::pthread_sigmask(SIG_BLOCK, &mask, &m_saved);
    }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &m_saved, nullptr); }

private:
    sigset_t m_saved;
};

bool LacksPermission(int error)
{
    return error == EPERM || error == EACCES;
}

int SetNice(unsigned id, int nice)
{
    nice = std::clamp(nice, -20, 19);
    if (::setpriority(PRIO_PROCESS, id, nice) == 0)
        return 0;
    return LacksPermission(errno) ? 0 : errno;
}

int ProcessNice(int& nice)
{
    errno = 0;
    nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    return nice == -1 ? errno : 0;
}

int SetRealtime(Handle& handle)
{
    sched_param parameter{};
    parameter.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    int error = ::pthread_setschedparam(handle.thread, SCHED_FIFO, &parameter);
    return LacksPermission(error) ? 0 : error;
}

} // namespace

int Create(Handle*& handle, unsigned& id, Thread::Routine routine, void* argument, const char* name,
           uint32_t stackSize)
{
    WatchForks();
    auto* record = new Handle;
    record->routine = routine;
    record->argument = argument;
    CopySystemName(record->systemName, name);
    g_unjoined.fetch_add(1, std::memory_order_relaxed);

    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error == 0 && stackSize != 0)
        error = ::pthread_attr_setstacksize(&attributes, StackSizeFor(stackSize));
    if (error == 0) {
        const SignalsBlocked blocked;
        error = ::pthread_create(&record->thread, &attributes, &Start, record);
    }
    ::pthread_attr_destroy(&attributes);
    if (error != 0) {
        Forget();
        delete record;
        return error;
    }

    std::unique_lock<std::mutex> lock(record->mutex);
    record->changed.wait(lock, [&] { return record->id != 0; });
    id = record->id;
    handle = record;
    return 0;
}

int SetPriority(Handle& handle, Thread::Priority priority)
{
    if (priority == Thread::TimeCritical)
        return SetRealtime(handle);
    int base = 0;
    if (int error = ProcessNice(base))
        return error;
    switch (priority) {
    case Thread::BelowNormal:
        return SetNice(handle.id, base + kNiceStep);
    case Thread::AboveNormal:
        return SetNice(handle.id, base - kNiceStep);
    default:
        return SetNice(handle.id, base);
    }
}

int Resume(Handle& handle)
{
    std::lock_guard<std::mutex> lock(handle.mutex);
    handle.gate = Handle::Gate::Open;
    handle.changed.notify_all();
    return 0;
}

void Discard(Handle* handle)
{
    {
        std::lock_guard<std::mutex> lock(handle->mutex);
        handle->gate = Handle::Gate::Discarded;
        handle->changed.notify_all();
    }
    ::pthread_join(handle->thread, nullptr);
    delete handle;
    Forget();
}

int Join(Handle* handle)
{
    // A thread joining itself would wait for ever; the answer is known without
    // asking, and a failed pthread_join would leave the thread harder to join
    // later (a second, concurrent join of one thread is undefined).
    if (IsCallingThread(*handle))
        return EDEADLK;
    int error = ::pthread_join(handle->thread, nullptr);
    if (error == 0) {
        delete handle;
        Forget();
    }
    return error;
}

bool IsCallingThread(const Handle& handle)
{
    return ::pthread_equal(handle.thread, ::pthread_self()) != 0;
}

void Detach(Handle* handle)
{
    ::pthread_detach(handle->thread);
    handle->detached = true;
}

Scheduling GetCallingThreadSchedulingForTesting()
{
    Scheduling scheduling{};
    int policy = SCHED_OTHER;
    sched_param parameter{};
    ::pthread_getschedparam(::pthread_self(), &policy, &parameter);
    scheduling.realtime = policy == SCHED_FIFO || policy == SCHED_RR;
    scheduling.nice = ::getpriority(PRIO_PROCESS, GetCurrentThreadId());
    return scheduling;
}

} // namespace ThreadDetail

bool IsInheritedByFork()
{
    return ThreadDetail::g_inherited.load(std::memory_order_relaxed);
}

bool HasUnjoinedThreads()
{
    return ThreadDetail::g_unjoined.load(std::memory_order_relaxed) > 0;
}

void MarkInheritedByFork()
{
    ThreadDetail::g_inherited.store(true, std::memory_order_relaxed);
}

} // namespace Os
