/*
 * Reads a received poll through the base Message's bounded readers. IsValid checks OpCode, then
 * protocol version, then ID, stopping at the first failure, which that step logs. Bytes past the
 * packet length read as zero, so a poll cut short before byte 12 fails the version check.
 */
#include "artnet/art_poll.h"

#include "artnet/artnet_log.h"
#include "os/log.h"

namespace ArtNet {
namespace {

constexpr uint32_t kProtocolVersionOffset = 10;
constexpr uint32_t kTalkToMeOffset = 12;

} // namespace

ArtPoll::ArtPoll(const Message& message) : Message(message) {}

ArtPoll::~ArtPoll() = default;

bool ArtPoll::IsValid() const
{
    if (!IsOpCodeValid(kOpPoll, GetLogContext()))
        return false;
    if (GetProtocolVersion() < kProtocolVersion) {
        OS_LOG(GetLogContext(), Os::Log::kError, "Version field validation failure");
        return false;
    }
    return IsIdValid();
}

uint16_t ArtPoll::GetProtocolVersion() const
{
    return ReadBigEndian16(kProtocolVersionOffset);
}

bool ArtPoll::IsUnicast() const
{
    // Only bit 0 counts: TalkToMe 0x02 reads as broadcast, 0x03 as unicast. A packet ending before
    // byte 12 reads 0 here.
    return (ReadByte(kTalkToMeOffset) & 0x01) != 0;
}

Os::Log::Context& ArtPoll::GetLogContext()
{
    static Os::Log::Context context("ArtPoll", ArtNet::GetLogContext(), Os::Log::kEveryLevelButDetail);
    return context;
}

} // namespace ArtNet
