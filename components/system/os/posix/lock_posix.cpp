#include "os/lock.h"

#include "kivlib/string.h"
#include "kivlib/text.h"
#include "os/process.h"
#include "os/thread_local.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace Os {

namespace {

OS_THREAD_LOCAL int t_locksHeld = 0;

} // namespace

int LocksHeldByCallingThread()
{
    return t_locksHeld;
}

// ---- LockBase ---------------------------------------------------------------

LockBase::~LockBase() = default;

// ---- CriticalSection --------------------------------------------------------

struct CriticalSection::Impl {
    pthread_mutex_t mutex;
};

CriticalSection::CriticalSection()
    : m_impl(new (m_room) Impl)
{
    static_assert(sizeof(Impl) <= sizeof m_room && alignof(Impl) <= alignof(std::max_align_t));
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_impl->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CriticalSection::~CriticalSection()
{
    if (!m_impl)
        return;
    // Entering waits for a current owner to leave; a pthread mutex must then
    // be unlocked again before it may be destroyed.
    pthread_mutex_lock(&m_impl->mutex);
    pthread_mutex_unlock(&m_impl->mutex);
    pthread_mutex_destroy(&m_impl->mutex);
    m_impl->~Impl();
}

void CriticalSection::Lock()
{
    pthread_mutex_lock(&m_impl->mutex);
    ++t_locksHeld;
}

void CriticalSection::Unlock()
{
    --t_locksHeld;
    pthread_mutex_unlock(&m_impl->mutex);
}

bool CriticalSection::TryLock()
{
    if (pthread_mutex_trylock(&m_impl->mutex) != 0)
        return false;
    ++t_locksHeld;
    return true;
}

// ---- Semaphore --------------------------------------------------------------

// A count, with a mutex and a condition variable for the waiters. Its
// time-outs run on CLOCK_MONOTONIC, so a step of the wall clock neither
// lengthens nor shortens a wait (sem_timedwait would follow the wall clock,
// and the thread sanitizer does not know sem_clockwait).
constexpr clockid_t kWaitClock = CLOCK_MONOTONIC;

// The designed maximum count; a Put beyond it fails as sem_post does.
constexpr uint32_t kMaximumCount = 0x7FFFFFFF;

// The count is taken and put without the mutex, so a Get that finds a count
// and a Put that no Get waits for take no lock at all (a reader of a
// readers/writer lock is one of each). Only a Get that must wait takes the
// mutex, and is counted among the waiters before it looks at the count once
// more; a Put adds to the count before it looks at the waiters. In the one
// order of sequentially consistent operations (the atomics' default) at least
// one of the two sees the other's change, so no Put leaves a waiter asleep.
struct Semaphore::Impl {
    std::string name;
    pthread_mutex_t mutex;
    pthread_cond_t available;
    std::atomic<uint32_t> count{0};
    // Gets inside the mutex's wait loop; changed under the mutex only.
    std::atomic<uint32_t> waiters{0};
    // Puts under way. A Get may take a Put's count before that Put has
    // looked at the waiters, and its thread may then destroy the semaphore,
    // as a semaphore allows: the destruction waits for the Put to be done.
    std::atomic<uint32_t> puts{0};
};

namespace {

// Writes "<process>Error <what><name> semaphore: <code>" to standard error and
// ends the process.
[[noreturn]] void Fail(const char* what, const std::string& name, int error)
{
    kiv::text<char> line(127);
    line << kiv::string<char>(Process::GetCurrentProcessName()) << what << name << " semaphore: "
         << static_cast<unsigned>(error) << "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

// The kWaitClock time milliseconds from now.
timespec DeadlineIn(int milliseconds)
{
    timespec deadline{};
    clock_gettime(kWaitClock, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

// A condition variable whose timed waits measure kWaitClock; 0 or the error.
int InitialiseCondition(pthread_cond_t& condition)
{
    pthread_condattr_t attributes;
    int error = pthread_condattr_init(&attributes);
    if (error != 0)
        return error;
    error = pthread_condattr_setclock(&attributes, kWaitClock);
    if (error == 0)
        error = pthread_cond_init(&condition, &attributes);
    pthread_condattr_destroy(&attributes);
    return error;
}

// One count taken, when there is one.
bool TakeCount(std::atomic<uint32_t>& count)
{
    uint32_t seen = count.load();
    while (seen != 0) {
        if (count.compare_exchange_weak(seen, seen - 1))
            return true;
    }
    return false;
}

// Holds the semaphore's mutex for a block.
class MutexHold {
public:
    explicit MutexHold(pthread_mutex_t& mutex) : m_mutex(mutex)
    {
        pthread_mutex_lock(&m_mutex);
        ++t_locksHeld;
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
    ~MutexHold()
    {
        --t_locksHeld;
        pthread_mutex_unlock(&m_mutex);
    }

private:
    pthread_mutex_t& m_mutex;
};

} // namespace

Semaphore::Semaphore(int initialCount, const char* name)
    : m_impl(new (m_room) Impl)
{
    static_assert(sizeof(Impl) <= sizeof m_room && alignof(Impl) <= alignof(std::max_align_t));
    m_impl->name = name ? name : "";
    if (initialCount < 0)
        Fail("Error creating ", m_impl->name, EINVAL);
    int error = pthread_mutex_init(&m_impl->mutex, nullptr);
    if (error != 0)
        Fail("Error creating ", m_impl->name, error);
    error = InitialiseCondition(m_impl->available);
    if (error != 0)
        Fail("Error creating ", m_impl->name, error);
    m_impl->count.store(static_cast<uint32_t>(initialCount));
}

Semaphore::~Semaphore()
{
    while (m_impl->puts.load() != 0)
        sched_yield();
    pthread_cond_destroy(&m_impl->available);
    pthread_mutex_destroy(&m_impl->mutex);
    m_impl->~Impl();
}

bool Semaphore::Get(int milliseconds)
{
    Impl& s = *m_impl;
    if (TakeCount(s.count))
        return true;
    if (milliseconds == 0)
        return false;
    const timespec deadline = milliseconds > 0 ? DeadlineIn(milliseconds) : timespec{};
    MutexHold hold(s.mutex);
    ++s.waiters;
    bool taken = TakeCount(s.count);
    while (!taken) {
        // The wait lets the guard go.
        --t_locksHeld;
        const int error = milliseconds < 0 ? pthread_cond_wait(&s.available, &s.mutex)
                                           : pthread_cond_timedwait(&s.available, &s.mutex, &deadline);
        ++t_locksHeld;
        if (error != 0 && error != ETIMEDOUT)
            Fail("Error getting ", s.name, error);
        taken = TakeCount(s.count);
        if (error == ETIMEDOUT)
            break;
    }
    --s.waiters;
    return taken;
}

namespace {

// Counts a Put under way for its whole length; the count's end is its last
// touch of the semaphore.
class PutUnderWay {
public:
    explicit PutUnderWay(std::atomic<uint32_t>& puts) : m_puts(puts) { ++m_puts; }
    PutUnderWay(const PutUnderWay&) = delete;
    PutUnderWay& operator=(const PutUnderWay&) = delete;
    ~PutUnderWay() { --m_puts; }

private:
    std::atomic<uint32_t>& m_puts;
};

} // namespace

void Semaphore::Put()
{
    Impl& s = *m_impl;
    const PutUnderWay underWay(s.puts);
    if (s.count.fetch_add(1) >= kMaximumCount)
        Fail("Error putting ", s.name, EOVERFLOW);
    if (s.waiters.load() == 0)
        return;
    // Once this thread has the mutex, a waiter that saw no count is inside
    // its wait, where the signal reaches it.
    MutexHold hold(s.mutex);
    pthread_cond_signal(&s.available);
}

void Semaphore::Lock() { Get(-1); }

void Semaphore::Unlock() { Put(); }

bool Semaphore::TryLock() { return Get(0); }

// ---- RwLock -----------------------------------------------------------------

RwLock::RwLock(unsigned slots)
    : m_slots(slots)
    , m_semaphore(static_cast<int>(slots), nullptr)
{
}

RwLock::~RwLock() = default;

void RwLock::Lock()
{
    // The gate lets one writer gather slots at a time, so two writers never
    // each hold a part of them.
    Key gate(m_gate);
    for (unsigned i = 0; i < m_slots; ++i)
        m_semaphore.Get(-1);
}

void RwLock::Unlock()
{
    for (unsigned i = 0; i < m_slots; ++i)
        m_semaphore.Put();
}

bool RwLock::TryLock()
{
    for (unsigned taken = 0; taken < m_slots; ++taken) {
        if (m_semaphore.Get(0))
            continue;
        while (taken-- > 0)
            m_semaphore.Put();
        return false;
    }
    return true;
}

void RwLock::ReadLock() { m_semaphore.Get(-1); }

void RwLock::ReadUnlock() { m_semaphore.Put(); }

} // namespace Os
