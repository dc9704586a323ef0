#pragma once
// ArtPollReply: a node's answer to a poll; the system's own, and those that
// other nodes send.

#include "artnet/message.h"

namespace Os {
class NetworkAdapter;
}

namespace ArtNet {

class ArtPollReply : public Message {
public:
    static constexpr uint32_t kPacketSize = 239;
    static constexpr uint32_t kShortNameSize = 18;
    static constexpr uint32_t kLongNameSize = 64;
    static constexpr uint32_t kMacSize = 6;
    // The UDP port the reply names (the node itself listens elsewhere).
    static constexpr uint16_t kPort = 0x1936;
    static constexpr uint8_t kStatus1 = 0xD0;
    // The maker's ESTA manufacturer code, from the range kept for prototypes.
    static constexpr uint16_t kEstaManufacturer = 0x7FF0;

    // The system's reply for an adapter of that host-order IPv4 address and
    // MAC (kMacSize bytes): every byte up to kPacketSize written, this
    // build's number as VersInfo, the platform's OEM code as Oem.
    ArtPollReply(uint32_t ipAddress, const uint8_t* macAddress);
    // The reply for the Art-Net adapter: its address and MAC, from one
    // snapshot of ArtNet::Adapter::Get.
    ArtPollReply();
    // The reply for that adapter's address and MAC.
    explicit ArtPollReply(const Os::NetworkAdapter& adapter);
    explicit ArtPollReply(const Message& message);
    ArtPollReply(const ArtPollReply&) = default;
    ArtPollReply& operator=(const ArtPollReply&) = default;
    using Message::operator=;
    ~ArtPollReply() override;

    // OpCode, then ID.
    bool IsValid() const override;

    // Most significant byte first at 10-13.
    void SetIpAddress(uint32_t ipAddress);
    // Little-endian at 14-15.
    void SetPort(uint16_t port);
    // Big-endian at 16-17.
    void SetVersionInfo(uint16_t version);
    // Big-endian at 20-21.
    void SetOem(uint16_t oem);
    // Little-endian at 24-25.
    void SetEstaManufacturer(uint16_t code);
    // The field is zeroed, then at most 17 (63) characters are copied, so it
    // always ends in a NUL; null leaves it zero.
    void SetShortName(const char* name);
    void SetLongName(const char* name);
    void SetStyle(uint8_t style);
    // kMacSize bytes, first byte first.
    void SetMacAddress(const uint8_t* macAddress);

    // The kShortNameSize-byte field; a name of that length has no NUL.
    const char* GetShortName() const;

    // "ArtPollReply" under "ArtNet".
    static Os::Log::Context& GetLogContext();
};

} // namespace ArtNet
