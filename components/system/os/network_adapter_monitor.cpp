/*
 * Watches named network adapters on a background thread and reports each settled change to the
 * callbacks that asked for its bits. Register reads a new adapter on the caller's thread and
 * starts the thread when none runs. The thread claims a run number and then loops: it waits a
 * period (or for a test's release), polls every entry under the data lock into a list of
 * deliveries, and makes those calls with no monitor lock held. When Unregister leaves no entry,
 * RetireWhenIdle marks every claimed run as retired and hands the thread out to be joined once the
 * locks are released. Noting each call under way in m_delivering lets Unregister wait until no
 * other thread is calling its callback.
 */
#include "os/network_adapter_monitor.h"

#include "kivlib/exception.h"
#include "net/socket.h"
#include "os/log.h"
#include "os/network_adapter_monitor_test_support.h"
#include "os/watchdog.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace Os {

namespace {

constexpr uint32_t kStackSize = 2048;
constexpr auto kPollPeriod = std::chrono::milliseconds(1000);
// How long a test's StepPoll waits for the thread before it gives up.
constexpr auto kStepPatience = std::chrono::seconds(60);

} // namespace

// ---------------------------------------------------------------------------
// The client interface

NetworkAdapterMonitor::Callback::~Callback()
{
    // The monitor clears this pointer when the callback is on no adapter any more and when the
    // monitor itself is destroyed, so only a callback that is still held makes this call.
    if (NetworkAdapterMonitor* monitor = m_monitor.load())
        monitor->Unregister(this);
}

// ---------------------------------------------------------------------------
// Life

NetworkAdapterMonitor& NetworkAdapterMonitor::Get()
{
    // A function-local static, built on the first call and destroyed at exit in reverse order of
    // construction, which is why the constructor builds the statics the thread still uses.
    static NetworkAdapterMonitor monitor;
    return monitor;
}

NetworkAdapterMonitor::NetworkAdapterMonitor(std::unique_ptr<const test_support::MonitorHooks> hooks)
    : m_hooks(std::move(hooks))
{
    // Built before the monitor, these go after it: at process exit its
    // thread may still be reading the system's tables and logging while the
    // destructor waits for it, and it detaches from the watchdog on its way
    // out.
    SystemAdapterSource();
    Watchdog::BuildRegistry();
    GetLogContext();
    Net::Socket::GetLogContext(Net::Socket::Operation::Open);
    Net::Socket::GetLogContext(Net::Socket::Operation::Bind);
    Net::Socket::GetLogContext(Net::Socket::Operation::Close);
}

NetworkAdapterMonitor::~NetworkAdapterMonitor()
{
    std::unique_ptr<Thread> finished;
    {
        // Taking the api lock first keeps the lock order of Register and Unregister.
        Key api(m_apiLock);
        Key data(m_dataLock);
        // Clearing every back-pointer keeps the Callback destructors that run later from calling
        // into a destroyed monitor.
        for (auto& watched : m_entries) {
            for (auto& callback : watched.second.callbacks)
                callback.first->m_monitor = nullptr;
        }
        m_entries.clear();
        finished = RetireWhenIdle();
    }
    // The join happens outside the locks because the thread's Poll and Deliver take the data lock.
    Finish(std::move(finished));
}

Log::Context& NetworkAdapterMonitor::GetLogContext()
{
    static Log::Context context("NetworkAdapterMonitor", Os::GetLogContext(), Log::kEveryLevelButDetail);
    return context;
}

// ---------------------------------------------------------------------------
// Registration

bool NetworkAdapterMonitor::Register(const kiv::wstring& name, int mask, Callback* callback)
{
    // Refused before any lock is taken, so nothing changes and no thread starts.
    if (callback == nullptr) {
        OS_LOG(GetLogContext(), Log::kError, "Null callback");
        return false;
    }
    Key api(m_apiLock);
    {
        Key data(m_dataLock);
        callback->m_monitor = this;
        auto watched = m_entries.find(name);
        if (watched == m_entries.end()) {
            OS_LOG(GetLogContext(), Log::kDetail, "Adding adapter " << name);
            // A failed read still adds the entry, disabled, so the name stays watched but is never
            // polled.
            watched = m_entries.emplace(name, ReadEntry(name)).first;
        }
        // operator[] starts a new callback at 0, so Register with 1 and then 4 leaves a mask of 5.
        watched->second.callbacks[callback] |= mask;
    }
    // Only callers holding the api lock write m_thread, so this read needs no data lock. After a
    // retire, a new thread starts while the old one may still be finishing its deliveries.
    if (!m_thread)
        StartThread();
    return true;
}

bool NetworkAdapterMonitor::Unregister(const kiv::wstring& name, int mask, Callback* callback)
{
    std::unique_ptr<Thread> finished;
    {
        Key api(m_apiLock);
        Key data(m_dataLock);
        auto watched = m_entries.find(name);
        if (watched != m_entries.end()) {
            OS_LOG(GetLogContext(), Log::kDetail, "Unregistering callback from adapter " << name);
            auto& callbacks = watched->second.callbacks;
            auto found = callbacks.find(callback);
            if (found != callbacks.end()) {
                // For example, a mask of 5 less the bits 1 leaves 4. A callback is dropped at 0,
                // and an entry is dropped with its last callback.
                found->second &= ~mask;
                if (found->second == 0)
                    callbacks.erase(found);
            }
            if (callbacks.empty())
                m_entries.erase(watched);
        }
        // The back-pointer stays while the callback is on another adapter, so its destructor still
        // unregisters it there.
        if (callback != nullptr && !IsOnAnyEntry(callback))
            callback->m_monitor = nullptr;
        finished = RetireWhenIdle();
    }
    // The join and the wait both run with no lock held, since the delivering thread takes the data
    // lock in EndDelivery.
    Finish(std::move(finished));
    // With a null callback, nothing in m_delivering matches, so this returns at once.
    WaitForDelivery(callback);
    return true;
}

bool NetworkAdapterMonitor::Unregister(Callback* callback)
{
    // Register never takes a null callback, so there is nothing to remove.
    if (callback == nullptr)
        return true;
    std::unique_ptr<Thread> finished;
    {
        Key api(m_apiLock);
        Key data(m_dataLock);
        callback->m_monitor = nullptr;
        for (auto watched = m_entries.begin(); watched != m_entries.end();) {
            OS_LOG(GetLogContext(), Log::kDetail, "Unregistering callback from adapter " << watched->first);
            // Erasing by key does nothing on an adapter the callback is not on.
            watched->second.callbacks.erase(callback);
            if (watched->second.callbacks.empty())
                watched = m_entries.erase(watched);
            else
                ++watched;
        }
        finished = RetireWhenIdle();
    }
    Finish(std::move(finished));
    WaitForDelivery(callback);
    return true;
}

NetworkAdapterMonitor::AdapterEntry NetworkAdapterMonitor::ReadEntry(const kiv::wstring& name) const
{
    AdapterEntry entry;
    // When the load fails, the entry keeps its defaults: disabled, not bindable and in the Unknown
    // state.
    if (!entry.adapter.Load(name)) {
        OS_LOG(GetLogContext(), Log::kError, "Failed to read adapter " << name);
        return entry;
    }
    entry.enabled = true;
    entry.bindable = TestBindable(entry.adapter);
    entry.state = entry.adapter.GetState();
    return entry;
}

bool NetworkAdapterMonitor::IsBindable(const NetworkAdapter& adapter)
{
    // Bound to address 0 a socket takes the wildcard address, which says
    // nothing about the adapter.
    if (adapter.GetName().empty() || adapter.GetIp() == 0)
        return false;
    Net::Socket socket;
    if (!socket.Open(Net::Socket::UDP))
        return false;
    // Port 0 lets the system pick any port, so the result depends only on whether the address is
    // one of this machine's. The socket is closed in either case.
    const bool bound = socket.Bind(Net::Address(adapter.GetIp(), 0));
    socket.Close();
    return bound;
}

bool NetworkAdapterMonitor::TestBindable(const NetworkAdapter& adapter) const
{
    // A test's bindTest hook replaces the real socket test.
    return m_hooks && m_hooks->bindTest ? m_hooks->bindTest(adapter) : IsBindable(adapter);
}

bool NetworkAdapterMonitor::IsOnAnyEntry(Callback* callback) const
{
    for (const auto& watched : m_entries) {
        if (watched.second.callbacks.count(callback) != 0)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The thread's life

void NetworkAdapterMonitor::StartThread()
{
    auto thread = std::make_unique<Thread>(&MonitorMain, this, "AdapterMonitor", Thread::SystemDefault, 0, kStackSize);
    {
        Key data(m_dataLock);
        // m_thread is assigned under the data lock because HasThread reads it under that lock
        // alone.
        m_thread = std::move(thread);
    }
    // Register returns only after the thread has incremented m_runs. A later RetireWhenIdle sets
    // m_retired to m_runs, so it then covers this run.
    m_claimed.Get(-1);
}

std::unique_ptr<Thread> NetworkAdapterMonitor::RetireWhenIdle()
{
    if (!m_entries.empty() || !m_thread)
        return nullptr;
    {
        std::lock_guard<std::mutex> pace(m_paceMutex);
        // Every run claimed so far becomes retired. For example, with m_runs at 3, the runs 1 to 3
        // end and the next thread claims 4.
        m_retired = m_runs;
    }
    m_paceChanged.notify_all();
    // Moving the thread out leaves m_thread null, so the next Register starts a fresh thread.
    return std::move(m_thread);
}

void NetworkAdapterMonitor::Finish(std::unique_ptr<Thread> thread)
{
    if (thread)
        thread->Join();
}

uint64_t NetworkAdapterMonitor::ClaimRun()
{
    uint64_t run;
    {
        Key data(m_dataLock);
        // Taken under the data lock because RetireWhenIdle reads m_runs while holding it.
        run = ++m_runs;
    }
    m_claimed.Put();
    return run;
}

uint32_t NetworkAdapterMonitor::MonitorMain(void* argument)
{
    NetworkAdapterMonitor& monitor = *static_cast<NetworkAdapterMonitor*>(argument);
    Watchdog::AttachThread();
    const uint64_t run = monitor.ClaimRun();
    // In paced mode the first pass polls at once. The loop ends when the run is retired or when
    // Poll finds no entry.
    for (bool first = true; monitor.WaitBeforePoll(run, first); first = false) {
        Watchdog::Kick();
        std::vector<Delivery> deliveries;
        const bool more = monitor.Poll(run, deliveries);
        monitor.Deliver(deliveries);
        // Counted for StepPoll whether or not any delivery was made.
        monitor.PollFinished();
        if (!more)
            break;
    }
    Watchdog::DetachThread();
    return 0;
}

// ---------------------------------------------------------------------------
// Polls

bool NetworkAdapterMonitor::WaitBeforePoll(uint64_t run, bool first)
{
    std::unique_lock<std::mutex> pace(m_paceMutex);
    if (!m_hooks || !m_hooks->gatedPolls) {
        // Waits up to one period, woken early by a retire.
        if (!first)
            m_paceChanged.wait_for(pace, kPollPeriod, [&] { return IsRetired(run); });
        return !IsRetired(run);
    }
    // Gated mode: the thread announces that it is at the gate, and each release from StepPoll lets
    // exactly one poll through.
    ++m_atGate;
    m_paceChanged.notify_all();
    m_paceChanged.wait(pace, [&] { return IsRetired(run) || m_released > 0; });
    --m_atGate;
    if (IsRetired(run))
        return false;
    --m_released;
    return true;
}

void NetworkAdapterMonitor::PollFinished()
{
    {
        std::lock_guard<std::mutex> pace(m_paceMutex);
        ++m_finished;
    }
    m_paceChanged.notify_all();
}

bool NetworkAdapterMonitor::Poll(uint64_t run, std::vector<Delivery>& deliveries)
{
    Key data(m_dataLock);
    // A retired run leaves the entries to the run that follows it.
    if (IsRetired(run))
        return false;
    for (auto& watched : m_entries)
        PollEntry(watched.first, watched.second, deliveries);
    // An empty map also ends the thread, even when this run was not retired.
    return !m_entries.empty();
}

void NetworkAdapterMonitor::PollEntry(const kiv::wstring& name, AdapterEntry& entry,
                                      std::vector<Delivery>& deliveries) const
{
    if (!entry.enabled) {
        OS_LOG(GetLogContext(), Log::kDetail, "Adapter " << name << " is disabled");
        return;
    }
    NetworkAdapter fresh;
    // A failed read keeps the old snapshot and the pending bits, so an adapter that comes back is
    // compared with its last good read.
    if (!fresh.Load(name)) {
        OS_LOG(GetLogContext(), Log::kDetail, "Failed to read adapter " << name);
        return;
    }
    const bool bindable = TestBindable(fresh);
    const NetworkAdapter::State state = fresh.GetState();
    uint32_t changes = 0;
    if (fresh.GetInfo() != entry.adapter.GetInfo())
        changes |= 1;
    if (bindable != entry.bindable)
        changes |= 2;
    if (state != entry.state)
        changes |= 4;

    // Any change defers the report. Bits gather until a poll sees no change. For example, an
    // address change (1) and then a state change (4) leave 5 pending, and the next quiet poll
    // reports 5 with that poll's state.
    if (changes != 0) {
        entry.pending |= changes;
    } else if (entry.pending != 0) {
        for (const auto& callback : entry.callbacks) {
            // A callback with the mask 4 gets 4 out of 5 pending; one with the mask 1 gets nothing
            // when only 4 is pending.
            const int wanted = static_cast<int>(entry.pending) & callback.second;
            if (wanted != 0)
                deliveries.push_back(Delivery{callback.first, name, fresh, state, wanted});
        }
        OS_LOG(GetLogContext(), Log::kDetail, "Adapter " << name << ", changed: " << kiv::hex(entry.pending));
        entry.pending = 0;
    }
    entry.adapter = fresh;
    entry.bindable = bindable;
    entry.state = state;
}

void NetworkAdapterMonitor::Deliver(const std::vector<Delivery>& deliveries)
{
    for (const Delivery& delivery : deliveries) {
        int changes = 0;
        {
            Key data(m_dataLock);
            changes = BeginDelivery(delivery);
        }
        // Unregistered since the poll: the client may be gone.
        if (changes == 0)
            continue;
        bool returned = false;
        // Exceptions of these two kinds are swallowed so that the remaining deliveries still run.
        // Exceptions of other types are not caught here.
        try {
            delivery.callback->Changed(delivery.adapter, delivery.state, changes);
            returned = true;
        } catch (const kiv::exception&) {
        } catch (const std::exception&) {
        }
        EndDelivery();
        // Only a call that returns normally kicks the watchdog.
        if (returned)
            Watchdog::Kick();
    }
}

int NetworkAdapterMonitor::BeginDelivery(const Delivery& delivery)
{
    const auto watched = m_entries.find(delivery.name);
    if (watched == m_entries.end())
        return 0;
    const auto found = watched->second.callbacks.find(delivery.callback);
    if (found == watched->second.callbacks.end())
        return 0;
    // The delivery is narrowed to the bits the callback still wants, since Unregister may have
    // removed some after the poll.
    const int changes = delivery.changes & found->second;
    if (changes == 0)
        return 0;
    {
        std::lock_guard<std::mutex> pace(m_paceMutex);
        m_delivering.emplace_back(delivery.callback, std::this_thread::get_id());
    }
    return changes;
}

void NetworkAdapterMonitor::EndDelivery()
{
    {
        Key data(m_dataLock);
        std::lock_guard<std::mutex> pace(m_paceMutex);
        // A thread delivers one call at a time.
        const std::thread::id self = std::this_thread::get_id();
        // Removes the single entry that this thread added in BeginDelivery.
        m_delivering.erase(std::find_if(m_delivering.begin(), m_delivering.end(),
                                        [self](const auto& delivering) { return delivering.second == self; }));
    }
    m_paceChanged.notify_all();
}

void NetworkAdapterMonitor::WaitForDelivery(Callback* callback)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> pace(m_paceMutex);
    // The calling thread's own entries are ignored, so a call made from inside Changed does not
    // wait on itself.
    m_paceChanged.wait(pace, [&] {
        return std::none_of(m_delivering.begin(), m_delivering.end(), [&](const auto& delivering) {
            return delivering.first == callback && delivering.second != self;
        });
    });
}

// ---------------------------------------------------------------------------
// For tests

namespace test_support {

std::unique_ptr<NetworkAdapterMonitor> MonitorAccess::Make(const MonitorHooks& hooks)
{
    return std::unique_ptr<NetworkAdapterMonitor>(new NetworkAdapterMonitor(std::make_unique<const MonitorHooks>(hooks)));
}

std::map<kiv::wstring, MonitorAccess::Entry> MonitorAccess::CopyEntries(const NetworkAdapterMonitor& monitor)
{
    Key data(monitor.m_dataLock);
    // Returns a copy taken under the data lock, safe to inspect while the thread keeps running.
    return monitor.m_entries;
}

bool MonitorAccess::HasThread(const NetworkAdapterMonitor& monitor)
{
    Key data(monitor.m_dataLock);
    return monitor.m_thread != nullptr;
}

bool MonitorAccess::StepPoll(NetworkAdapterMonitor& monitor)
{
    std::unique_lock<std::mutex> pace(monitor.m_paceMutex);
    // Returns false if the thread does not reach the gate in time. Otherwise it releases one poll
    // and waits until m_finished passes the count it had, so the whole poll, deliveries included,
    // has run.
    if (!monitor.m_paceChanged.wait_for(pace, kStepPatience, [&] { return monitor.m_atGate > 0; }))
        return false;
    const uint64_t target = monitor.m_finished + 1;
    ++monitor.m_released;
    monitor.m_paceChanged.notify_all();
    return monitor.m_paceChanged.wait_for(pace, kStepPatience, [&] { return monitor.m_finished >= target; });
}

} // namespace test_support

} // namespace Os
