// Runs inside the test network namespace: creates a veth pair there and
// follows one end through the system's own adapter tables.

#include "os/network_adapter_monitor.h"
#include "os/network_adapter_monitor_test_support.h"
#include "os/platform.h"
#include "os/posix/private_network_test_support.h"
#include "os/posix/veth_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Access = Os::test_support::MonitorAccess;

using namespace std::chrono_literals;
using Monitor = Os::NetworkAdapterMonitor;
using State = Os::NetworkAdapter::State;

// Bounds for the real one-second polls; no timing is asserted.
constexpr auto kDeadline = 60s;

using Os::test_support::Shell;

struct Call {
    State state;
    int changes;
    uint32_t ip;
};

class Recorder : public Monitor::Callback {
public:
    void Changed(const Os::NetworkAdapter& adapter, const State& state, int changes) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(Call{state, changes, adapter.GetIp()});
        }
        m_changed.notify_all();
    }

    // True once a call matches; calls before it are passed over.
    bool WaitFor(const std::function<bool(const Call&)>& wanted)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] {
            while (m_seen < m_calls.size()) {
                if (wanted(m_calls[m_seen++]))
                    return true;
            }
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    size_t m_seen = 0;
};

class NetworkAdapterMonitorNetTest : public ::testing::Test {
protected:
    // The test's links live in a network of their own, out of the way of
    // the other socket tests that share the test namespace.
    static void SetUpTestSuite()
    {
        std::string failure;
        s_private = Os::test_support::EnterPrivateNetwork(failure) && Shell("ip link set lo up");
    }

    void SetUp() override
    {
        if (!s_private)
            GTEST_SKIP() << "no private network here";
        if (!m_link.Create())
            GTEST_SKIP() << "no right to create a veth pair here";
        ASSERT_TRUE(m_link.Configure("198.18.0.1/24", "198.18.0.2/24"));
        ASSERT_TRUE(WaitForState(State::Active));
    }

    static bool WaitForState(State state) { return Os::test_support::WaitForAdapterState(u"lmv0", state, kDeadline); }

    Os::test_support::VethPair m_link{"lmv0", "lmv1"};
    static bool s_private;
};

bool NetworkAdapterMonitorNetTest::s_private = false;

TEST_F(NetworkAdapterMonitorNetTest, ReportsThePeerGoingDownAndUp)
{
    const Os::NetworkAdapter adapter(u"lmv0");
    ASSERT_EQ(adapter.GetName(), u"lmv0");
    EXPECT_EQ(adapter.GetIp(), 0xC6120001u);
    EXPECT_EQ(adapter.GetType(), Os::NetworkAdapter::Type::Ethernet);
    EXPECT_TRUE(Monitor::IsBindable(adapter));

    Monitor& monitor = Monitor::Get();
    Recorder recorder;
    ASSERT_TRUE(monitor.Register(u"lmv0", 7, &recorder));
    const Access::Entry entry = Access::CopyEntries(monitor).at(u"lmv0");
    EXPECT_TRUE(entry.enabled);
    EXPECT_TRUE(entry.bindable);
    EXPECT_EQ(entry.state, State::Active);

    ASSERT_TRUE(Shell("ip link set lmv1 down"));
    EXPECT_TRUE(recorder.WaitFor([](const Call& call) {
        return call.state == State::Disconnected && (call.changes & 4) != 0;
    }));

    ASSERT_TRUE(Shell("ip link set lmv1 up"));
    EXPECT_TRUE(recorder.WaitFor([](const Call& call) {
        return call.state == State::Active && (call.changes & 4) != 0;
    }));

    monitor.Unregister(&recorder);
    EXPECT_FALSE(Access::HasThread(monitor));
}

// The adapter stays readable without its address, so both the loss and the
// return are reported: the record (bit 1) and the bindability (bit 2) change.
TEST_F(NetworkAdapterMonitorNetTest, ReportsTheAddressGoingAndComingBack)
{
    Monitor& monitor = Monitor::Get();
    Recorder recorder;
    ASSERT_TRUE(monitor.Register(u"lmv0", 7, &recorder));

    ASSERT_TRUE(Shell("ip addr flush dev lmv0"));
    EXPECT_TRUE(recorder.WaitFor([](const Call& call) { return call.ip == 0 && (call.changes & 3) == 3; }));
    EXPECT_FALSE(Access::CopyEntries(monitor).at(u"lmv0").bindable);
    // Nothing can be bound to it, so no protocol is offered it.
    for (const Os::NetworkAdapter& listed : Os::Platform().GetAdapterList(Os::Platform::Protocol::ArtNet))
        EXPECT_NE(listed.GetName(), u"lmv0");

    ASSERT_TRUE(Shell("ip addr add 198.18.0.1/24 dev lmv0"));
    EXPECT_TRUE(
        recorder.WaitFor([](const Call& call) { return call.ip == 0xC6120001u && (call.changes & 3) == 3; }));
    EXPECT_TRUE(Access::CopyEntries(monitor).at(u"lmv0").bindable);

    monitor.Unregister(&recorder);
}

// One adapter record whose address the bind test is given.
class OneAdapterSource : public Os::AdapterSource {
public:
    explicit OneAdapterSource(const char* ip)
        : m_ip(ip)
    {
    }

    bool ReadAdapters(std::vector<Os::AdapterEntry>& entries) override
    {
        Os::AdapterEntry entry;
        entry.m_name = "scripted";
        entry.m_type = Os::InterfaceType::Ethernet;
        entry.m_addressLength = 6;
        entry.m_ipAddress = m_ip;
        entry.m_ipMask = "255.255.255.0";
        entries.push_back(entry);
        return true;
    }

    bool ReadInterfaceTable(std::vector<Os::InterfaceRow>&) override { return true; }

private:
    const std::string m_ip;
};

TEST(NetworkAdapterMonitorBindTest, BindsOnlyToAnOwnAddress)
{
    const struct {
        const char* ip;
        bool bindable;
    } cases[] = {
        {"127.0.0.1", true},
        // Not an address of this machine.
        {"198.51.100.7", false},
        // Would bind the wildcard address.
        {"0.0.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        OneAdapterSource source(c.ip);
        Os::AdapterSource* previous = Os::SetAdapterSourceForTesting(&source);
        const Os::NetworkAdapter adapter(u"scripted");
        Os::SetAdapterSourceForTesting(previous);
        ASSERT_EQ(adapter.GetName(), u"scripted");
        EXPECT_EQ(Monitor::IsBindable(adapter), c.bindable);
    }
    EXPECT_FALSE(Monitor::IsBindable(Os::NetworkAdapter()));
}

} // namespace
