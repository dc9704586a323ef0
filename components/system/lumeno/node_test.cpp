// The node without sockets: what it is, its port and OEM code, its log
// contexts and the texts of its traces.

#include "lumeno/node.h"

#include "artnet/art_poll_reply.h"
#include "artnet/message_test_support.h"
#include "kivlib/text.h"
#include "lumeno_host_interface.h"
#include "os/log_context.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ArtNet::test_support;

class PortProbe : public LumenoNet::Node {
public:
    using Node::Node;
    uint16_t Port() const { return m_port; }
};

template <typename Trace>
std::string TextOf(const Trace& trace)
{
    kiv::text<char> text(1500);
    text << trace;
    return text.c_str();
}

// A reply from another node whose ShortName field holds these bytes.
ArtNet::ArtPollReply ReplyNamed(const std::vector<uint8_t>& shortName)
{
    return ArtNet::ArtPollReply(Received({
        Id(),
        {8, {0x00, 0x21}, "OpCode 0x2100"},
        {26, shortName, "ShortName"},
        {44, {'L', 'o', 'n', 'g'}, "LongName, right after the short name"},
    }));
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The node listens on the host interface's port, not the transceiver's
// default.
TEST(NodeTest, IsAMetaObjectClassOnTheInterfacesPortWithItsOemCode)
{
    PortProbe node(nullptr, 0x12345);
    EXPECT_STREQ(node.metaObject()->className(), "LumenoNet::Node");
    EXPECT_EQ(node.Port(), LumenoHostApi::kArtNetPort);
    EXPECT_EQ(node.GetOemCode(), 0x12345u);
}

TEST(NodeTest, LogContextsLeaveTheDetailLevelOff)
{
    const Os::Log::Context& node = LumenoNet::Node::GetLogContext();
    EXPECT_EQ(node.GetFullName(), "LumenoNet.Node");
    EXPECT_EQ(node.GetMaskForTesting(), Os::Log::kEveryLevelButDetail);
    EXPECT_EQ(node.GetParent(), &LumenoNet::GetLogContext());
    EXPECT_EQ(LumenoNet::GetLogContext().GetParent(), nullptr);
    EXPECT_EQ(LumenoNet::GetLogContext().GetMaskForTesting(), Os::Log::kEveryLevelButDetail);
    EXPECT_FALSE(node.IsEnabled(Os::Log::kDetail));
    EXPECT_TRUE(node.IsEnabled(Os::Log::kInformation));
}

TEST(NodeTest, PollTraceNamesThePollerAndTheWayOfTheReply)
{
    EXPECT_EQ(TextOf(LumenoNet::PollTrace{0x0A000014, true}), "Message OpPoll from 10.0.0.20 type unicast.");
    EXPECT_EQ(TextOf(LumenoNet::PollTrace{0xC0A80001, false}), "Message OpPoll from 192.168.0.1 type broadcast.");
}

TEST(NodeTest, PollReplyTraceShowsTheShortNameUpToItsNulOrTheFieldsEnd)
{
    struct Case {
        std::vector<uint8_t> field;
        std::string name;
    };
    const Case cases[] = {
        // 18 characters and no NUL: the long name that follows is not read.
        {Bytes("ABCDEFGHIJKLMNOPQR"), "ABCDEFGHIJKLMNOPQR"},
        {Bytes("Stage left"), "Stage left"},
        {{'A', 'B', 0, 'C', 'D'}, "AB"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const ArtNet::ArtPollReply reply = ReplyNamed(c.field);
        EXPECT_EQ(TextOf(LumenoNet::PollReplyTrace{0x0A000005, reply}), "Message OpPollReply from 10.0.0.5 " + c.name);
    }
}

} // namespace
