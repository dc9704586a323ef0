// The system's adapter and interface tables, read from Linux. The test
// process moves into a network namespace of its own (with its own view of
// /sys) and builds a veth pair there, so it sees only its own links, and so
// do tests that run beside it.

#include "os/adapter_list.h"
#include "os/platform.h"
#include "os/network_adapter.h"
#include "os/patience.h"
#include "os/posix/private_network_test_support.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Os::NetworkAdapter;
using State = NetworkAdapter::State;

const char* const kEnd = "lmnadp0";  // ours, with the address
const char* const kPeer = "lmnadp1"; // the far end, without one
const char16_t* const kEndName = u"lmnadp0";
constexpr uint32_t kEndIp = 0xC6122D01;    // 198.18.45.1
constexpr uint32_t kGatewayIp = 0xC6122D02; // 198.18.45.2, on no device

std::string Narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}

// Runs the ip tool with these arguments; its exit code, or -1.
int Ip(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "ip");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SysLine(const std::string& link, const char* attribute)
{
    std::ifstream file("/sys/class/net/" + link + "/" + attribute);
    std::string line;
    std::getline(file, line);
    return line;
}

uint64_t SysNumber(const std::string& link, const char* attribute)
{
    const std::string line = SysLine(link, attribute);
    return line.empty() ? 0 : std::stoull(line);
}

// Waits for a condition that the kernel makes true soon (link state changes
// are carried out a little later); false when it never comes.
bool WaitFor(const std::function<bool()>& condition)
{
    return Os::WaitWithPatience(std::chrono::seconds(60), condition);
}

std::vector<std::string> Names(const std::vector<NetworkAdapter>& list)
{
    std::vector<std::string> names;
    for (const NetworkAdapter& adapter : list)
        names.push_back(Narrow(adapter.GetName()));
    return names;
}

State StateOfEnd()
{
    return NetworkAdapter(kEndName).GetState();
}

class NetworkAdapterNetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_setUp = Isolate() && BuildLinks(); }
    static void TearDownTestSuite()
    {
        // The links go with the namespace anyway when the process ends.
        Ip({"link", "del", kEnd});
    }

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "no network namespace here: " << s_failure;
        ASSERT_TRUE(s_setUp) << s_failure;
    }

private:
    static bool Fail(const std::string& what)
    {
        s_failure = what + ": " + std::strerror(errno);
        return false;
    }

    static bool Isolate() { return Os::test_support::EnterPrivateNetwork(s_failure); }

    static bool BuildLinks()
    {
        const std::vector<std::vector<std::string>> commands = {
            {"link", "set", "lo", "up"},
            {"link", "add", kEnd, "type", "veth", "peer", "name", kPeer},
            {"addr", "add", "198.18.45.1/24", "dev", kEnd},
            {"link", "set", kEnd, "up"},
            {"link", "set", kPeer, "up"},
            {"route", "add", "default", "via", "198.18.45.2", "dev", kEnd},
        };
        for (const auto& command : commands) {
            if (Ip(command) != 0) {
                s_failure = "ip";
                for (const std::string& argument : command)
                    s_failure += " " + argument;
                return false;
            }
        }
        return true;
    }

    static bool s_setUp;
    static std::string s_failure;
};

bool NetworkAdapterNetTest::s_setUp = false;
std::string NetworkAdapterNetTest::s_failure;

TEST_F(NetworkAdapterNetTest, TheVethEndAppearsWithItsConfiguration)
{
    const NetworkAdapter end(kEndName);
    ASSERT_EQ(Narrow(end.GetName()), kEnd);
    EXPECT_EQ(end.GetIp(), kEndIp);
    EXPECT_EQ(end.GetNetmask(), 0xFFFFFF00u);
    EXPECT_EQ(end.GetGateway(), kGatewayIp);
    EXPECT_EQ(NetworkAdapter::MacToString(end.GetMac()), SysLine(kEnd, "address"));
    EXPECT_EQ(end.GetType(), NetworkAdapter::Type::Ethernet);
    EXPECT_EQ(end.GetOrigin(), NetworkAdapter::Origin::Static);
    // A veth end sits on no device, so it has no driver to name.
    EXPECT_EQ(Narrow(end.GetDescription()), kEnd);
    EXPECT_EQ(end.GetInfo().m_index, ::if_nametoindex(kEnd));

    Os::InterfaceRow row;
    ASSERT_TRUE(Os::FindInterfaceRow(end.GetInfo(), row));
    EXPECT_EQ(row.m_index, ::if_nametoindex(kEnd));
    EXPECT_EQ(row.m_type, Os::InterfaceType::Ethernet);
    EXPECT_EQ(row.m_physicalAddressLength, 6u);

    // The peer has no IPv4 address: an adapter all the same, with address
    // and mask 0, which the adapter list leaves out.
    const NetworkAdapter peer(u"lmnadp1");
    ASSERT_EQ(Narrow(peer.GetName()), "lmnadp1");
    EXPECT_EQ(peer.GetIp(), 0u);
    EXPECT_EQ(peer.GetNetmask(), 0u);
    EXPECT_EQ(peer.GetType(), NetworkAdapter::Type::Ethernet);
    EXPECT_EQ(NetworkAdapter::MacToString(peer.GetMac()), SysLine("lmnadp1", "address"));
}

TEST_F(NetworkAdapterNetTest, ThereIsExactlyOneLoAndItIsTheSyntheticLoopback)
{
    const std::vector<std::u16string> names = Os::GetAdapterNames();
    ASSERT_FALSE(names.empty());
    unsigned los = 0;
    for (const std::u16string& name : names)
        los += name == u"lo";
    EXPECT_EQ(los, 1u);
    EXPECT_TRUE(names.back() == u"lo");

    const NetworkAdapter lo(u"lo");
    EXPECT_EQ(Narrow(lo.GetDescription()), "Internal Loopback Interface");
    Os::InterfaceRow row;
    ASSERT_TRUE(Os::FindInterfaceRow(lo.GetInfo(), row));
    EXPECT_EQ(row.m_index, ::if_nametoindex("lo"));
    EXPECT_EQ(row.m_type, Os::InterfaceType::SoftwareLoopback);
    EXPECT_EQ(lo.GetState(), State::Unknown);
    EXPECT_EQ(lo.GetStatistics().m_bytesReceived, 0u);
}

TEST_F(NetworkAdapterNetTest, ThePeerGoingDownDisconnectsOurEnd)
{
    ASSERT_TRUE(WaitFor([] { return StateOfEnd() == State::Active; }));
    EXPECT_EQ(Names(Os::Platform().GetAdapterList(Os::AdapterProtocol::ArtNet)), std::vector<std::string>{kEnd});

    ASSERT_EQ(Ip({"link", "set", kPeer, "down"}), 0);
    EXPECT_TRUE(WaitFor([] { return StateOfEnd() == State::Disconnected; }))
        << SysLine(kEnd, "operstate") << " " << NetworkAdapter::StateToString(StateOfEnd());
    EXPECT_EQ(NetworkAdapter(kEndName).GetStatistics().m_linkSpeed, 0u);
    EXPECT_EQ(Names(Os::Platform().GetAdapterList(Os::AdapterProtocol::ArtNet)), std::vector<std::string>{"lo"});

    ASSERT_EQ(Ip({"link", "set", kPeer, "up"}), 0);
    EXPECT_TRUE(WaitFor([] { return StateOfEnd() == State::Active; }))
        << SysLine(kEnd, "operstate") << " " << NetworkAdapter::StateToString(StateOfEnd());
}

TEST_F(NetworkAdapterNetTest, StatisticsAreTheLinksCounters)
{
    ASSERT_TRUE(WaitFor([] { return StateOfEnd() == State::Active; }));
    const NetworkAdapter end(kEndName);
    // The link keeps talking on its own (neighbour discovery), so the
    // counters lie between two readings of the kernel's.
    const uint64_t sentBefore = SysNumber(kEnd, "statistics/tx_bytes");
    const uint64_t packetsBefore = SysNumber(kEnd, "statistics/tx_packets");
    const NetworkAdapter::Statistics s = end.GetStatistics();
    const uint64_t sentAfter = SysNumber(kEnd, "statistics/tx_bytes");
    const uint64_t packetsAfter = SysNumber(kEnd, "statistics/tx_packets");
    EXPECT_GE(s.m_bytesSent, sentBefore);
    EXPECT_LE(s.m_bytesSent, sentAfter);
    EXPECT_GE(s.m_unicastPacketsSent, packetsBefore);
    EXPECT_LE(s.m_unicastPacketsSent, packetsAfter);
    EXPECT_EQ(s.m_sendErrors, SysNumber(kEnd, "statistics/tx_errors"));
    EXPECT_EQ(s.m_receiveErrors, SysNumber(kEnd, "statistics/rx_errors"));
    // Megabits per second in /sys; bits per second, at most 32 bits, here.
    const uint64_t bits = SysNumber(kEnd, "speed") * 1000000ull;
    EXPECT_EQ(s.m_linkSpeed, bits > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bits));
}

TEST(NetworkAdapterLinux, OperationalStatusOfLinuxStates)
{
    namespace Status = Os::OperStatus;
    const struct {
        const char* operstate;
        int carrier;
        uint32_t status;
    } cases[] = {
        {"up", 1, Status::Operational},
        {"up", -1, Status::Operational},
        {"lowerlayerdown", 0, Status::Disconnected},
        {"down", -1, Status::NonOperational},
        {"down", 0, Status::NonOperational},
        {"notpresent", -1, Status::NonOperational},
        {"dormant", 1, Status::Connecting},
        {"testing", 1, Status::Connecting},
        {"unknown", 1, Status::Operational},
        {"unknown", 0, Status::Disconnected},
        {"unknown", -1, Status::NonOperational},
        {"", 1, Status::Operational},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operstate) + "/" + std::to_string(c.carrier));
        EXPECT_EQ(Os::OperStatusFromLinux(c.operstate, c.carrier), c.status);
    }
}

} // namespace
