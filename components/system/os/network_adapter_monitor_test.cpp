#include "os/network_adapter_monitor.h"

#include "kivlib/exception.h"
#include "os/adapter_source_test_support.h"
#include "os/debug_output_test_support.h"
#include "os/log_context.h"
#include "os/lock.h"
#include "os/network_adapter_monitor_test_support.h"
#include "os/os.h"
#include "os/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Access = Os::test_support::MonitorAccess;
using Hooks = Os::test_support::MonitorHooks;

using namespace std::chrono_literals;
using Monitor = Os::NetworkAdapterMonitor;
using State = Os::NetworkAdapter::State;

// A guard against a hang, not a timing assertion.
constexpr auto kPatience = 60s;

using Os::test_support::ScriptedAdapter;

// An active Ethernet adapter with the address 198.18.0.<index>.
ScriptedAdapter Active(const std::string& name, uint32_t index)
{
    const std::vector<uint8_t> mac = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(index)};
    ScriptedAdapter adapter =
        Os::test_support::MakeScriptedAdapter(name, "Scripted " + name, Os::InterfaceType::Ethernet, mac, index,
                                              "198.18.0." + std::to_string(index), "255.255.255.0");
    adapter.entry.m_dnsServer = "198.18.0.250";
    return adapter;
}

struct Call {
    std::u16string name;
    uint32_t ip;
    State state;
    int changes;
};

// Records every Changed call; runs an optional action inside it.
class Recorder : public Monitor::Callback {
public:
    explicit Recorder(std::function<void()> action = nullptr)
        : m_action(std::move(action))
    {
    }

    void Changed(const Os::NetworkAdapter& adapter, const State& state, int changes) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(Call{adapter.GetName(), adapter.GetIp(), state, changes});
        }
        if (m_action)
            m_action();
    }

    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    Monitor* GetMonitor() const { return m_monitor.load(); }

private:
    const std::function<void()> m_action;
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// A one-shot signal between threads.
class Signal {
public:
    void Set()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_set = true;
        }
        m_changed.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

template <typename T>
bool Finishes(std::future<T>& future)
{
    return future.wait_for(kPatience) == std::future_status::ready;
}

// A wait that cannot end any more would also hang the test's exit.
template <typename T>
void RequireFinished(std::future<T>& future, const char* what)
{
    if (Finishes(future))
        return;
    std::fprintf(stderr, "%s did not finish: deadlock\n", what);
    std::abort();
}

// Debugger output lines are captured for the life of a test.
class NetworkAdapterMonitorTest : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    void SetUp() override
    {
        m_source.Add(Active("eth0", 1));
        m_source.Add(Active("eth1", 2));
        m_previousSource = Os::SetAdapterSourceForTesting(&m_source);
        m_monitor = MakeMonitor(true);
    }

    void TearDown() override
    {
        m_monitor.reset();
        Os::SetAdapterSourceForTesting(m_previousSource);
    }

    std::unique_ptr<Monitor> MakeMonitor(bool gated)
    {
        Hooks hooks;
        hooks.bindTest = [this](const Os::NetworkAdapter& adapter) { return m_source.IsBindable(adapter.GetName()); };
        hooks.gatedPolls = gated;
        return Access::Make(hooks);
    }

    void Step(int polls = 1)
    {
        for (int i = 0; i < polls; ++i)
            ASSERT_TRUE(Access::StepPoll(*m_monitor));
    }

    int MaskOf(const std::u16string& name, Monitor::Callback* callback) const
    {
        const auto entries = Access::CopyEntries(*m_monitor);
        const auto entry = entries.find(name);
        if (entry == entries.end())
            return -1;
        const auto found = entry->second.callbacks.find(callback);
        return found == entry->second.callbacks.end() ? -1 : found->second;
    }

    Os::test_support::ScriptedAdapterSource m_source;
    Os::AdapterSource* m_previousSource = nullptr;
    std::unique_ptr<Monitor> m_monitor;
};

TEST_F(NetworkAdapterMonitorTest, NullCallbackIsRefused)
{
    EXPECT_FALSE(m_monitor->Register(u"eth0", 7, nullptr));
    EXPECT_TRUE(AnyLineHas("Null callback"));
    EXPECT_TRUE(Access::CopyEntries(*m_monitor).empty());
    EXPECT_FALSE(Access::HasThread(*m_monitor));
    EXPECT_TRUE(m_monitor->Unregister(nullptr));
    EXPECT_TRUE(m_monitor->Unregister(u"eth0", 7, nullptr));
}

TEST_F(NetworkAdapterMonitorTest, RegistrationReadsTheAdapterOnce)
{
    Recorder first;
    Recorder second;
    const unsigned before = m_source.AdapterReads();
    ASSERT_TRUE(m_monitor->Register(u"eth0", 1, &first));
    const unsigned afterFirst = m_source.AdapterReads();
    EXPECT_GT(afterFirst, before);
    ASSERT_TRUE(m_monitor->Register(u"eth0", 4, &second));
    EXPECT_EQ(m_source.AdapterReads(), afterFirst);

    const auto entries = Access::CopyEntries(*m_monitor);
    ASSERT_EQ(entries.size(), 1u);
    const Access::Entry& entry = entries.at(u"eth0");
    EXPECT_TRUE(entry.enabled);
    EXPECT_TRUE(entry.bindable);
    EXPECT_EQ(entry.pending, 0u);
    EXPECT_EQ(entry.state, State::Active);
    EXPECT_EQ(entry.adapter.GetIp(), 0xC6120001u);
    EXPECT_EQ(entry.callbacks.size(), 2u);
    EXPECT_EQ(first.GetMonitor(), m_monitor.get());
    EXPECT_TRUE(Access::HasThread(*m_monitor));
}

TEST_F(NetworkAdapterMonitorTest, MasksAddUpAndComeOff)
{
    Recorder recorder;
    m_monitor->Register(u"eth0", 1, &recorder);
    m_monitor->Register(u"eth0", 4, &recorder);
    m_monitor->Register(u"eth1", 2, &recorder);
    EXPECT_EQ(MaskOf(u"eth0", &recorder), 5);

    m_monitor->Unregister(u"eth0", 1, &recorder);
    EXPECT_EQ(MaskOf(u"eth0", &recorder), 4);
    // An adapter it is not on changes nothing.
    m_monitor->Unregister(u"eth9", 0xFFFF, &recorder);
    EXPECT_EQ(MaskOf(u"eth0", &recorder), 4);

    m_monitor->Unregister(u"eth0", 0xFFFF, &recorder);
    EXPECT_EQ(Access::CopyEntries(*m_monitor).count(u"eth0"), 0u);
    // Still on eth1: the monitor keeps it, and its thread.
    EXPECT_EQ(recorder.GetMonitor(), m_monitor.get());
    EXPECT_TRUE(Access::HasThread(*m_monitor));

    m_monitor->Unregister(u"eth1", 0xFFFF, &recorder);
    EXPECT_TRUE(Access::CopyEntries(*m_monitor).empty());
    EXPECT_EQ(recorder.GetMonitor(), nullptr);
    EXPECT_FALSE(Access::HasThread(*m_monitor));
}

TEST_F(NetworkAdapterMonitorTest, UnregisterCallbackLeavesEveryAdapter)
{
    Recorder both;
    Recorder other;
    m_monitor->Register(u"eth0", 7, &both);
    m_monitor->Register(u"eth1", 7, &both);
    m_monitor->Register(u"eth1", 7, &other);

    EXPECT_TRUE(m_monitor->Unregister(&both));
    auto entries = Access::CopyEntries(*m_monitor);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.at(u"eth1").callbacks.size(), 1u);
    EXPECT_EQ(both.GetMonitor(), nullptr);
    EXPECT_EQ(other.GetMonitor(), m_monitor.get());
    EXPECT_TRUE(Access::HasThread(*m_monitor));

    m_monitor->Register(u"eth0", 7, &both);
    EXPECT_TRUE(m_monitor->Unregister(&other));
    EXPECT_TRUE(m_monitor->Unregister(&both));
    EXPECT_TRUE(Access::CopyEntries(*m_monitor).empty());
    EXPECT_FALSE(Access::HasThread(*m_monitor));
}

TEST_F(NetworkAdapterMonitorTest, DestroyedCallbackUnregisters)
{
    {
        Recorder recorder;
        m_monitor->Register(u"eth0", 7, &recorder);
        m_monitor->Register(u"eth1", 7, &recorder);
        Step();
    }
    EXPECT_TRUE(Access::CopyEntries(*m_monitor).empty());
    EXPECT_FALSE(Access::HasThread(*m_monitor));
}

TEST_F(NetworkAdapterMonitorTest, DestroyedMonitorDisownsItsCallbacks)
{
    Recorder recorder;
    m_monitor->Register(u"eth0", 7, &recorder);
    Step();
    m_monitor.reset();
    EXPECT_EQ(recorder.GetMonitor(), nullptr);
}

struct ChangeCase {
    const char* what;
    std::function<void(ScriptedAdapter&)> change;
    int changes;
    State state;
};

TEST_F(NetworkAdapterMonitorTest, ChangeIsReportedOnceAfterOneQuietPoll)
{
    const ChangeCase cases[] = {
        {"address", [](ScriptedAdapter& a) { a.entry.m_ipAddress = "198.18.1.1"; }, 1, State::Active},
        {"dns", [](ScriptedAdapter& a) { a.entry.m_dnsServer = "198.18.0.251"; }, 1, State::Active},
        {"mac", [](ScriptedAdapter& a) { a.entry.m_address[5] = 0x77; }, 1, State::Active},
        {"bindability", [](ScriptedAdapter& a) { a.bindable = false; }, 2, State::Active},
        {"state", [](ScriptedAdapter& a) { a.row.m_operStatus = Os::OperStatus::Disconnected; }, 4,
         State::Disconnected},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_source.Add(Active("eth0", 1));
        Recorder recorder;
        ASSERT_TRUE(m_monitor->Register(u"eth0", 7, &recorder));
        Step();
        m_source.Change("eth0", c.change);
        Step();
        EXPECT_TRUE(recorder.Calls().empty()) << "reported while still changing";
        EXPECT_EQ(Access::CopyEntries(*m_monitor).at(u"eth0").pending, static_cast<uint32_t>(c.changes));
        Step();
        const auto calls = recorder.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, u"eth0");
        EXPECT_EQ(calls[0].changes, c.changes);
        EXPECT_EQ(calls[0].state, c.state);
        EXPECT_EQ(Access::CopyEntries(*m_monitor).at(u"eth0").pending, 0u);
        Step();
        EXPECT_EQ(recorder.Calls().size(), 1u);
        m_monitor->Unregister(&recorder);
    }
}

TEST_F(NetworkAdapterMonitorTest, BitsGatherUntilTheAdapterSettles)
{
    Recorder recorder;
    m_monitor->Register(u"eth0", 7, &recorder);
    Step();
    m_source.Change("eth0", [](ScriptedAdapter& a) { a.entry.m_ipAddress = "198.18.1.1"; });
    Step();
    m_source.SetOperStatus("eth0", Os::OperStatus::Disconnected);
    Step();
    m_source.SetOperStatus("eth0", Os::OperStatus::Unreachable);
    Step();
    EXPECT_TRUE(recorder.Calls().empty());
    Step();
    const auto calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].changes, 5);
    // The quiet poll's state and record.
    EXPECT_EQ(calls[0].state, State::Down);
    EXPECT_EQ(calls[0].ip, 0xC6120101u);
}

TEST_F(NetworkAdapterMonitorTest, ChangeUndoneBetweenTwoPollsReportsNothing)
{
    Recorder recorder;
    m_monitor->Register(u"eth0", 7, &recorder);
    Step();
    m_source.SetOperStatus("eth0", Os::OperStatus::Disconnected);
    m_source.SetOperStatus("eth0", Os::OperStatus::Operational);
    Step(3);
    EXPECT_TRUE(recorder.Calls().empty());
}

TEST_F(NetworkAdapterMonitorTest, ChangeSeenAndUndoneIsReportedOnceSettled)
{
    Recorder recorder;
    m_monitor->Register(u"eth0", 7, &recorder);
    Step();
    m_source.SetOperStatus("eth0", Os::OperStatus::Disconnected);
    Step();
    m_source.SetOperStatus("eth0", Os::OperStatus::Operational);
    Step();
    EXPECT_TRUE(recorder.Calls().empty());
    Step();
    const auto calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].changes, 4);
    EXPECT_EQ(calls[0].state, State::Active);
}

TEST_F(NetworkAdapterMonitorTest, EachCallbackGetsOnlyTheBitsItAskedFor)
{
    Recorder record;
    Recorder state;
    Recorder all;
    m_monitor->Register(u"eth0", 1, &record);
    m_monitor->Register(u"eth0", 4, &state);
    m_monitor->Register(u"eth0", 7, &all);
    Step();
    m_source.SetOperStatus("eth0", Os::OperStatus::Disconnected);
    Step(2);
    EXPECT_TRUE(record.Calls().empty());
    ASSERT_EQ(state.Calls().size(), 1u);
    EXPECT_EQ(state.Calls()[0].changes, 4);
    ASSERT_EQ(all.Calls().size(), 1u);
    EXPECT_EQ(all.Calls()[0].changes, 4);

    m_source.Change("eth0", [](ScriptedAdapter& a) {
        a.row.m_operStatus = Os::OperStatus::Operational;
        a.entry.m_ipAddress = "198.18.1.1";
    });
    Step(2);
    ASSERT_EQ(record.Calls().size(), 1u);
    EXPECT_EQ(record.Calls()[0].changes, 1);
    ASSERT_EQ(state.Calls().size(), 2u);
    EXPECT_EQ(state.Calls()[1].changes, 4);
    ASSERT_EQ(all.Calls().size(), 2u);
    EXPECT_EQ(all.Calls()[1].changes, 5);
}

TEST_F(NetworkAdapterMonitorTest, DisabledEntryIsNeverPolledOrReported)
{
    Recorder recorder;
    ASSERT_TRUE(m_monitor->Register(u"ghost", 7, &recorder));
    EXPECT_TRUE(AnyLineHas("Failed to read adapter ghost"));
    const Access::Entry entry = Access::CopyEntries(*m_monitor).at(u"ghost");
    EXPECT_FALSE(entry.enabled);
    EXPECT_FALSE(entry.bindable);
    EXPECT_EQ(entry.state, State::Unknown);
    EXPECT_TRUE(Access::HasThread(*m_monitor));

    m_source.Add(Active("ghost", 9));
    const unsigned reads = m_source.AdapterReads();
    Step(3);
    EXPECT_EQ(m_source.AdapterReads(), reads);
    EXPECT_TRUE(recorder.Calls().empty());
}

TEST_F(NetworkAdapterMonitorTest, VanishedAdapterKeepsItsSnapshot)
{
    Recorder recorder;
    m_monitor->Register(u"eth0", 7, &recorder);
    Step();
    m_source.Change("eth0", [](ScriptedAdapter& a) { a.present = false; });
    Step(2);
    EXPECT_TRUE(recorder.Calls().empty());
    EXPECT_EQ(Access::CopyEntries(*m_monitor).at(u"eth0").adapter.GetIp(), 0xC6120001u);

    // Back as it was: nothing to report.
    m_source.Change("eth0", [](ScriptedAdapter& a) { a.present = true; });
    Step(2);
    EXPECT_TRUE(recorder.Calls().empty());

    // Back changed: compared with the kept snapshot.
    m_source.Change("eth0", [](ScriptedAdapter& a) { a.present = false; });
    Step();
    m_source.Change("eth0", [](ScriptedAdapter& a) {
        a.present = true;
        a.entry.m_ipAddress = "198.18.1.1";
    });
    Step(2);
    ASSERT_EQ(recorder.Calls().size(), 1u);
    EXPECT_EQ(recorder.Calls()[0].changes, 1);
}

TEST_F(NetworkAdapterMonitorTest, ExceptionsFromChangedAreSwallowed)
{
    const std::function<void()> throwers[] = {
        [] { throw kiv::runtime(u"callback failed"); },
        [] { throw std::runtime_error("callback failed"); },
    };
    for (const auto& thrower : throwers) {
        Recorder throwing(thrower);
        Recorder quiet;
        m_monitor->Register(u"eth0", 7, &throwing);
        m_monitor->Register(u"eth0", 7, &quiet);
        Step();
        for (const char* status : {"disconnected", "active"}) {
            SCOPED_TRACE(status);
            m_source.Change("eth0", [&](ScriptedAdapter& a) {
                a.row.m_operStatus =
                    std::strcmp(status, "active") == 0 ? Os::OperStatus::Operational : Os::OperStatus::Disconnected;
            });
            Step(2);
        }
        EXPECT_EQ(throwing.Calls().size(), 2u);
        EXPECT_EQ(quiet.Calls().size(), 2u);
        m_monitor->Unregister(&throwing);
        m_monitor->Unregister(&quiet);
        EXPECT_FALSE(Access::HasThread(*m_monitor));
    }
}

TEST_F(NetworkAdapterMonitorTest, CallbacksRunWithNoMonitorLockHeld)
{
    Signal entered;
    Signal registered;
    Recorder blocking([&] {
        entered.Set();
        registered.Wait();
    });
    Recorder late;
    m_monitor->Register(u"eth0", 7, &blocking);
    Step();
    m_source.SetOperStatus("eth0", Os::OperStatus::Disconnected);
    Step();

    auto poll = std::async(std::launch::async, [&] { return Access::StepPoll(*m_monitor); });
    ASSERT_TRUE(entered.Wait());
    // Register takes the api lock and the data lock; it completes only when
    // the delivering thread holds neither.
    auto registration = std::async(std::launch::async, [&] { return m_monitor->Register(u"eth1", 7, &late); });
    const bool completed = Finishes(registration);
    registered.Set();
    EXPECT_TRUE(completed);
    RequireFinished(poll, "the delivering poll");
    EXPECT_TRUE(poll.get());
    EXPECT_EQ(MaskOf(u"eth1", &late), 7);
}

// Two clients of one adapter whose first call is held at a gate: which of
// them comes first follows the monitor's order, so each notes its number.
class GatedClient : public Monitor::Callback {
public:
    struct Shared {
        std::mutex mutex;
        std::vector<int> calls; // the numbers of the clients called, in order
        int held = 0;           // the number of the client held at the gate
        Signal entered;
        Signal release;
        std::atomic<bool> left{false}; // the held call has returned
    };

    GatedClient(int number, Shared& shared) : m_number(number), m_shared(shared) {}

    void Changed(const Os::NetworkAdapter&, const State&, int) override
    {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(m_shared.mutex);
            m_shared.calls.push_back(m_number);
            first = m_shared.held == 0;
            if (first)
                m_shared.held = m_number;
        }
        if (!first)
            return;
        m_shared.entered.Set();
        m_shared.release.Wait();
        m_shared.left = true;
    }

private:
    const int m_number;
    Shared& m_shared;
};

// Registers two clients on eth0 and starts the poll that delivers a state
// change to them; returns once the first of them is held at the gate.
std::future<bool> HoldADelivery(Monitor& monitor, Os::test_support::ScriptedAdapterSource& source,
                                Monitor::Callback& one, Monitor::Callback& two, GatedClient::Shared& shared)
{
    EXPECT_TRUE(monitor.Register(u"eth0", 7, &one));
    EXPECT_TRUE(monitor.Register(u"eth0", 7, &two));
    EXPECT_TRUE(Access::StepPoll(monitor));
    source.SetOperStatus("eth0", Os::OperStatus::Disconnected);
    EXPECT_TRUE(Access::StepPoll(monitor));
    auto poll = std::async(std::launch::async, [&monitor] { return Access::StepPoll(monitor); });
    EXPECT_TRUE(shared.entered.Wait());
    return poll;
}

// The other client leaves and is destroyed while the first one's call is
// held: the delivery noted for it before it left must not reach it.
TEST_F(NetworkAdapterMonitorTest, AClientDestroyedDuringAnotherClientsCallIsNotCalled)
{
    GatedClient::Shared shared;
    auto one = std::make_unique<GatedClient>(1, shared);
    auto two = std::make_unique<GatedClient>(2, shared);
    auto poll = HoldADelivery(*m_monitor, m_source, *one, *two, shared);
    int held = 0;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        held = shared.held;
    }
    // The destructor unregisters.
    (held == 1 ? two : one).reset();
    shared.release.Set();
    RequireFinished(poll, "the delivering poll");
    EXPECT_TRUE(poll.get());
    std::lock_guard<std::mutex> lock(shared.mutex);
    EXPECT_EQ(shared.calls, std::vector<int>{held});
}

// Unregister of the client whose call is held returns only after that call,
// though another client keeps the adapter watched; both forms.
TEST_F(NetworkAdapterMonitorTest, UnregisterWaitsForTheCallToItsCallback)
{
    const std::function<void(Monitor&, Monitor::Callback*)> forms[] = {
        [](Monitor& monitor, Monitor::Callback* callback) { monitor.Unregister(callback); },
        [](Monitor& monitor, Monitor::Callback* callback) { monitor.Unregister(u"eth0", 7, callback); },
    };
    for (const auto& unregister : forms) {
        m_source.SetOperStatus("eth0", Os::OperStatus::Operational);
        GatedClient::Shared shared;
        GatedClient one(1, shared);
        GatedClient two(2, shared);
        auto poll = HoldADelivery(*m_monitor, m_source, one, two, shared);
        Monitor::Callback* held = nullptr;
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            held = shared.held == 1 ? &one : &two;
        }
        auto unregistration = std::async(std::launch::async, [&] {
            unregister(*m_monitor, held);
            return shared.left.load();
        });
        // Give the Unregister time to reach its wait; it must not return
        // while the call is held, whenever the gate opens.
        EXPECT_EQ(unregistration.wait_for(200ms), std::future_status::timeout);
        shared.release.Set();
        RequireFinished(unregistration, "the Unregister");
        EXPECT_TRUE(unregistration.get()) << "Unregister returned while its callback was being called";
        RequireFinished(poll, "the delivering poll");
        EXPECT_TRUE(poll.get());
        EXPECT_EQ(MaskOf(u"eth0", held), -1);
        m_monitor->Unregister(&one);
        m_monitor->Unregister(&two);
    }
}

TEST(NetworkAdapterMonitorWatchdogTest, KicksEveryPollAndAfterEveryNormalReturn)
{
    Os::test_support::ScriptedAdapterSource source;
    source.Add(Active("eth0", 1));
    Os::AdapterSource* previous = Os::SetAdapterSourceForTesting(&source);
    Os::Watchdog::Initialise();
    // The test thread holds a slot too, so the monitor's mark stays visible
    // until the test completes a cycle with its own kick.
    ASSERT_NE(Os::Watchdog::AttachThread(), nullptr);
    const uint32_t own = ~Os::Watchdog::GetFreeMask();

    Hooks hooks;
    hooks.bindTest = [](const Os::NetworkAdapter&) { return true; };
    hooks.gatedPolls = true;
    const auto owned = Access::Make(hooks);
    Monitor& monitor = *owned;

    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throwing callback" : "returning callback");
        Signal entered;
        Signal leave;
        Recorder recorder([&] {
            entered.Set();
            leave.Wait();
            if (throws)
                throw std::runtime_error("callback failed");
        });
        // Alone in the watchdog, the test's kick completes a cycle: no marks.
        Os::Watchdog::Kick();
        monitor.Register(u"eth0", 7, &recorder);
        ASSERT_TRUE(Access::StepPoll(monitor));
        const uint32_t inUse = ~Os::Watchdog::GetFreeMask();
        const uint32_t monitorBit = inUse & ~own;
        ASSERT_NE(monitorBit, 0u);
        // A poll without deliveries kicks.
        EXPECT_EQ(Os::Watchdog::GetKickedMask() & monitorBit, monitorBit);
        Os::Watchdog::Kick();
        EXPECT_EQ(Os::Watchdog::GetKickedMask(), 0u);

        source.Change("eth0", [](ScriptedAdapter& a) {
            a.row.m_operStatus = a.row.m_operStatus == Os::OperStatus::Operational ? Os::OperStatus::Disconnected
                                                                                  : Os::OperStatus::Operational;
        });
        ASSERT_TRUE(Access::StepPoll(monitor));
        auto poll = std::async(std::launch::async, [&] { return Access::StepPoll(monitor); });
        ASSERT_TRUE(entered.Wait());
        // The poll's own kick is in; clear it with the test's.
        Os::Watchdog::Kick();
        EXPECT_EQ(Os::Watchdog::GetKickedMask(), 0u);
        leave.Set();
        RequireFinished(poll, "the delivering poll");
        ASSERT_TRUE(poll.get());
        EXPECT_EQ(Os::Watchdog::GetKickedMask() & monitorBit, throws ? 0u : monitorBit);
        Os::Watchdog::Kick();
        monitor.Unregister(&recorder);
        // The thread detached when it ended.
        EXPECT_EQ(~Os::Watchdog::GetFreeMask(), own);
    }

    Os::Watchdog::DetachThread();
    Os::Watchdog::Uninitialise();
    Os::SetAdapterSourceForTesting(previous);
}

// A client shaped like the transceiver: Start registers under the client's
// lock, Stop releases that lock before it unregisters, Changed takes it.
class LockingClient : public Monitor::Callback {
public:
    explicit LockingClient(Monitor& monitor)
        : m_owner(monitor)
    {
    }
    ~LockingClient() override { m_owner.Unregister(this); }

    bool Start()
    {
        Os::Key key(m_lock);
        m_running = true;
        return m_owner.Register(u"eth0", 7, this);
    }

    void Stop()
    {
        {
            Os::Key key(m_lock);
            m_running = false;
        }
        m_owner.Unregister(u"eth0", 0xFFFF, this);
    }

    void Changed(const Os::NetworkAdapter&, const State&, int) override
    {
        m_entered.Set();
        m_proceed.Wait();
        Os::Key key(m_lock);
        ++m_changes;
    }

    Os::CriticalSection m_lock;
    Signal m_entered;
    Signal m_proceed;
    std::atomic<int> m_changes{0};

private:
    Monitor& m_owner;
    bool m_running = false;
};

TEST_F(NetworkAdapterMonitorTest, StopWhileChangedWaitsForAStartingClientCompletes)
{
    LockingClient client(*m_monitor);
    ASSERT_TRUE(client.Start());
    Step();
    m_source.SetOperStatus("eth0", Os::OperStatus::Disconnected);
    Step();

    auto poll = std::async(std::launch::async, [&] { return Access::StepPoll(*m_monitor); });
    ASSERT_TRUE(client.m_entered.Wait());

    // Stop leaves the last adapter: the monitor joins its thread, which is
    // delivering to the client.
    auto stop = std::async(std::launch::async, [&] { client.Stop(); });
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!Access::CopyEntries(*m_monitor).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(Access::CopyEntries(*m_monitor).empty());

    // A Start under way takes the client's lock, so Changed waits for it,
    // and reaches Register while it holds the lock.
    client.m_lock.Lock();
    client.m_proceed.Set();
    auto start = std::async(std::launch::async, [&] { return m_monitor->Register(u"eth0", 7, &client); });
    const bool started = Finishes(start);
    client.m_lock.Unlock();
    EXPECT_TRUE(started) << "Register waited for a join that waits for Register's caller";
    RequireFinished(start, "Register");
    RequireFinished(stop, "Stop");
    RequireFinished(poll, "the delivering poll");
    EXPECT_TRUE(poll.get());
    EXPECT_EQ(client.m_changes.load(), 1);

    // Only the new thread polls, and it reports changes.
    EXPECT_TRUE(Access::HasThread(*m_monitor));
    const unsigned reads = m_source.AdapterReads();
    Step();
    EXPECT_EQ(m_source.AdapterReads(), reads + 1);
    m_source.SetOperStatus("eth0", Os::OperStatus::Operational);
    Step(2);
    EXPECT_EQ(client.m_changes.load(), 2);
    client.Stop();
    EXPECT_FALSE(Access::HasThread(*m_monitor));
}

TEST_F(NetworkAdapterMonitorTest, RegisterRacingUnregisterWithJoin)
{
    // Paced polls, as in production: each new thread polls at once and then
    // waits, and a retired one leaves its wait at once.
    m_monitor = MakeMonitor(false);
    Recorder first;
    Recorder second;
    auto cycle = [&](const char16_t* name, Recorder* recorder, bool byName) {
        for (int i = 0; i < 100; ++i) {
            m_monitor->Register(name, 7, recorder);
            if (byName)
                m_monitor->Unregister(name, 0xFFFF, recorder);
            else
                m_monitor->Unregister(recorder);
        }
    };
    auto a = std::async(std::launch::async, cycle, u"eth0", &first, true);
    auto b = std::async(std::launch::async, cycle, u"eth1", &second, false);
    RequireFinished(a, "the first register cycle");
    RequireFinished(b, "the second register cycle");
    EXPECT_TRUE(Access::CopyEntries(*m_monitor).empty());
    EXPECT_FALSE(Access::HasThread(*m_monitor));
    EXPECT_EQ(first.GetMonitor(), nullptr);
    EXPECT_EQ(second.GetMonitor(), nullptr);

    // The monitor still starts and reports after the storm.
    m_monitor = MakeMonitor(true);
    Recorder recorder;
    m_monitor->Register(u"eth0", 7, &recorder);
    Step();
    m_source.Change("eth0", [](ScriptedAdapter& a) { a.bindable = false; });
    Step(2);
    ASSERT_EQ(recorder.Calls().size(), 1u);
    EXPECT_EQ(recorder.Calls()[0].changes, 2);
}

// The system's tables, with a gate for the monitor's thread: once armed, its
// reads of the adapter table wait there until the gate opens (or the
// patience runs out). It is armed only after the registration, since a poll
// held at the gate keeps the data lock that the registration still needs.
// The registration's own read, on the calling thread, passes.
class GatedSystemSource : public Os::AdapterSource {
public:
    bool ReadAdapters(std::vector<Os::AdapterEntry>& entries) override
    {
        if (m_armed && std::this_thread::get_id() != m_owner) {
            m_atGate.Set();
            m_open.Wait();
        }
        return Os::SystemAdapterSource().ReadAdapters(entries);
    }
    bool ReadInterfaceTable(std::vector<Os::InterfaceRow>& rows) override
    {
        return Os::SystemAdapterSource().ReadInterfaceTable(rows);
    }

    std::atomic<bool> m_armed{false};
    Signal m_atGate;
    Signal m_open;

private:
    const std::thread::id m_owner = std::this_thread::get_id();
};

// Opens the gate when it is destroyed.
struct GateOpener {
    GatedSystemSource& source;
    ~GateOpener() { source.m_open.Set(); }
};

// A host may end its process while the process-wide monitor still watches an
// adapter: the statics are destroyed, and the monitor's destructor waits for
// the poll under way and joins the thread, which detaches from the watchdog
// on its way out. The child process holds that poll at the gate until every
// static built after the monitor has been destroyed, so the rest of the poll
// and the thread's end meet whatever the monitor depends on but let go first.
// The child must end cleanly (the sanitizer builds abort on a fault).
TEST(NetworkAdapterMonitorExitTest, ProcessEndsCleanlyWithAnAdapterWatched)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Built before the monitor, so destroyed after it.
            static GatedSystemSource source;
            Os::Initialize();
            Monitor& monitor = Monitor::Get();
            // Destroyed after all that is built from here on, right before
            // the monitor.
            static GateOpener opener{source};
            Os::SetAdapterSourceForTesting(&source);
            Recorder recorder;
            monitor.Register(u"lo", 7, &recorder);
            source.m_armed = true;
            source.m_atGate.Wait();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NetworkAdapterMonitorGetTest, IsOneProcessWideMonitor)
{
    EXPECT_EQ(&Monitor::Get(), &Monitor::Get());
    EXPECT_EQ(Monitor::GetLogContext().GetFullName(), "Os.NetworkAdapterMonitor");
    EXPECT_EQ(Monitor::GetLogContext().GetMaskForTesting(), Os::Log::kEveryLevelButDetail);
}

} // namespace
