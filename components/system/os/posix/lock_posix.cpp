#include "os/lock.h"

#include "kivlib/string.h"
#include "kivlib/text.h"
#include "os/patience.h"
#include "os/process.h"
#include "os/thread_local.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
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

namespace {

void InitialiseRecursive(pthread_mutex_t& mutex)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

} // namespace

CriticalSection::CriticalSection()
    : m_impl(new (m_room) Impl)
{
    static_assert(sizeof(Impl) <= sizeof m_room && alignof(Impl) <= alignof(std::max_align_t));
    InitialiseRecursive(m_impl->mutex);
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

void CriticalSection::FreeInForkedChild()
{
    // The system refuses this unlock, as the owner's id is the parent's
    // thread's, but a sanitizer's record of the lock learns from it that the
    // lock is free; the system's mutex is then made anew.
    pthread_mutex_unlock(&m_impl->mutex);
    --t_locksHeld;
    InitialiseRecursive(m_impl->mutex);
}

// ---- Semaphore --------------------------------------------------------------

// A count, with a mutex and a condition variable for the waiters. Its
// time-outs run on CLOCK_MONOTONIC, so a step of the wall clock neither
// lengthens nor shortens a wait (sem_timedwait would follow the wall clock,
// and the thread sanitizer does not know sem_clockwait).
constexpr clockid_t kWaitClock = CLOCK_MONOTONIC;

// The designed maximum count; a Put beyond it fails as sem_post does.
constexpr uint32_t kMaximumCount = 0x7FFFFFFF;

// The count and the number of Gets waiting share one word, taken and put
// without the mutex: a Get that finds a count and a Put that finds no waiter
// take no lock at all (a reader of a readers/writer lock is one of each), and
// that Put's one change of the word is its last touch of the semaphore, which
// the Get's thread may destroy at once, as a semaphore allows. A Get that
// must wait takes the mutex and counts itself in the word before it looks at
// the count once more; a Put that finds a waiter in the word adds its count
// under the mutex and signals. Either the Put's change comes first in the
// word's order, and the waiter sees the count, or the waiter's does, and the
// Put sees the waiter.
struct Semaphore::Impl {
    std::string name;
    pthread_mutex_t mutex;
    pthread_cond_t available;
    // The count in the low half, the waiters in the high half.
    std::atomic<uint64_t> state{0};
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

constexpr uint64_t kOneWaiter = uint64_t(1) << 32;

uint32_t CountOf(uint64_t state)
{
    return static_cast<uint32_t>(state);
}

// One count taken, when there is one.
bool TakeCount(std::atomic<uint64_t>& state)
{
    uint64_t seen = state.load();
    while (CountOf(seen) != 0) {
        if (state.compare_exchange_weak(seen, seen - 1))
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
    m_impl->state.store(static_cast<uint32_t>(initialCount));
}

Semaphore::~Semaphore()
{
    pthread_cond_destroy(&m_impl->available);
    pthread_mutex_destroy(&m_impl->mutex);
    m_impl->~Impl();
}

bool Semaphore::Get(int milliseconds)
{
    Impl& s = *m_impl;
    if (TakeCount(s.state))
        return true;
    if (milliseconds == 0)
        return false;
    const timespec deadline = milliseconds > 0 ? DeadlineIn(milliseconds) : timespec{};
    MutexHold hold(s.mutex);
    s.state.fetch_add(kOneWaiter);
    bool taken = TakeCount(s.state);
    while (!taken) {
        // The wait lets the guard go.
        --t_locksHeld;
        const int error = milliseconds < 0 ? pthread_cond_wait(&s.available, &s.mutex)
                                           : pthread_cond_timedwait(&s.available, &s.mutex, &deadline);
        ++t_locksHeld;
        if (error != 0 && error != ETIMEDOUT)
            Fail("Error getting ", s.name, error);
        taken = TakeCount(s.state);
        if (error == ETIMEDOUT)
            break;
    }
    s.state.fetch_sub(kOneWaiter);
    return taken;
}

void Semaphore::Put()
{
    Impl& s = *m_impl;
    uint64_t seen = s.state.load();
    while (seen < kOneWaiter) {
        if (CountOf(seen) >= kMaximumCount)
            Fail("Error putting ", s.name, EOVERFLOW);
        if (s.state.compare_exchange_weak(seen, seen + 1))
            return;
    }
    // A waiter is inside Get: the semaphore stays until it returns, which
    // it can only do once this thread has let the mutex go.
    MutexHold hold(s.mutex);
    if (CountOf(s.state.fetch_add(1)) >= kMaximumCount)
        Fail("Error putting ", s.name, EOVERFLOW);
    pthread_cond_signal(&s.available);
}

void Semaphore::RenewInForkedChild(int count)
{
    Impl& s = *m_impl;
    int error = pthread_mutex_init(&s.mutex, nullptr);
    if (error == 0)
        error = InitialiseCondition(s.available);
    if (error != 0)
        Fail("Error renewing ", s.name, error);
    // The parent's waiters are not the child's.
    s.state.store(static_cast<uint32_t>(count));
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

bool RwLock::TakeForFork(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (!WaitWithPatience(std::chrono::milliseconds(milliseconds), [this] { return m_gate.TryLock(); }))
        return false;
    for (unsigned taken = 0; taken < m_slots; ++taken) {
        if (m_semaphore.Get(MillisecondsUntil(deadline)))
            continue;
        while (taken-- > 0)
            m_semaphore.Put();
        m_gate.Unlock();
        return false;
    }
    return true;
}

void RwLock::GiveBackAfterFork()
{
    Unlock();
    m_gate.Unlock();
}

void RwLock::FreeInForkedChild()
{
    m_semaphore.RenewInForkedChild(static_cast<int>(m_slots));
    m_gate.FreeInForkedChild();
}

} // namespace Os
