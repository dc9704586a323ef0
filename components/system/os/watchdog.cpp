#include "os/watchdog.h"

#include "kivlib/trap.h"
#include "os/lock.h"
#include "os/thread.h"
#include "os/tls_key.h"

#include <atomic>
#include <map>

namespace {

// The slot owners and the lock guarding them and the free mask. Built on
// first use, so that threads attaching from other static initialisers find
// them in place.
struct Registry {
    Os::CriticalSection lock;
    std::map<uint32_t, unsigned> owners;
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

// Changed only under the registry lock; Kick reads it without.
std::atomic<uint32_t> g_freeMask{0xFFFFFFFF};
std::atomic<uint32_t> g_kickedMask{0};
std::atomic<uint32_t> g_missedCycles{0};
std::atomic<Os::TlsKey*> g_key{nullptr};

WatchdogThreadData* CurrentData(Os::TlsKey* key) { return static_cast<WatchdogThreadData*>(key->Get()); }

} // namespace

WatchdogThreadData::WatchdogThreadData()
    : m_bit(0)
{
    Registry& registry = GetRegistry();
    Os::Key hold(registry.lock);
    const uint32_t free = g_freeMask.load(std::memory_order_relaxed);
    const uint32_t mask = free & (~free + 1);
    KIV_TRAP_IF(!mask);
    g_freeMask.store(free & ~mask, std::memory_order_release);
    registry.owners[mask] = Os::GetCurrentThreadId();
    m_bit = mask;
}

WatchdogThreadData::~WatchdogThreadData()
{
    Registry& registry = GetRegistry();
    Os::Key hold(registry.lock);
    g_freeMask.fetch_or(m_bit, std::memory_order_release);
    registry.owners.erase(m_bit);
}

namespace Os::Watchdog {

void Initialise()
{
    // A second call keeps the key (and the threads attached through it).
    if (g_key.load(std::memory_order_acquire))
        return;
    g_key.store(new TlsKey, std::memory_order_release);
}

void Uninitialise() { delete g_key.exchange(nullptr, std::memory_order_acq_rel); }

void BuildRegistry() { GetRegistry(); }

WatchdogThreadData* AttachThread()
{
    TlsKey* key = g_key.load(std::memory_order_acquire);
    if (!key)
        return nullptr;
    if (WatchdogThreadData* data = CurrentData(key))
        return data;
    WatchdogThreadData* data = new WatchdogThreadData;
    key->Set(data);
    return data;
}

void DetachThread()
{
    TlsKey* key = g_key.load(std::memory_order_acquire);
    if (!key)
        return;
    WatchdogThreadData* data = CurrentData(key);
    if (!data)
        return;
    key->Set(nullptr);
    delete data;
}

void Kick()
{
    TlsKey* key = g_key.load(std::memory_order_acquire);
    if (!key)
        return;
    const WatchdogThreadData* data = CurrentData(key);
    if (!data)
        return;
    const uint32_t bit = data->Bit();
    uint32_t previous = g_kickedMask.load(std::memory_order_relaxed);
    while (!g_kickedMask.compare_exchange_weak(previous, previous | bit, std::memory_order_acq_rel))
        ;
    const uint32_t inUse = ~g_freeMask.load(std::memory_order_acquire);
    // Numeric on purpose: with every attached thread's mark present and no
    // stale marks it passes exactly when every slot in use has kicked.
    if ((previous | bit) < inUse)
        return;
    g_kickedMask.exchange(0, std::memory_order_acq_rel);
    g_missedCycles.store(0, std::memory_order_release);
}

uint32_t GetFreeMask() { return g_freeMask.load(std::memory_order_acquire); }

uint32_t GetKickedMask() { return g_kickedMask.load(std::memory_order_acquire); }

uint32_t GetMissedCycles() { return g_missedCycles.load(std::memory_order_acquire); }

unsigned GetSlotOwner(uint32_t bit)
{
    Registry& registry = GetRegistry();
    Os::Key hold(registry.lock);
    auto found = registry.owners.find(bit);
    return found == registry.owners.end() ? 0 : found->second;
}

} // namespace Os::Watchdog
