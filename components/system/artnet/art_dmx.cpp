/*
 * Builds and reads ArtDmx frames over the Message buffer. The default constructor writes a
 * header-only frame with sequence 1. The Message constructor takes a received packet, whose fields
 * the getters read at fixed offsets. IsValid checks the opcode, then the Length range, then that
 * every channel Length names arrived, and finally the ID.
 */
#include "artnet/art_dmx.h"

#include "artnet/artnet_log.h"
#include "kivlib/trap.h"
#include "os/log.h"

namespace ArtNet {

ArtDmx::ArtDmx() : Message(kOpDmx)
{
    SetProtocolVersion(kProtocolVersion);
    WriteByte(kSequenceOffset, 1);
    WriteByte(kPhysicalOffset, 0);
    WriteByte(kSubUniOffset, 0);
    WriteByte(kNetOffset, 0);
    WriteBigEndian16(kLengthOffset, 0);
    SetPacketLength(kHeaderSize);
}

ArtDmx::ArtDmx(const Message& message) : Message(message) {}

ArtDmx::~ArtDmx() = default;

bool ArtDmx::IsValid() const
{
    if (!IsOpCodeValid(kOpDmx, GetLogContext()))
        return false;
    const uint16_t length = GetLength();
    if (length < 1 || length > kMaxChannels) {
        OS_LOG(GetLogContext(), Os::Log::kError, "Data field length " << length << " is out of bounds");
        return false;
    }
    // Channels that run past the end of the packet did not arrive: the
    // buffer there holds whatever an earlier packet left.
    const uint32_t received = GetPacketLength() > kHeaderSize ? GetPacketLength() - kHeaderSize : 0;
    // For example, a 30-byte packet leaves 12 data bytes, so Length 24 fails. A packet of 18 bytes
    // or fewer leaves 0.
    if (length > received) {
        OS_LOG(GetLogContext(), Os::Log::kError,
               "Data field length " << length << " exceeds the " << received << " data bytes received");
        return false;
    }
    return IsIdValid();
}

uint8_t ArtDmx::GetSequence() const
{
    return ReadByte(kSequenceOffset);
}

UniverseAddress ArtDmx::GetUniverseAddress() const
{
    // Only SubUni is read: 0x3A gives subnet 3 and universe 10.
    return UniverseAddress(ReadByte(kSubUniOffset));
}

uint16_t ArtDmx::GetLength() const
{
    return ReadBigEndian16(kLengthOffset);
}

const uint8_t* ArtDmx::GetData() const
{
    return GetBuffer() + kHeaderSize;
}

void ArtDmx::SetChannel(uint8_t value, uint32_t index)
{
    // The bound is the buffer, not kMaxChannels, so index 1453 is the last one allowed.
    KIV_TRAP_IF(index>=kDataCapacity);
    WriteByte(kHeaderSize + index, value);
}

Os::Log::Context& ArtDmx::GetLogContext()
{
    static Os::Log::Context context("ArtDmx", ArtNet::GetLogContext(), Os::Log::kEveryLevelButDetail);
    return context;
}

} // namespace ArtNet
