/*
 * Holds one Art-Net packet as a fixed kBufferSize byte array plus a packet length, and gives
 * subclasses bounded readers and writers over it. Every read goes through ReadByte, which returns
 * 0 past the packet length, so a truncated packet decodes as zeros. Every write goes through
 * WriteBytes or WriteZeros, which trap when a span would leave the buffer, whatever the length.
 * Constructors start from a zeroed buffer. Subclasses chain IsIdValid and IsOpCodeValid in their
 * IsValid, each step logging its own failure.
 */
#include "artnet/message.h"

#include "artnet/artnet_log.h"
#include "kivlib/text.h"
#include "kivlib/trap.h"
#include "os/log.h"

#include <cstring>

namespace ArtNet {
namespace {

// Eight bytes, the closing NUL included, compared whole by IsIdValid.
constexpr uint8_t kId[Message::kIdSize] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};

constexpr uint32_t kOpCodeOffset = 8;
constexpr uint32_t kProtocolVersionOffset = 10;

} // namespace

// Delegating with OpCode 0 still writes the ID, so a receive buffer starts with a valid ID.
Message::Message() : Message(0) {}

// m_buffer{} zeroes all 1472 bytes before the ID and OpCode go in, so unwritten fields read as 0.
Message::Message(uint16_t opCode) : m_length(kBufferSize), m_buffer{}
{
    WriteBytes(0, kId, kIdSize);
    SetOpCode(opCode);
}

Message::Message(const Message& other) : m_length(other.m_length), m_buffer{}
{
    // Only the source's first m_length bytes are copied; the rest stay zero from m_buffer{}.
    std::memcpy(m_buffer, other.m_buffer, m_length);
}

Message& Message::operator=(const Message& other)
{
    m_length = other.m_length;
    // Only m_length bytes are copied; bytes past the new length keep this object's earlier
    // contents, which ReadByte then hides. memmove keeps self-assignment defined, where both
    // ranges are the same.
    std::memmove(m_buffer, other.m_buffer, m_length);
    return *this;
}

Message::~Message() = default;

bool Message::IsValid() const
{
    // The base kind checks only the ID; subclasses add their OpCode and any further checks.
    return IsIdValid();
}

uint16_t Message::GetOpCode() const
{
    return ReadLittleEndian16(kOpCodeOffset);
}

void Message::SetOpCode(uint16_t opCode)
{
    WriteLittleEndian16(kOpCodeOffset, opCode);
}

void Message::SetProtocolVersion(uint16_t version)
{
    WriteBigEndian16(kProtocolVersionOffset, version);
}

void Message::SetPacketLength(uint32_t length)
{
    // A send transmits the first length bytes of the buffer.
    KIV_TRAP_IF(length>kBufferSize);
    // Shrinking leaves the bytes past the new length in the buffer, but reads then return 0 for
    // them.
    m_length = length;
}

Os::Log::Context& Message::GetLogContext()
{
    static Os::Log::Context context("Message", ArtNet::GetLogContext(), Os::Log::kEveryLevelButDetail);
    return context;
}

uint8_t Message::ReadByte(uint32_t offset) const
{
    // Example: with m_length 11, offset 10 reads the buffer and offset 11 reads 0.
    return offset < m_length ? m_buffer[offset] : 0;
}

uint16_t Message::ReadLittleEndian16(uint32_t offset) const
{
    // The bytes 0x00, 0x21 at 8-9 give 0x2100.
    return static_cast<uint16_t>(ReadByte(offset) | ReadByte(offset + 1) << 8);
}

uint16_t Message::ReadBigEndian16(uint32_t offset) const
{
    // The bytes 0x00, 0x0E give 14.
    return static_cast<uint16_t>(ReadByte(offset) << 8 | ReadByte(offset + 1));
}

void Message::WriteByte(uint32_t offset, uint8_t value)
{
    // Routed through WriteBytes so a single byte gets the same bounds trap.
    WriteBytes(offset, &value, 1);
}

void Message::WriteLittleEndian16(uint32_t offset, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    WriteBytes(offset, bytes, sizeof bytes);
}

void Message::WriteBigEndian16(uint32_t offset, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    // 0x1234 goes out as 0x12, 0x34.
    WriteBytes(offset, bytes, sizeof bytes);
}

void Message::WriteBigEndian32(uint32_t offset, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    // 0xC0A80102 goes out as 0xC0, 0xA8, 0x01, 0x02.
    WriteBytes(offset, bytes, sizeof bytes);
}

void Message::WriteZeros(uint32_t offset, uint32_t count)
{
    KIV_TRAP_IF(count>kBufferSize-offset);
    std::memset(m_buffer + offset, 0, count);
}

void Message::WriteText(uint32_t offset, uint32_t size, uint32_t maxLength, const char* text)
{
    // Zeroing the whole field first clears any tail a longer earlier text left behind.
    WriteZeros(offset, size);
    if (text == nullptr)
        return;
    // strnlen stops at maxLength, so an unterminated or long text copies at most maxLength bytes.
    // An empty text copies none.
    WriteBytes(offset, text, static_cast<uint32_t>(strnlen(text, maxLength)));
}

void Message::WriteBytes(uint32_t offset, const void* bytes, uint32_t count)
{
    KIV_TRAP_IF(count>kBufferSize-offset);
    // A zero count never calls memcpy, so bytes is not read.
    if (count != 0)
        std::memcpy(m_buffer + offset, bytes, count);
}

bool Message::IsIdValid() const
{
    // The whole ID, its NUL included, must lie within the packet.
    if (m_length >= kIdSize && std::memcmp(m_buffer, kId, kIdSize) == 0)
        return true;
    // Always logged under Message's context, whichever subclass asked.
    OS_LOG(Message::GetLogContext(), Os::Log::kError, "ID field validation failure");
    return false;
}

bool Message::IsOpCodeValid(uint16_t opCode, const Os::Log::Context& context) const
{
    if (GetOpCode() == opCode)
        return true;
    // Logged under the caller's context, so the failure is attributed to the subclass.
    OS_LOG(context, Os::Log::kError, "OpCode field validation failure");
    return false;
}

kiv::text<char>& operator<<(kiv::text<char>& text, const Message& message)
{
    const uint8_t* bytes = message.GetBuffer();
    // Only bytes within the packet length are shown: a 239-byte reply gives 239 pairs.
    for (uint32_t i = 0; i < message.GetPacketLength(); ++i)
        text.append_hex(bytes[i], 2) << " ";
    return text;
}

} // namespace ArtNet
