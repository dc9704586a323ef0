#include "os/thread.h"

#include "kivlib/string.h"
#include "kivlib/trap.h"
#include "os/log.h"
#include "os/os.h"
#include "os/thread_internal.h"

#include <atomic>
#include <charconv>
#include <memory>

namespace Os {

// ---------------------------------------------------------------------------
// The name registry

std::atomic<bool> ThreadNameRegistry::s_alive{false};

ThreadNameRegistry::ThreadNameRegistry()
{
    s_alive = true;
}

ThreadNameRegistry::~ThreadNameRegistry()
{
    s_alive = false;
}

ThreadNameRegistry* ThreadNameRegistry::Instance()
{
    // Once destroyed at exit the object is not built again; the flag tells.
    static ThreadNameRegistry registry;
    return s_alive ? &registry : nullptr;
}

uint64_t ThreadNameRegistry::Register(unsigned id, const std::u16string& name)
{
    ThreadNameRegistry* registry = Instance();
    if (name.empty() || registry == nullptr)
        return 0;
    Key key(registry->m_lock);
    Entry& entry = registry->m_names[id];
    entry.name = name;
    entry.stamp = ++registry->m_lastStamp;
    return entry.stamp;
}

uint64_t ThreadNameRegistry::LastStamp()
{
    ThreadNameRegistry* registry = Instance();
    if (registry == nullptr)
        return 0;
    Key key(registry->m_lock);
    return registry->m_lastStamp;
}

void ThreadNameRegistry::Unregister(unsigned id, uint64_t stamp)
{
    ThreadNameRegistry* registry = Instance();
    if (registry == nullptr)
        return;
    Key key(registry->m_lock);
    auto found = registry->m_names.find(id);
    if (found != registry->m_names.end() && found->second.stamp <= stamp)
        registry->m_names.erase(found);
}

void ThreadNameRegistry::SetName(unsigned id, const std::u16string& name)
{
    Register(id, name);
}

std::u16string ThreadNameRegistry::GetName(unsigned id)
{
    ThreadNameRegistry* registry = Instance();
    if (registry == nullptr)
        return std::u16string();
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    *end = '\0';
    kiv::wstring decimal(digits);

    Key key(registry->m_lock);
    auto found = registry->m_names.find(id);
    if (found != registry->m_names.end())
        return found->second.name;
    bool inserted = registry->m_names.emplace(id, Entry{decimal, ++registry->m_lastStamp}).second;
    KIV_TRAP_IF(!inserted);
    return decimal;
}

void ThreadNameRegistry::RemoveName(unsigned id)
{
    ThreadNameRegistry* registry = Instance();
    if (registry == nullptr)
        return;
    Key key(registry->m_lock);
    registry->m_names.erase(id);
}

std::u16string GetThreadName(unsigned id)
{
    return ThreadNameRegistry::GetName(id);
}

// ---------------------------------------------------------------------------
// Threads

struct Thread::Impl {
    Routine routine;
    void* argument;
    ThreadDetail::Handle* handle = nullptr; // null once joined
    uint32_t id = 0;
    uint64_t nameStamp = 0;
    // What the registry had stamped when the routine returned: every entry
    // of the id up to there is this thread's.
    std::atomic<uint64_t> endStamp{0};
    // Set by the thread itself when its routine destroyed the Os::Thread:
    // nobody joins it then, and the record is the thread's to free.
    bool orphaned = false;
    std::atomic<bool> ended{false};

    static uint32_t Run(void* record)
    {
        auto* impl = static_cast<Impl*>(record);
        uint32_t result = impl->routine(impl->argument);
        if (impl->orphaned) {
            ThreadNameRegistry::Unregister(impl->id, ThreadNameRegistry::LastStamp());
            delete impl;
            return result;
        }
        impl->endStamp = ThreadNameRegistry::LastStamp();
        impl->ended.store(true, std::memory_order_release);
        return result;
    }
};

namespace {

std::atomic<ThreadDetail::Step> g_failStep{ThreadDetail::Step::None};
std::atomic<int> g_failError{0};
std::atomic<unsigned*> g_failedId{nullptr};

// The injected error of a step, once; 0 when the step is not to fail.
int InjectedFailure(ThreadDetail::Step step)
{
    ThreadDetail::Step expected = step;
    if (!g_failStep.compare_exchange_strong(expected, ThreadDetail::Step::None))
        return 0;
    return g_failError.load();
}

bool IsPriority(Thread::Priority priority)
{
    return priority >= Thread::BelowNormal && priority <= Thread::TimeCritical;
}

void ReportStartFailure(const char* what, int error)
{
    OS_LOG(Thread::GetLogContext(), Log::kError, what << static_cast<uint32_t>(error));
    ThrowError(error, false, false);
}

// Tells a test which thread an injected failure made and ended.
void ReportFailedId(unsigned id)
{
    if (unsigned* failedId = g_failedId.exchange(nullptr))
        *failedId = id;
}

} // namespace

void ThreadDetail::FailNextStartForTesting(Step step, int error, unsigned* threadId)
{
    g_failError = error;
    g_failedId = threadId;
    g_failStep = step;
}

Thread::Thread(Routine routine, void* argument, const char* name, Priority priority, uint32_t /*reserved*/,
               uint32_t stackSize)
    : m_impl(nullptr)
{
    auto impl = std::make_unique<Impl>();
    impl->routine = routine;
    impl->argument = argument;
    int error = InjectedFailure(ThreadDetail::Step::Create);
    if (error == 0)
        error = ThreadDetail::Create(impl->handle, impl->id, &Impl::Run, impl.get(), name, stackSize);
    if (error != 0) {
        impl->id = 0;
        ReportFailedId(0);
        ReportStartFailure("_beginthreadex() failure:  ", error);
        return;
    }

    // From here on a failure ends the waiting thread before it is reported:
    // its routine never runs and neither it nor its name is left behind.
    if (IsPriority(priority)) {
        error = InjectedFailure(ThreadDetail::Step::Priority);
        if (error == 0)
            error = ThreadDetail::SetPriority(*impl->handle, priority);
        if (error != 0) {
            ThreadDetail::Discard(impl->handle);
            ReportFailedId(impl->id);
            ReportStartFailure("SetThreadPriority() failure:  ", error);
            return;
        }
    }

    impl->nameStamp = ThreadNameRegistry::Register(impl->id, kiv::wstring(name));

    error = InjectedFailure(ThreadDetail::Step::Resume);
    if (error == 0)
        error = ThreadDetail::Resume(*impl->handle);
    if (error != 0) {
        ThreadDetail::Discard(impl->handle);
        ThreadNameRegistry::Unregister(impl->id, impl->nameStamp);
        ReportFailedId(impl->id);
        ReportStartFailure("ResumeThread() failure:  ", error);
        return;
    }
    m_impl = impl.release();
}

Thread::~Thread()
{
    // Destroyed by its own routine, the thread cannot wait for itself: it
    // is let go, and its record outlives this object until the routine
    // returns.
    if (m_impl->handle != nullptr && ThreadDetail::IsCallingThread(*m_impl->handle)) {
        m_impl->orphaned = true;
        ThreadDetail::Detach(m_impl->handle);
        m_impl->handle = nullptr;
        return;
    }
    Join();
    delete m_impl;
}

bool Thread::Join()
{
    if (m_impl->handle == nullptr)
        return true;
    int result = ThreadDetail::Join(m_impl->handle);
    if (result != 0) {
        OS_LOG(GetLogContext(), Log::kError,
               "error " << static_cast<uint32_t>(result) << " joining thread "
                        << GetThreadName(GetCurrentThreadId()));
        return false;
    }
    m_impl->handle = nullptr;
    ThreadNameRegistry::Unregister(m_impl->id, m_impl->endStamp);
    return true;
}

bool Thread::HasEnded() const
{
    return m_impl->handle == nullptr || m_impl->ended.load(std::memory_order_acquire);
}

Log::Context& Thread::GetLogContext()
{
    static Log::Context context("Thread", Os::GetLogContext(), Log::kEveryLevel);
    return context;
}

} // namespace Os
