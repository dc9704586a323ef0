/*
 * Builds the system's own poll reply in a Message buffer and wraps replies heard from other nodes.
 * The address-and-MAC constructor starts from Message(kOpPollReply), which zeroes the buffer and
 * writes ID and OpCode. It then writes each field from offset 10 up to kPacketSize in layout
 * order, choosing big- or little-endian per field, and sets the packet length to kPacketSize. The
 * ArtPollReply(const Message&) constructor keeps the received length instead. Setters go through
 * Message's bounds-trapping writers and never touch the packet length, so they can follow
 * construction in any order.
 */
#include "artnet/art_poll_reply.h"

#include "artnet/adapter.h"
#include "artnet/artnet_log.h"
#include "kivlib/program.h"
#include "os/log.h"
#include "os/platform.h"

namespace ArtNet {
namespace {

constexpr uint32_t kIpAddressOffset = 10;
constexpr uint32_t kPortOffset = 14;
constexpr uint32_t kVersionInfoOffset = 16;
constexpr uint32_t kNetSwitchOffset = 18;
constexpr uint32_t kSubSwitchOffset = 19;
constexpr uint32_t kOemOffset = 20;
constexpr uint32_t kUbeaOffset = 22;
constexpr uint32_t kStatus1Offset = 23;
constexpr uint32_t kEstaManufacturerOffset = 24;
constexpr uint32_t kShortNameOffset = 26;
constexpr uint32_t kLongNameOffset = 44;
constexpr uint32_t kNodeReportOffset = 108;
constexpr uint32_t kNodeReportSize = 64;
// Port counts and types, input and output status, switches and spares.
constexpr uint32_t kPortFieldsOffset = 172;
constexpr uint32_t kPortFieldsSize = 28;
constexpr uint32_t kStyleOffset = 200;
constexpr uint32_t kMacOffset = 201;
constexpr uint32_t kTailOffset = 207;
// The spans tile the packet with no gaps: 108 + 64 = 172, 172 + 28 = 200, and 207 + 32 = 239 =
// kPacketSize.
constexpr uint32_t kTailSize = 32;

} // namespace

ArtPollReply::ArtPollReply(uint32_t ipAddress, const uint8_t* macAddress) : Message(kOpPollReply)
{
    SetIpAddress(ipAddress);
    // Written little-endian, so 0x1936 goes out as the bytes 0x36, 0x19.
    SetPort(kPort);
    SetVersionInfo(kiv::Program::GetSoftwareId().m_build);
    WriteByte(kNetSwitchOffset, 0);
    WriteByte(kSubSwitchOffset, 0);
    SetOem(Os::Platform().GetOemCode());
    WriteByte(kUbeaOffset, 0);
    WriteByte(kStatus1Offset, kStatus1);
    SetEstaManufacturer(kEstaManufacturer);
    // Null leaves both name fields all zero until a caller sets them.
    SetShortName(nullptr);
    SetLongName(nullptr);
    WriteZeros(kNodeReportOffset, kNodeReportSize);
    WriteZeros(kPortFieldsOffset, kPortFieldsSize);
    SetStyle(0);
    SetMacAddress(macAddress);
    WriteZeros(kTailOffset, kTailSize);
    // Bytes past 239 stay zero from Message's constructor but lie outside the packet, so they are
    // neither sent nor read.
    SetPacketLength(kPacketSize);
}

// Each snapshot is a full scan of the adapters: one a reply. It lives until
// the delegated constructor has copied the MAC.
ArtPollReply::ArtPollReply() : ArtPollReply(Adapter::Get()) {}

ArtPollReply::ArtPollReply(const Os::NetworkAdapter& adapter) : ArtPollReply(adapter.GetIp(), adapter.GetMac().data())
{
}

// Keeps the source's packet length; a default receive Message gives 1472, not 239.
ArtPollReply::ArtPollReply(const Message& message) : Message(message) {}

ArtPollReply::~ArtPollReply() = default;

bool ArtPollReply::IsValid() const
{
    // Unlike ArtPoll, no protocol version is checked. The && skips the ID check, and its log, once
    // the OpCode fails.
    return IsOpCodeValid(kOpPollReply, GetLogContext()) && IsIdValid();
}

void ArtPollReply::SetIpAddress(uint32_t ipAddress)
{
    WriteBigEndian32(kIpAddressOffset, ipAddress);
}

void ArtPollReply::SetPort(uint16_t port)
{
    WriteLittleEndian16(kPortOffset, port);
}

void ArtPollReply::SetVersionInfo(uint16_t version)
{
    WriteBigEndian16(kVersionInfoOffset, version);
}

void ArtPollReply::SetOem(uint16_t oem)
{
    WriteBigEndian16(kOemOffset, oem);
}

void ArtPollReply::SetEstaManufacturer(uint16_t code)
{
    WriteLittleEndian16(kEstaManufacturerOffset, code);
}

void ArtPollReply::SetShortName(const char* name)
{
    // maxLength 17 copies at most 17 characters into 26-42, so byte 43, the field's last, stays
    // zero after WriteText's zeroing.
    WriteText(kShortNameOffset, kShortNameSize, kShortNameSize - 1, name);
}

void ArtPollReply::SetLongName(const char* name)
{
    // At most 63 characters go into 44-106, so byte 107 stays NUL; a 70-character name is cut to
    // 63.
    WriteText(kLongNameOffset, kLongNameSize, kLongNameSize - 1, name);
}

void ArtPollReply::SetStyle(uint8_t style)
{
    WriteByte(kStyleOffset, style);
}

void ArtPollReply::SetMacAddress(const uint8_t* macAddress)
{
    WriteBytes(kMacOffset, macAddress, kMacSize);
}

const char* ArtPollReply::GetShortName() const
{
    // Points into this reply's own buffer without copying, so a later SetShortName changes what it
    // reads.
    return reinterpret_cast<const char*>(GetBuffer() + kShortNameOffset);
}

Os::Log::Context& ArtPollReply::GetLogContext()
{
    static Os::Log::Context context("ArtPollReply", ArtNet::GetLogContext(), Os::Log::kEveryLevelButDetail);
    return context;
}

} // namespace ArtNet
