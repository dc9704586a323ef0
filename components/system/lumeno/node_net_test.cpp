// The node on real sockets, with the loopback adapter "lo" (127.0.0.1/8,
// directed broadcast 127.255.255.255) as the Art-Net adapter. The node binds
// 0.0.0.0:6447; the poller binds 127.0.0.2:6447 beside it, and a listener
// bound to 127.255.255.255:6447 hears what is broadcast. Every test needs
// port 6447, so the test program moves into a network namespace of its own
// and tests running beside it cannot disturb it.

#include "lumeno/node.h"

#include "artnet/adapter.h"
#include "artnet/message.h"
#include "artnet/peer_test_support.h"
#include "net/socket.h"
#include "os/debug_output_test_support.h"
#include "os/posix/private_network_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ArtNet::test_support::HasNothingWaiting;
using ArtNet::test_support::OpenPeer;
using ArtNet::test_support::ReceiveOn;
using Net::Address;
using Net::Socket;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kPort = LumenoNet::Node::kPort;
constexpr uint32_t kLoopback = 0x7F000001;          // 127.0.0.1
constexpr uint32_t kPoller = 0x7F000002;            // 127.0.0.2
constexpr uint32_t kLoopbackBroadcast = 0x7FFFFFFF; // 127.255.255.255
// Only a fault makes a receive wait this long.
constexpr unsigned kPatientMs = 60000;

// A poll; the datagram ends after TalkToMe unless size says otherwise.
Bytes Poll(uint8_t talkToMe, size_t size = 14)
{
    Bytes poll = {'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
                  0x00, 0x20,                           // OpCode 0x2000, little-endian
                  0x00, 0x0E,                           // ProtVer 14
                  talkToMe,                             // TalkToMe
                  0x00};                                // Priority
    poll.resize(size);
    return poll;
}

uint16_t LittleEndian(const Bytes& bytes, size_t offset)
{
    return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

// The debugger output is kept quiet for the life of a test.
class NodeNetTest : public ::testing::Test, private Os::test_support::QuietDebugOutput {
protected:
    static void SetUpTestSuite()
    {
        Os::test_support::EnterPrivateNetwork(s_failure);
    }

    void SetUp() override
    {
        if (!s_failure.empty())
            GTEST_SKIP() << s_failure;
        ArtNet::Adapter::Set(u"lo");
        OpenPeer(m_poller, kPoller, kPort);
        OpenPeer(m_broadcast, kLoopbackBroadcast, kPort);
    }

    void TearDown() override
    {
        m_node.reset();
        ArtNet::Adapter::Set(u"");
    }

    void StartNode(unsigned oemCode)
    {
        m_node = std::make_unique<LumenoNet::Node>(nullptr, oemCode);
        ASSERT_TRUE(m_node->Start());
    }

    void SendToNode(const Bytes& packet)
    {
        ASSERT_EQ(m_poller.SendTo(packet.data(), unsigned(packet.size()), Address(kLoopback, kPort), kPatientMs),
                  int(packet.size()));
    }

    // The reply arrives on `on` and nowhere else.
    Bytes ExpectOneReplyOn(Socket& on, Socket& elsewhere)
    {
        Address from;
        const Bytes reply = ReceiveOn(on, &from);
        EXPECT_EQ(from.GetIp(), kLoopback);
        EXPECT_EQ(from.GetPort(), kPort);
        EXPECT_TRUE(HasNothingWaiting(on));
        EXPECT_TRUE(HasNothingWaiting(elsewhere));
        return reply;
    }

    static std::string s_failure;
    Socket m_poller;
    Socket m_broadcast;
    std::unique_ptr<LumenoNet::Node> m_node;
};

std::string NodeNetTest::s_failure;

TEST_F(NodeNetTest, UnicastPollIsAnsweredToThePollerAlone)
{
    StartNode(11);
    SendToNode(Poll(0x01));
    const Bytes reply = ExpectOneReplyOn(m_poller, m_broadcast);
    ASSERT_EQ(reply.size(), 239u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data())), "Art-Net");
    EXPECT_EQ(LittleEndian(reply, 8), 0x2100);  // OpCode
    EXPECT_EQ(Bytes(reply.begin() + 10, reply.begin() + 14), (Bytes{127, 0, 0, 1})); // IpAddress
    EXPECT_EQ(LittleEndian(reply, 14), 0x1936); // Port, not the 6447 it came from
    EXPECT_EQ(reply[23], 0xD0);                 // Status1
    EXPECT_EQ(reply[200], 0x00);                // Style
}

TEST_F(NodeNetTest, OtherPollsAreAnsweredToTheDirectedBroadcastAddress)
{
    struct Case {
        const char* name;
        Bytes poll;
    };
    const Case cases[] = {
        {"TalkToMe 0x00", Poll(0x00)},
        {"TalkToMe 0x02", Poll(0x02)},
        {"no TalkToMe byte at all", Poll(0x01, 12)},
    };
    StartNode(11);
    for (const Case& c : cases) {
        SendToNode(c.poll);
        const Bytes reply = ExpectOneReplyOn(m_broadcast, m_poller);
        ASSERT_EQ(reply.size(), 239u) << c.name;
        EXPECT_EQ(LittleEndian(reply, 8), 0x2100) << c.name;
    }
}

TEST_F(NodeNetTest, AnyPollIsAnsweredWhateverItsVersionOrId)
{
    StartNode(11);
    Bytes poll = Poll(0x01);
    poll[7] = '!';  // ID "Art-Net!"
    poll[10] = 0x00; // ProtVer 0
    poll[11] = 0x00;
    SendToNode(poll);
    EXPECT_EQ(ExpectOneReplyOn(m_poller, m_broadcast).size(), 239u);
}

TEST_F(NodeNetTest, RepliesCarryTheLowBitsOfTheStartValueAsOem)
{
    struct Case {
        unsigned startValue;
        Bytes oem;
    };
    for (const Case& c : {Case{11, {0x00, 0x0B}}, Case{0x12345, {0x23, 0x45}}, Case{0, {0x00, 0x00}}}) {
        StartNode(c.startValue);
        SendToNode(Poll(0x01));
        const Bytes reply = ExpectOneReplyOn(m_poller, m_broadcast);
        ASSERT_EQ(reply.size(), 239u);
        EXPECT_EQ(Bytes(reply.begin() + 20, reply.begin() + 22), c.oem) << c.startValue; // Oem, big-endian
        EXPECT_EQ(reply[200], 0x00) << c.startValue;                                      // Style
        EXPECT_EQ(LittleEndian(reply, 14), 0x1936) << c.startValue;                        // Port
        m_node.reset();
    }
}

TEST_F(NodeNetTest, OnlyPollsAreAnswered)
{
    StartNode(11);
    Bytes command = Poll(0x01);
    command[9] = 0x24; // ArtCommand
    Bytes other = Poll(0x01);
    other[9] = 0x99;   // 0x9900
    Bytes reply = Poll(0x01);
    reply[9] = 0x21;   // a poll reply from another node
    SendToNode(command);
    SendToNode(other);
    SendToNode(reply);
    // The node takes datagrams in order: an answer to any of the three would
    // come before this poll's.
    SendToNode(Poll(0x01));
    const Bytes answer = ExpectOneReplyOn(m_poller, m_broadcast);
    ASSERT_EQ(answer.size(), 239u);
    EXPECT_EQ(LittleEndian(answer, 8), 0x2100);
}

} // namespace
