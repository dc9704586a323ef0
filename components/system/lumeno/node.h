#pragma once
// The poll-answering Art-Net node: a transceiver on port 6447 that answers
// every ArtPoll with the system's ArtPollReply, carrying the host's start
// value as its OEM code, and traces the poll replies of other nodes.

#include "artnet/transceiver.h"
#include "lumeno_host_interface.h"
#include "os/log_context_fwd.h"

#include <QObject>

#include <cstdint>

namespace ArtNet {
class ArtPollReply;
class Message;
} // namespace ArtNet

namespace kiv {
template <typename T>
class text;
}

namespace LumenoNet {

// "LumenoNet", no parent; the detail level is off.
Os::Log::Context& GetLogContext();

class Node : public ArtNet::Transceiver {
    Q_OBJECT

public:
    static constexpr uint16_t kPort = LumenoHostApi::kArtNetPort;

    Node(QObject* parent, unsigned int oemCode);
    // Stops the transceiver first: the receive thread must not reach Process
    // once this part is gone.
    ~Node() override;

    // A poll is answered (unicast when it asks for it, else to the directed
    // broadcast address); a poll reply is traced; anything else is ignored.
    // Only the OpCode is read to decide.
    void Process(const ArtNet::Message& message, const unsigned int& fromIp) override;

    // The host's start value; its low 16 bits are the replies' Oem field.
    uint32_t GetOemCode() const { return m_oemCode; }

    // "Node" under "LumenoNet"; the detail level is off.
    static Os::Log::Context& GetLogContext();

private:
    void AnswerPoll(const ArtNet::Message& message, uint32_t fromIp);
    void TracePollReply(const ArtNet::Message& message, uint32_t fromIp);

    // Written before the transceiver starts, only read afterwards.
    const uint32_t m_oemCode;
};

// The trace of an answered poll: "Message OpPoll from <ip> type unicast."
// (or "broadcast.").
struct PollTrace {
    uint32_t fromIp;
    bool unicast;
};
kiv::text<char>& operator<<(kiv::text<char>& text, const PollTrace& trace);

// The trace of a received poll reply: "Message OpPollReply from <ip> " and
// the short name up to its first NUL or the end of its 18-byte field.
struct PollReplyTrace {
    uint32_t fromIp;
    const ArtNet::ArtPollReply& reply;
};
kiv::text<char>& operator<<(kiv::text<char>& text, const PollReplyTrace& trace);

} // namespace LumenoNet
