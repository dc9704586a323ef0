#pragma once
// Named threads and the process-wide table of thread names that log records,
// debug lines and trap reports read.

#include "os/lock.h"
#include "os/log_context_fwd.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace Os {

// The system id of the calling thread.
unsigned GetCurrentThreadId();

// True in a child process forked while a thread started through Os::Thread
// had not been joined yet, or one that a fork handler marked so (below). The
// child has that thread's objects, and the locks and conditions it held or
// waited on, as the fork found them, but not the thread: nothing in the
// child may join, wait on or destroy them.
bool IsInheritedByFork();
// Whether a thread started through Os::Thread has not been joined yet: a
// child forked now would be inherited.
bool HasUnjoinedThreads();
// In a child process just forked (a fork handler's child step): it counts
// as inherited from now on, though no thread may have run at the fork, as
// the fork found locks held that the child cannot be given free.
void MarkInheritedByFork();

// Thread id -> name. An id without a name reads as its decimal number, which
// then stays its name. After the registry has been destroyed at process exit
// its operations do nothing and names read as empty. A name set here leaves
// the thread's system name as it is: the thread that Os::Initialize names
// "Main" keeps the one it had.
class ThreadNameRegistry {
public:
    // Does nothing for an empty name.
    static void SetName(unsigned id, const std::u16string& name);
    static std::u16string GetName(unsigned id);
    static void RemoveName(unsigned id);

    ThreadNameRegistry(const ThreadNameRegistry&) = delete;
    ThreadNameRegistry& operator=(const ThreadNameRegistry&) = delete;

private:
    friend class Thread;

    // Every entry is stamped in the order it was made. Linux hands a freed id
    // to the next thread at once, so a joined thread removes only what was
    // stamped before it ended; a successor's name stays.
    struct Entry {
        std::u16string name;
        uint64_t stamp;
    };

    ThreadNameRegistry();
    ~ThreadNameRegistry();

    // Null once the registry has been destroyed.
    static ThreadNameRegistry* Instance();

    // SetName that tells the entry's stamp (0: nothing stored).
    static uint64_t Register(unsigned id, const std::u16string& name);
    // Removes the id's entry when it was stamped no later than stamp.
    static void Unregister(unsigned id, uint64_t stamp);
    // The stamp of the latest entry made.
    static uint64_t LastStamp();

    std::map<uint32_t, Entry> m_names;
    uint64_t m_lastStamp = 0;
    CriticalSection m_lock;

    static std::atomic<bool> s_alive;
};

std::u16string GetThreadName(unsigned id);

// A named thread with a priority and a stack size. The name and the priority
// are in place before the routine's first line runs; the name's first 15
// bytes are also the thread's name in the system. Destroying the object
// joins the thread, so its owner must have told the routine to stop.
class Thread {
public:
    using Routine = uint32_t (*)(void* argument);

    // Values outside 1..4 leave the priority as the system gives it; the
    // system's own threads pass SystemDefault.
    enum Priority : int32_t {
        SystemDefault = 0,
        BelowNormal = 1,
        Normal = 2,
        AboveNormal = 3,
        TimeCritical = 4,
    };

    // reserved is not used (callers pass 0); stackSize 0 takes the system's
    // default. Throws Os::os_exception when the thread cannot be started;
    // the routine has not run then.
    Thread(Routine routine, void* argument, const char* name, Priority priority, uint32_t reserved,
           uint32_t stackSize);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    // Waits for the thread to end; true at once when it has been joined.
    // False (logged) when the wait fails; the thread is kept then. A thread
    // joining its own object fails with EDEADLK; destroying it instead lets
    // the thread go on to its end unjoined.
    bool Join();

    // True once the routine has returned (the thread is about to end or has
    // been joined): a join then waits for nothing more than the thread's
    // exit. For an owner that may not wait for ever.
    bool HasEnded() const;

    // "Thread" under "Os", every level on.
    static Log::Context& GetLogContext();

    struct Impl;

private:
    Impl* m_impl;
};

} // namespace Os
