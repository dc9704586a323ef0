#pragma once
// ArtDmx: the channel data of one universe, as the console sends it.

#include "artnet/message.h"
#include "artnet/universe_address.h"

namespace ArtNet {

class ArtDmx : public Message {
public:
    // The header fields after ID, OpCode and ProtVer; Length is big-endian.
    static constexpr uint32_t kSequenceOffset = 12;
    static constexpr uint32_t kPhysicalOffset = 13;
    static constexpr uint32_t kSubUniOffset = 14;
    static constexpr uint32_t kNetOffset = 15;
    static constexpr uint32_t kLengthOffset = 16;
    // The channels follow the header.
    static constexpr uint32_t kHeaderSize = 18;
    // A whole DMX universe: the most channels one frame carries.
    static constexpr uint16_t kMaxChannels = 512;
    // Room for channel bytes after the header.
    static constexpr uint32_t kDataCapacity = kBufferSize - kHeaderSize;

    // Sequence 1, every other header field 0, packet length kHeaderSize.
    ArtDmx();
    explicit ArtDmx(const Message& message);
    ArtDmx(const ArtDmx&) = default;
    ArtDmx& operator=(const ArtDmx&) = default;
    using Message::operator=;
    ~ArtDmx() override;

    // OpCode, then Length 1 to kMaxChannels with its channels within the
    // packet, then ID.
    bool IsValid() const override;

    uint8_t GetSequence() const;
    // From the SubUni byte; the Net byte plays no part.
    UniverseAddress GetUniverseAddress() const;
    // Bytes 16-17, big-endian: the number of channel bytes.
    uint16_t GetLength() const;
    // Channel 1; the buffer holds kDataCapacity bytes from here.
    const uint8_t* GetData() const;
    // Channel index + 1. The Length field is left as it is.
    void SetChannel(uint8_t value, uint32_t index);

    // "ArtDmx" under "ArtNet".
    static Os::Log::Context& GetLogContext();
};

} // namespace ArtNet
