#pragma once
// The adapter monitor: watches named network adapters for its clients. The
// thread "AdapterMonitor" reads every watched adapter once a second and
// notices changes of its record (1), of whether a UDP socket can be bound to
// its address (2) and of its operational state (4). A change is reported to
// the callbacks that asked for one of its bits once the adapter has stayed
// unchanged for one poll, with every bit gathered meanwhile and the state of
// that quiet poll.
//
// Lock order: a client's own lock, then the api lock, then the data lock. The
// thread holds only the data lock, and never while it calls a callback. A
// delivery is made only while its callback still wants those bits on that
// adapter, and Unregister returns only once no delivery to its callback is
// under way; an Unregister that leaves no adapter watched also joins the
// thread. Both waits happen with no lock of the monitor held; a client must
// therefore not hold, while calling it, a lock that its Changed takes, and a
// callback must not call Register or Unregister.

#include "kivlib/string.h"
#include "os/lock.h"
#include "os/log_context_fwd.h"
#include "os/network_adapter.h"
#include "os/thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Os {

namespace test_support {
struct MonitorHooks;
class MonitorAccess;
} // namespace test_support

class NetworkAdapterMonitor {
public:
    // The client interface. Changed runs on "AdapterMonitor".
    class Callback {
    public:
        Callback() = default;
        Callback(const Callback&) = delete;
        Callback& operator=(const Callback&) = delete;
        // Leaves the monitor it is registered with. A derived class whose
        // Changed uses its own members unregisters before they go.
        virtual ~Callback();

        virtual void Changed(const NetworkAdapter& adapter, const NetworkAdapter::State& state, int changes) = 0;

    protected:
        friend class NetworkAdapterMonitor;

        // The monitor that holds this callback on some adapter, or null.
        std::atomic<NetworkAdapterMonitor*> m_monitor{nullptr};
    };

    // The process-wide monitor, built on first use and destroyed at exit.
    static NetworkAdapterMonitor& Get();

    NetworkAdapterMonitor(const NetworkAdapterMonitor&) = delete;
    NetworkAdapterMonitor& operator=(const NetworkAdapterMonitor&) = delete;
    // Disowns every callback, then joins the thread.
    virtual ~NetworkAdapterMonitor();

    // Adds mask to the callback's change bits on the adapter, reading the
    // adapter when it is not watched yet, and starts the thread when none
    // runs. False only for a null callback.
    bool Register(const kiv::wstring& name, int mask, Callback* callback);
    // Clears the mask bits of the callback on the adapter; the callback goes
    // when none is left, the entry with its last callback. Both forms return
    // once no call to the callback is under way on another thread, so the
    // callback may be destroyed then.
    bool Unregister(const kiv::wstring& name, int mask, Callback* callback);
    // Removes the callback from every watched adapter.
    bool Unregister(Callback* callback);

    // The thread procedure of "AdapterMonitor"; the argument is the monitor.
    static uint32_t MonitorMain(void* monitor);

    // The bind test: a UDP socket bound to the adapter's address and port 0.
    // False without a socket for an adapter without name or address.
    static bool IsBindable(const NetworkAdapter& adapter);

    // "NetworkAdapterMonitor" under "Os"; kDetail off.
    static Log::Context& GetLogContext();

private:
    // One watched adapter.
    struct AdapterEntry {
        // The snapshot of the last successful poll.
        NetworkAdapter adapter;
        // The first read succeeded; a disabled entry is never polled.
        bool enabled = false;
        bool bindable = false;
        // Change bits gathered since the last report.
        uint32_t pending = 0;
        NetworkAdapter::State state = NetworkAdapter::State::Unknown;
        // Callback -> the change bits it wants.
        std::map<Callback*, int> callbacks;
    };

    // Tests build monitors of their own and look inside them, through
    // os/network_adapter_monitor_test_support.h.
    friend class test_support::MonitorAccess;

    // A call noted under the data lock and made after it.
    struct Delivery {
        Callback* callback;
        kiv::wstring name;
        NetworkAdapter adapter;
        NetworkAdapter::State state;
        int changes;
    };

    // The process-wide monitor has no hooks.
    explicit NetworkAdapterMonitor(std::unique_ptr<const test_support::MonitorHooks> hooks = nullptr);

    AdapterEntry ReadEntry(const kiv::wstring& name) const;
    bool TestBindable(const NetworkAdapter& adapter) const;
    bool IsOnAnyEntry(Callback* callback) const;
    void StartThread();
    // Under the data lock: when no entry is left, tells the running threads
    // to end and hands over the thread object, to be joined with no lock held.
    std::unique_ptr<Thread> RetireWhenIdle();
    static void Finish(std::unique_ptr<Thread> thread);

    // The steps of MonitorMain.
    uint64_t ClaimRun();
    bool WaitBeforePoll(uint64_t run, bool first);
    bool Poll(uint64_t run, std::vector<Delivery>& deliveries);
    void PollEntry(const kiv::wstring& name, AdapterEntry& entry, std::vector<Delivery>& deliveries) const;
    void Deliver(const std::vector<Delivery>& deliveries);
    // Under the data lock: the bits of changes that the callback still wants
    // on the adapter; a nonzero result marks it as being delivered to.
    int BeginDelivery(const Delivery& delivery);
    void EndDelivery();
    // Returns once no delivery to the callback is under way; at once on the
    // delivering thread itself.
    void WaitForDelivery(Callback* callback);
    void PollFinished();
    bool IsRetired(uint64_t run) const { return run <= m_retired; }

    // Serialises Register and Unregister; held while a thread is started.
    CriticalSection m_apiLock;
    // Guards the entries, the thread pointer and the run numbers.
    mutable CriticalSection m_dataLock;
    std::map<kiv::wstring, AdapterEntry> m_entries;
    std::unique_ptr<Thread> m_thread;

    const std::unique_ptr<const test_support::MonitorHooks> m_hooks;

    // Each thread claims the next run number as its first step; Register
    // waits for that, so runs are numbered in the order they were started.
    uint64_t m_runs = 0;
    Semaphore m_claimed{0, "AdapterMonitor start"};

    // The pace of the polls. Runs up to m_retired are to end: an Unregister
    // that leaves no entry retires the thread and joins it after releasing
    // its locks, so a Register meanwhile starts a new run while the retired
    // one finishes its deliveries and polls no more. Written holding both the
    // data lock and m_paceMutex; read holding either.
    uint64_t m_retired = 0;
    std::mutex m_paceMutex;
    std::condition_variable m_paceChanged;
    // The callbacks that threads are calling now, with the thread of each (a
    // retired run may still be delivering beside the next); changed holding
    // both the data lock and m_paceMutex, read holding either.
    std::vector<std::pair<Callback*, std::thread::id>> m_delivering;
    // The gate of gated monitors.
    unsigned m_atGate = 0;
    uint64_t m_released = 0;
    uint64_t m_finished = 0;
};

} // namespace Os
