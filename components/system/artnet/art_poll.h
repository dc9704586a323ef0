#pragma once
// ArtPoll: a poll for the nodes on the network. The system only reads them.

#include "artnet/message.h"

namespace ArtNet {

class ArtPoll : public Message {
public:
    explicit ArtPoll(const Message& message);
    ArtPoll(const ArtPoll&) = default;
    ArtPoll& operator=(const ArtPoll&) = default;
    using Message::operator=;
    ~ArtPoll() override;

    // OpCode, then ProtVer 14 or later, then ID.
    bool IsValid() const override;

    // Bytes 10-11, big-endian.
    uint16_t GetProtocolVersion() const;
    // TalkToMe bit 0: the poller wants the reply sent to it alone.
    bool IsUnicast() const;

    // "ArtPoll" under "ArtNet".
    static Os::Log::Context& GetLogContext();
};

} // namespace ArtNet
