#pragma once
// An Art-Net packet: its bytes in wire order in a fixed buffer of the largest
// datagram the system handles, and the packet's length. Copies carry the
// length and only that many bytes. Fields are read only within the packet
// length (a byte beyond it reads as 0), so a short packet never yields what a
// longer one left behind. Writers stay within the buffer.

#include "os/log_context_fwd.h"

#include <cstdint>

namespace kiv {
template <typename T>
class text;
}

namespace ArtNet {

class Message {
public:
    static constexpr uint32_t kBufferSize = 1472;
    static constexpr uint32_t kIdSize = 8;

    // OpCodes of the packets the system exchanges.
    static constexpr uint16_t kOpPoll = 0x2000;
    static constexpr uint16_t kOpPollReply = 0x2100;
    static constexpr uint16_t kOpCommand = 0x2400;
    static constexpr uint16_t kOpDmx = 0x5000;

    // The protocol version of the packets the system sends.
    static constexpr uint16_t kProtocolVersion = 14;

    // A receive buffer: ID and OpCode 0, packet length kBufferSize.
    Message();
    // ID and OpCode written, packet length kBufferSize; the rest is zero.
    explicit Message(uint16_t opCode);
    Message(const Message& other);
    Message& operator=(const Message& other);
    virtual ~Message();

    // The ID check; a failure is logged as an error.
    virtual bool IsValid() const;

    // Bytes 8-9, little-endian.
    uint16_t GetOpCode() const;
    void SetOpCode(uint16_t opCode);
    // Bytes 10-11, big-endian.
    void SetProtocolVersion(uint16_t version);

    uint32_t GetPacketLength() const { return m_length; }
    // At most kBufferSize.
    void SetPacketLength(uint32_t length);

    uint8_t* GetBuffer() { return m_buffer; }
    const uint8_t* GetBuffer() const { return m_buffer; }

    // "Message" under "ArtNet".
    static Os::Log::Context& GetLogContext();

protected:
    // Reads within the packet length; bytes beyond it read as 0.
    uint8_t ReadByte(uint32_t offset) const;
    uint16_t ReadLittleEndian16(uint32_t offset) const;
    uint16_t ReadBigEndian16(uint32_t offset) const;

    // Writes within the buffer, whatever the packet length.
    void WriteByte(uint32_t offset, uint8_t value);
    void WriteLittleEndian16(uint32_t offset, uint16_t value);
    void WriteBigEndian16(uint32_t offset, uint16_t value);
    void WriteBigEndian32(uint32_t offset, uint32_t value);
    void WriteZeros(uint32_t offset, uint32_t count);
    // Up to maxLength characters of text (none for null) into a field of
    // size bytes that is zeroed first.
    void WriteText(uint32_t offset, uint32_t size, uint32_t maxLength, const char* text);
    void WriteBytes(uint32_t offset, const void* bytes, uint32_t count);

    // The validity steps shared by the kinds; each logs its own failure.
    bool IsIdValid() const;
    bool IsOpCodeValid(uint16_t opCode, const Os::Log::Context& context) const;

private:
    uint32_t m_length;
    uint8_t m_buffer[kBufferSize];
};

// Each byte within the packet length as two lower-case hexadecimal digits
// and a blank.
kiv::text<char>& operator<<(kiv::text<char>& text, const Message& message);

} // namespace ArtNet
