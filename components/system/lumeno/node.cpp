/*
 * Implements Node. Process dispatches each received message by its OpCode. A poll is answered with
 * an ArtPollReply carrying the low 16 bits of the OEM code, sent to the sender or broadcast as the
 * poll asks, then traced at detail level. A poll reply is parsed and traced only when detail
 * logging is enabled. The log contexts are function-local statics, and Node's is created under
 * LumenoNet's.
 */
#include "lumeno/node.h"

#include "artnet/art_poll.h"
#include "artnet/art_poll_reply.h"
#include "artnet/message.h"
#include "os/log.h"

#include <cstring>

namespace LumenoNet {

Os::Log::Context& GetLogContext()
{
    // Created once, on the first call.
    static Os::Log::Context context("LumenoNet", Os::Log::kEveryLevelButDetail);
    return context;
}

Os::Log::Context& Node::GetLogContext()
{
    // The LumenoNet context is fetched first, so the parent exists before this child context is
    // built.
    static Os::Log::Context context("Node", LumenoNet::GetLogContext(), Os::Log::kEveryLevelButDetail);
    return context;
}

Node::Node(QObject* parent, unsigned int oemCode) : ArtNet::Transceiver(parent), m_oemCode(oemCode)
{
    m_port = kPort;
}

Node::~Node()
{
    Stop();
}

void Node::Process(const ArtNet::Message& message, const unsigned int& fromIp)
{
    switch (message.GetOpCode()) {
    case ArtNet::Message::kOpPoll:
        AnswerPoll(message, fromIp);
        return;
    case ArtNet::Message::kOpPollReply:
        TracePollReply(message, fromIp);
        return;
    default:
        return;
    }
}

void Node::AnswerPoll(const ArtNet::Message& message, uint32_t fromIp)
{
    const ArtNet::ArtPoll poll(message);
    ArtNet::ArtPollReply reply;
    reply.SetStyle(0);
    // Only the low 16 bits go into the reply: an OEM code of 0x12345 gives 0x2345.
    reply.SetOem(uint16_t(m_oemCode));
    const bool unicast = poll.IsUnicast();
    if (unicast)
        Transmit(reply, fromIp);
    else
        Broadcast(reply);
    OS_LOG(GetLogContext(), Os::Log::kDetail, (PollTrace{fromIp, unicast}));
}

void Node::TracePollReply(const ArtNet::Message& message, uint32_t fromIp)
{
    // The reply is read for the trace alone.
    if (!GetLogContext().IsEnabled(Os::Log::kDetail))
        return;
    // Parsed only after the level check, so with detail logging off a poll reply costs nothing but
    // the OpCode check.
    const ArtNet::ArtPollReply reply(message);
    OS_LOG(GetLogContext(), Os::Log::kDetail, (PollReplyTrace{fromIp, reply}));
}

kiv::text<char>& operator<<(kiv::text<char>& text, const PollTrace& trace)
{
    text << "Message OpPoll from ";
    text.append_ip(trace.fromIp);
    return text << " type " << (trace.unicast ? "unicast." : "broadcast.");
}

kiv::text<char>& operator<<(kiv::text<char>& text, const PollReplyTrace& trace)
{
    // A full field has no NUL of its own.
    char name[ArtNet::ArtPollReply::kShortNameSize + 1] = {};
    std::memcpy(name, trace.reply.GetShortName(), ArtNet::ArtPollReply::kShortNameSize);
    text << "Message OpPollReply from ";
    text.append_ip(trace.fromIp);
    return text << " " << name;
}

} // namespace LumenoNet
