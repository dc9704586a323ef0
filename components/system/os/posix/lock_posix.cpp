#include "os/lock.h"

#include "kivlib/string.h"
#include "kivlib/text.h"
#include "os/process.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Os {

// ---- LockBase ---------------------------------------------------------------

LockBase::~LockBase() = default;

// ---- CriticalSection --------------------------------------------------------

struct CriticalSection::Impl {
    pthread_mutex_t mutex;
};

CriticalSection::CriticalSection()
    : m_impl(new Impl)
{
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
    delete m_impl;
}

void CriticalSection::Lock() { pthread_mutex_lock(&m_impl->mutex); }

void CriticalSection::Unlock() { pthread_mutex_unlock(&m_impl->mutex); }

bool CriticalSection::TryLock() { return pthread_mutex_trylock(&m_impl->mutex) == 0; }

// ---- Semaphore --------------------------------------------------------------

// The designed maximum count; sem_post refuses to go beyond SEM_VALUE_MAX, so
// the two must agree for a Put beyond the maximum to fail as designed.
static_assert(SEM_VALUE_MAX == 0x7FFFFFFF, "the semaphore's maximum count must be 0x7FFFFFFF");

struct Semaphore::Impl {
    std::string name;
    sem_t semaphore;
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

// The absolute CLOCK_REALTIME time milliseconds from now. sem_timedwait is
// used rather than sem_clockwait because the thread sanitizer knows only the
// former and would miss the ordering that a count hands over.
timespec DeadlineIn(int milliseconds)
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

Semaphore::Semaphore(int initialCount, const char* name)
    : m_impl(new Impl)
{
    m_impl->name = name ? name : "";
    if (initialCount < 0)
        Fail("Error creating ", m_impl->name, EINVAL);
    if (sem_init(&m_impl->semaphore, 0, static_cast<unsigned>(initialCount)) != 0)
        Fail("Error creating ", m_impl->name, errno);
}

Semaphore::~Semaphore()
{
    sem_destroy(&m_impl->semaphore);
    delete m_impl;
}

bool Semaphore::Get(int milliseconds)
{
    sem_t* semaphore = &m_impl->semaphore;
    const timespec deadline = milliseconds > 0 ? DeadlineIn(milliseconds) : timespec{};
    for (;;) {
        int result = 0;
        if (milliseconds < 0)
            result = sem_wait(semaphore);
        else if (milliseconds == 0)
            result = sem_trywait(semaphore);
        else
            result = sem_timedwait(semaphore, &deadline);
        if (result == 0)
            return true;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == ETIMEDOUT || error == EAGAIN)
            return false;
        Fail("Error getting ", m_impl->name, error);
    }
}

void Semaphore::Put()
{
    if (sem_post(&m_impl->semaphore) != 0)
        Fail("Error putting ", m_impl->name, errno);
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
