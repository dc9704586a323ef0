#pragma once
// ArtCommand: the host's programmer commands on their way to the console.

#include "artnet/message.h"

namespace ArtNet {

class ArtCommand : public Message {
public:
    static constexpr uint32_t kHeaderSize = 16;
    // The data area: the buffer after the header.
    static constexpr uint16_t kMaxDataLength = kBufferSize - kHeaderSize;

    // ProtVer 14, EstaMan and Length 0, packet length kHeaderSize.
    ArtCommand();
    ArtCommand(const ArtCommand&) = default;
    ArtCommand& operator=(const ArtCommand&) = default;
    ~ArtCommand() override;

    // OpCode, then ID.
    bool IsValid() const override;

    // The Length field and the packet length kHeaderSize + length; length is
    // at most kMaxDataLength.
    void SetDataLength(uint16_t length);
    // Copies length bytes, at most kMaxDataLength, to the data area. Set the
    // data length first.
    void SetData(const uint8_t* bytes, uint16_t length);

    // "ArtCommand" under "ArtNet".
    static Os::Log::Context& GetLogContext();
};

} // namespace ArtNet
