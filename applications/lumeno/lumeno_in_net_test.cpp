// The input store on real sockets, with the loopback adapter "lo" as the
// Art-Net adapter: consoles on 127.0.0.2 and 127.0.0.3 send frames to the
// store's 0.0.0.0:6447 from sockets bound to their own address on 6447, and
// hear the commands sent back to them there. Every test needs port 6447, so
// the test program moves into a network namespace of its own.

#include "lumeno_in.h"

#include "artnet/adapter.h"
#include "artnet/message.h"
#include "artnet/peer_test_support.h"
#include "net/socket.h"
#include "os/debug_output_test_support.h"
#include "os/posix/private_network_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ArtNet::test_support::HasNothingWaiting;
using ArtNet::test_support::OpenPeer;
using ArtNet::test_support::ReceiveOn;
using Net::Address;
using Net::Socket;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kPort = LumenoIn::kPort;
constexpr uint32_t kLoopback = 0x7F000001; // 127.0.0.1
constexpr uint32_t kConsoleA = 0x7F000002; // 127.0.0.2
constexpr uint32_t kConsoleB = 0x7F000003; // 127.0.0.3
constexpr unsigned kStartValue = 5;        // GetDMXBuffer reports fresh frames only
// Only a fault makes a wait last this long.
constexpr unsigned kPatientMs = 60000;

// A Sequence 0 frame for SubUni 0x4C (index 76) whose channels all hold fill.
Bytes Frame(uint8_t fill)
{
    Bytes frame = {'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
                   0x00, 0x50,                           // OpCode 0x5000
                   0x00, 0x0E,                           // ProtVer 14
                   0x00,                                 // Sequence 0: always stored
                   0x00,                                 // Physical
                   0x4C,                                 // SubUni: sub-net 4, universe 12
                   0x00,                                 // Net
                   0x02, 0x00};                          // Length 512
    frame.resize(18 + 512, fill);
    return frame;
}
constexpr int kFrameIndex = 0x4C;

// Frame(fill) addressed to the universe of that index (its SubUni byte).
Bytes FrameFor(uint8_t index, uint8_t fill)
{
    Bytes frame = Frame(fill);
    frame[14] = index;
    return frame;
}

Bytes Payload(size_t size)
{
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i)
        payload[i] = uint8_t(i * 7 + 3);
    return payload;
}

// The debugger output is kept quiet for the life of a test.
class LumenoInNetTest : public ::testing::Test, private Os::test_support::QuietDebugOutput {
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
        OpenPeer(m_consoleA, kConsoleA, kPort);
        OpenPeer(m_consoleB, kConsoleB, kPort);
        m_in = std::make_unique<LumenoIn>(nullptr, kStartValue);
        ASSERT_TRUE(m_in->Start());
    }

    void TearDown() override
    {
        m_in.reset();
        ArtNet::Adapter::Set(u"");
    }

    static void SendToStore(Socket& from, const Bytes& packet)
    {
        ASSERT_EQ(from.SendTo(packet.data(), unsigned(packet.size()), Address(kLoopback, kPort), kPatientMs),
                  int(packet.size()));
    }

    // Sends a frame from the console and waits until the store reports it;
    // the row then handed out.
    Bytes StoreFrameFrom(Socket& console, uint8_t fill)
    {
        SendToStore(console, Frame(fill));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatientMs);
        unsigned char* data = nullptr;
        while (m_in->GetDMXBuffer(kFrameIndex, &data) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the frame was never stored";
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Bytes(data, data + LumenoIn::kChannels);
    }

    // Waits until GetDMXBuffer has reported every universe of indexes fresh
    // once; false when one never was.
    bool WaitUntilFresh(const std::vector<int>& indexes)
    {
        std::vector<bool> seen(indexes.size(), false);
        size_t left = indexes.size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatientMs);
        while (left != 0) {
            for (size_t i = 0; i < indexes.size(); ++i) {
                unsigned char* data = nullptr;
                if (!seen[i] && m_in->GetDMXBuffer(indexes[i], &data) == 1) {
                    seen[i] = true;
                    --left;
                }
            }
            if (left != 0 && std::chrono::steady_clock::now() > deadline)
                return false;
        }
        return true;
    }

    static std::string s_failure;
    Socket m_consoleA;
    Socket m_consoleB;
    std::unique_ptr<LumenoIn> m_in;
};

std::string LumenoInNetTest::s_failure;

TEST_F(LumenoInNetTest, CommandsGoToTheSenderOfTheLastStoredFrame)
{
    const Bytes bytes = {0xF0, 0x7F, 0xF7};
    EXPECT_FALSE(m_in->SendCommand(bytes.data(), 3));
    EXPECT_TRUE(HasNothingWaiting(m_consoleA));

    EXPECT_EQ(StoreFrameFrom(m_consoleA, 0x3C), Bytes(LumenoIn::kChannels, 0x3C));
    ASSERT_TRUE(m_in->SendCommand(bytes.data(), 3));
    Address from;
    const Bytes packet = ReceiveOn(m_consoleA, &from);
    EXPECT_EQ(from.GetIp(), kLoopback);
    EXPECT_EQ(from.GetPort(), kPort);
    EXPECT_EQ(packet, (Bytes{'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
                             0x00, 0x24,                           // OpCode 0x2400, little-endian
                             0x00, 0x0E,                           // ProtVer 14, big-endian
                             0x00, 0x00,                           // EstaMan
                             0x00, 0x03,                           // Length 3, big-endian
                             0xF0, 0x7F, 0xF7}));                  // the bytes as given
    EXPECT_TRUE(HasNothingWaiting(m_consoleB));

    EXPECT_EQ(StoreFrameFrom(m_consoleB, 0x4D), Bytes(LumenoIn::kChannels, 0x4D));
    ASSERT_TRUE(m_in->SendCommand(bytes.data(), 3));
    EXPECT_EQ(ReceiveOn(m_consoleB).size(), 19u);
    EXPECT_TRUE(HasNothingWaiting(m_consoleA));
}

TEST_F(LumenoInNetTest, CommandLengthsUpToTheDataAreaAreSent)
{
    StoreFrameFrom(m_consoleA, 0x01);
    struct Case {
        int length;
        size_t packetSize;
        uint16_t lengthField;
    };
    const Bytes payload = Payload(1457);
    for (const Case& c : {Case{0, 16, 0}, Case{1456, 1472, 1456}, Case{65536 + 3, 19, 3}}) {
        ASSERT_TRUE(m_in->SendCommand(payload.data(), c.length)) << c.length;
        const Bytes packet = ReceiveOn(m_consoleA);
        ASSERT_EQ(packet.size(), c.packetSize) << c.length;
        EXPECT_EQ(packet[14] << 8 | packet[15], c.lengthField) << c.length;
        EXPECT_EQ(Bytes(packet.begin() + 16, packet.end()), Bytes(payload.begin(), payload.begin() + c.lengthField))
            << c.length;
    }
    for (int refused : {1457, 65535, -1}) {
        EXPECT_FALSE(m_in->SendCommand(payload.data(), refused)) << refused;
        EXPECT_TRUE(HasNothingWaiting(m_consoleA)) << refused;
    }
}

TEST_F(LumenoInNetTest, PollsReachTheNodeAndCarryTheStartValue)
{
    const Bytes poll = {'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
                        0x00, 0x20,                           // OpCode 0x2000
                        0x00, 0x0E,                           // ProtVer 14
                        0x01,                                 // TalkToMe: unicast
                        0x00};                                // Priority
    SendToStore(m_consoleA, poll);
    const Bytes reply = ReceiveOn(m_consoleA);
    ASSERT_EQ(reply.size(), 239u);
    EXPECT_EQ(reply[9], 0x21);                                          // OpCode 0x2100
    EXPECT_EQ(Bytes(reply.begin() + 20, reply.begin() + 22), (Bytes{0x00, 0x05})); // Oem
    // A poll stores nothing and names no console.
    EXPECT_EQ(m_in->GetConsoleAddressForTesting(), 0u);
}

// An empty or over-long datagram is used up like any other: the frame behind
// it is taken at once. A listener that idled 25 ms after each of the 80 would
// need two seconds at least; the bound leaves room for a loaded machine.
TEST_F(LumenoInNetTest, GoodFramesBetweenEmptyAndOverLongDatagramsAllArrive)
{
    constexpr int kPairs = 80;
    const Bytes overLong = Payload(ArtNet::Message::kBufferSize + 1);
    std::vector<int> indexes;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPairs; ++i) {
        if (i < kPairs / 2) {
            ASSERT_EQ(m_consoleA.SendTo(nullptr, 0, Address(kLoopback, kPort), kPatientMs), 0);
        } else {
            SendToStore(m_consoleA, overLong);
        }
        SendToStore(m_consoleA, FrameFor(uint8_t(i), uint8_t(i + 1)));
        indexes.push_back(i);
    }
    ASSERT_TRUE(WaitUntilFresh(indexes));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1500);
    for (int i = 0; i < kPairs; ++i) {
        unsigned char* data = nullptr;
        m_in->GetDMXBuffer(i, &data);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(Bytes(data, data + LumenoIn::kChannels), Bytes(LumenoIn::kChannels, uint8_t(i + 1))) << i;
    }
}

// 10 to 14 bytes lack the SubUni byte (universe 0 by the zeroed buffer), 15
// to 17 the Net or Length bytes: none may touch a universe. A whole frame
// sent after them shows that they were all taken.
TEST_F(LumenoInNetTest, TruncatedArtDmxLeavesEveryUniverseAsItWas)
{
    constexpr uint8_t kMarker = 200;
    SendToStore(m_consoleA, FrameFor(0, 0x22));
    SendToStore(m_consoleA, FrameFor(kFrameIndex, 0x11));
    ASSERT_TRUE(WaitUntilFresh({0, kFrameIndex}));

    const Bytes frame = FrameFor(kFrameIndex, 0x33);
    for (size_t size = 10; size <= 17; ++size)
        SendToStore(m_consoleA, Bytes(frame.begin(), frame.begin() + long(size)));
    SendToStore(m_consoleA, FrameFor(kMarker, 0x44));
    ASSERT_TRUE(WaitUntilFresh({kMarker}));

    for (int index = 0; index < int(LumenoIn::kUniverses); ++index) {
        unsigned char* data = nullptr;
        EXPECT_EQ(m_in->GetDMXBuffer(index, &data), 0) << index;
    }
    unsigned char* data = nullptr;
    m_in->GetDMXBuffer(0, &data);
    EXPECT_EQ(Bytes(data, data + LumenoIn::kChannels), Bytes(LumenoIn::kChannels, 0x22));
    m_in->GetDMXBuffer(kFrameIndex, &data);
    EXPECT_EQ(Bytes(data, data + LumenoIn::kChannels), Bytes(LumenoIn::kChannels, 0x11));
}

TEST_F(LumenoInNetTest, AfterStopTheStoreStillServesItsData)
{
    EXPECT_EQ(StoreFrameFrom(m_consoleA, 0x78), Bytes(LumenoIn::kChannels, 0x78));
    m_in->Stop();
    unsigned char* data = nullptr;
    EXPECT_EQ(m_in->GetDMXBuffer(kFrameIndex, &data), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0x78);
    const Bytes bytes = {0xF0, 0xF7};
    EXPECT_FALSE(m_in->SendCommand(bytes.data(), 2));
    EXPECT_TRUE(HasNothingWaiting(m_consoleA));
}

} // namespace
