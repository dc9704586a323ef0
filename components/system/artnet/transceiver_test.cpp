// The transceiver's paths that open no socket: no adapter, the adapter-change
// line, and the receive thread's argument check. Sockets are tested in
// transceiver_net_test.cpp.

#include "artnet/transceiver.h"

#include "artnet/adapter.h"
#include "artnet/message.h"
#include "artnet/message_test_support.h"
#include "os/network_adapter_monitor.h"
#include "os/network_adapter_monitor_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Access = Os::test_support::MonitorAccess;

using ArtNet::test_support::Record;
using State = Os::NetworkAdapter::State;

class NullTransceiver : public ArtNet::Transceiver {
public:
    ~NullTransceiver() override { Stop(); }
    void Process(const ArtNet::Message&, const uint32_t&) override {}
};

class TransceiverTest : public ArtNet::test_support::LogTest {
protected:
    void TearDown() override
    {
        ArtNet::Adapter::Set(u"");
        LogTest::TearDown();
    }
};

TEST_F(TransceiverTest, WithoutAnAdapterNothingStartsOrIsRegistered)
{
    for (const char16_t* name : {u"", u"Ethernet 9"}) {
        ArtNet::Adapter::Set(name);
        NullTransceiver transceiver;
        EXPECT_FALSE(transceiver.Start());
        EXPECT_EQ(Take(), (std::vector<Record>{{"ArtNet.Transceiver", Os::Log::kInformation, "Adapter is not valid"}}));
        EXPECT_TRUE(Access::CopyEntries(Os::NetworkAdapterMonitor::Get()).empty());

        const ArtNet::Message message(ArtNet::Message::kOpPoll);
        EXPECT_FALSE(transceiver.Transmit(message, 0x7F000001));
        EXPECT_FALSE(transceiver.Broadcast(message));
        // A stopped transceiver only traces.
        transceiver.Stop();
        EXPECT_TRUE(Take().empty());
    }
}

// "Adapter change:  " (two blanks), the change bits in at least four digits
// run into the adapter's name, a blank, the state's number. A stopped
// transceiver does nothing else.
TEST_F(TransceiverTest, ChangedWritesOneLine)
{
    struct Case {
        State state;
        int changes;
        const char* text;
    };
    const Case cases[] = {
        {State::Active, 5, "Adapter change:  0005lo 3"},
        {State::Disconnected, 7, "Adapter change:  0007lo 2"},
        {State::Down, 0x4, "Adapter change:  0004lo 1"},
        {State::Unknown, 0x12abc, "Adapter change:  12abclo 0"},
    };
    const Os::NetworkAdapter adapter(u"lo");
    NullTransceiver transceiver;
    for (const Case& c : cases) {
        transceiver.Changed(adapter, c.state, c.changes);
        EXPECT_EQ(Take(), (std::vector<Record>{{"ArtNet.Transceiver", Os::Log::kInformation, c.text}}));
    }
}

TEST(TransceiverDeathTest, ListenerWithoutTransceiverTraps)
{
    EXPECT_DEATH(ArtNet::Transceiver::ListenerMain(nullptr), "Trap: '!args' is TRUE");
}

} // namespace
