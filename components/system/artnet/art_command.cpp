/*
 * Builds and checks ArtCommand packets. The constructor writes the header with EstaMan and Length
 * both zero. SetDataLength and SetData then fill the area after the 16-byte header.
 */
#include "artnet/art_command.h"

#include "artnet/artnet_log.h"
#include "kivlib/trap.h"
#include "os/log.h"

namespace ArtNet {
namespace {

constexpr uint32_t kEstaManufacturerOffset = 12;
constexpr uint32_t kLengthOffset = 14;

} // namespace

ArtCommand::ArtCommand() : Message(kOpCommand)
{
    SetProtocolVersion(kProtocolVersion);
    WriteBigEndian16(kEstaManufacturerOffset, 0);
    WriteBigEndian16(kLengthOffset, 0);
    SetPacketLength(kHeaderSize);
}

ArtCommand::~ArtCommand() = default;

bool ArtCommand::IsValid() const
{
    return IsOpCodeValid(kOpCommand, GetLogContext()) && IsIdValid();
}

void ArtCommand::SetDataLength(uint16_t length)
{
    // A longer packet would be sent from beyond the buffer.
    KIV_TRAP_IF(length>kMaxDataLength);
    WriteBigEndian16(kLengthOffset, length);
    // For example, length 10 gives a packet of 26 bytes.
    SetPacketLength(kHeaderSize + length);
}

void ArtCommand::SetData(const uint8_t* bytes, uint16_t length)
{
    KIV_TRAP_IF(length>kMaxDataLength);
    // Neither the Length field nor the packet length is changed here; only SetDataLength sets
    // them.
    WriteBytes(kHeaderSize, bytes, length);
}

Os::Log::Context& ArtCommand::GetLogContext()
{
    static Os::Log::Context context("ArtCommand", ArtNet::GetLogContext(), Os::Log::kEveryLevelButDetail);
    return context;
}

} // namespace ArtNet
