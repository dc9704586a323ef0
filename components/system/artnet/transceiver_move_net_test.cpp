// The transceiver on a veth end whose address moves to another network while
// it runs: its broadcasts must follow the adapter. The links live in a
// network of the test program's own.

#include "artnet/transceiver.h"

#include "artnet/adapter.h"
#include "artnet/message.h"
#include "artnet/peer_test_support.h"
#include "net/socket.h"
#include "os/debug_output_test_support.h"
#include "os/posix/private_network_test_support.h"
#include "os/posix/veth_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ArtNet::test_support::OpenPeer;
using ArtNet::test_support::ReceiveOn;
using State = Os::NetworkAdapter::State;

// The transceiver's own port; the peer shares it.
constexpr uint16_t kPort = ArtNet::Transceiver::kDefaultPort;
constexpr uint32_t kNewIp = 0xC6120501;        // 198.18.5.1
constexpr uint32_t kNewBroadcast = 0xC61205FF; // 198.18.5.255
constexpr int kBroadcasts = 16;
// Bounds for the monitor's one-second polls; no timing is asserted.
constexpr auto kDeadline = std::chrono::seconds(60);

using Os::test_support::Shell;

// Keeps the address of the last record the monitor delivered.
class MovingTransceiver : public ArtNet::Transceiver {
public:
    ~MovingTransceiver() override { Stop(); }

    void Process(const ArtNet::Message&, const uint32_t&) override {}

    void Changed(const Os::NetworkAdapter& adapter, const State& state, int changes) override
    {
        Transceiver::Changed(adapter, state, changes);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastIp = adapter.GetIp();
        }
        m_changed.notify_all();
    }

    bool WaitForIp(uint32_t ip)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_lastIp == ip; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint32_t m_lastIp = 0;
};

class TransceiverMoveNetTest : public ::testing::Test, private Os::test_support::QuietDebugOutput {
protected:
    static void SetUpTestSuite()
    {
        std::string failure;
        s_private = Os::test_support::EnterPrivateNetwork(failure);
    }

    void SetUp() override
    {
        if (!s_private)
            GTEST_SKIP() << "no private network here";
        if (!m_link.Create())
            GTEST_SKIP() << "no right to create a veth pair here";
        ASSERT_TRUE(m_link.Configure("198.18.0.1/24", ""));
        ASSERT_TRUE(Os::test_support::WaitForAdapterState(u"lmm0", State::Active, kDeadline))
            << "lmm0 never became active";
        ArtNet::Adapter::Set(u"lmm0");
    }

    void TearDown() override { ArtNet::Adapter::Set(u""); }

    Os::test_support::VethPair m_link{"lmm0", "lmm1"};
    static bool s_private;
};

bool TransceiverMoveNetTest::s_private = false;

// Before, every broadcast went to 198.18.0.255, which has no route once the
// address moved: each failed and closed the socket.
TEST_F(TransceiverMoveNetTest, BroadcastsFollowTheAdaptersNewNetwork)
{
    MovingTransceiver transceiver;
    ASSERT_TRUE(transceiver.Start());
    ASSERT_TRUE(Shell("ip addr flush dev lmm0"));
    ASSERT_TRUE(Shell("ip addr add 198.18.5.1/24 dev lmm0"));
    ASSERT_TRUE(transceiver.WaitForIp(kNewIp));

    Net::Socket peer;
    OpenPeer(peer, kNewBroadcast, kPort);
    ArtNet::Message message(ArtNet::Message::kOpPollReply);
    message.SetPacketLength(20);
    for (int i = 0; i < kBroadcasts; ++i) {
        message.GetBuffer()[19] = static_cast<uint8_t>(i);
        ASSERT_TRUE(transceiver.Broadcast(message)) << i;
    }
    for (int i = 0; i < kBroadcasts; ++i) {
        Net::Address from;
        const std::vector<uint8_t> got = ReceiveOn(peer, &from);
        ASSERT_EQ(got.size(), 20u) << i;
        EXPECT_EQ(got[19], static_cast<uint8_t>(i));
        EXPECT_EQ(from.GetIp(), kNewIp);
    }
    // Own-address replies go to the new broadcast address too.
    ASSERT_TRUE(transceiver.Transmit(message, kNewIp));
    EXPECT_EQ(ReceiveOn(peer).size(), 20u);
}

} // namespace
