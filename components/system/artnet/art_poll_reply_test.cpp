// ArtPollReply: the system's reply byte by byte, the writers, the names and
// the validity check.

#include "artnet/art_poll_reply.h"

#include "artnet/message_test_support.h"
#include "kivlib/program.h"
#include "os/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ArtNet::ArtPollReply;
using ArtNet::Message;
using namespace ArtNet::test_support;

using ArtPollReplyTest = LogTest;

constexpr uint32_t kIp = 0x0A000014; // 10.0.0.20
// Appears byte for byte at offsets 201-206 of the reply image.
constexpr uint8_t kMac[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};

ArtPollReply Reply()
{
    // A fixed address and MAC make every test's starting image the same.
    return ArtPollReply(kIp, kMac);
}

TEST_F(ArtPollReplyTest, SystemReplyIsWrittenByteByByte)
{
    const uint16_t build = kiv::Program::GetSoftwareId().m_build;
    const uint16_t oem = Os::Platform().GetOemCode();
    // The VersInfo bytes 0x0C 0xEA expected below are 3306 big-endian, so the test stops here if
    // the build number differs.
    ASSERT_EQ(build, 3306);

    const ArtPollReply reply = Reply();
    EXPECT_EQ(reply.GetPacketLength(), 239u);
    // The Oem bytes are derived from the platform's code at run time, split high byte first to
    // match SetOem's big-endian write.
    ExpectImage(reply,
                {
                    Id(),
                    {8, {0x00, 0x21}, "OpCode 0x2100, little-endian"},
                    {10, {0x0A, 0x00, 0x00, 0x14}, "IpAddress, most significant byte first"},
                    {14, {0x36, 0x19}, "Port 0x1936, little-endian"},
                    {16, {0x0C, 0xEA}, "VersInfo 3306, big-endian"},
                    {18, {0x00}, "NetSwitch"},
                    {19, {0x00}, "SubSwitch"},
                    {20, {static_cast<uint8_t>(oem >> 8), static_cast<uint8_t>(oem)}, "Oem, big-endian"},
                    {22, {0x00}, "Ubea"},
                    {23, {0xD0}, "Status1"},
                    {24, {0xF0, 0x7F}, "EstaMan, little-endian"},
                    {26, std::vector<uint8_t>(18, 0), "ShortName"},
                    {44, std::vector<uint8_t>(64, 0), "LongName"},
                    {108, std::vector<uint8_t>(64, 0), "NodeReport"},
                    {172, std::vector<uint8_t>(28, 0), "port fields"},
                    {200, {0x00}, "Style"},
                    {201, {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}, "MAC"},
                    {207, std::vector<uint8_t>(32, 0), "remaining fields and filler"},
                },
                Message::kBufferSize);
    EXPECT_TRUE(reply.IsValid());
    // A valid reply logs nothing.
    EXPECT_EQ(Take(), std::vector<Record>{});
}

TEST_F(ArtPollReplyTest, WritersPutTheirFieldInItsOrder)
{
    const uint8_t mac[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    // Each case pairs a writer with the only bytes it may change.
    const struct {
        const char* name;
        void (*write)(ArtPollReply&, const uint8_t* mac);
        Field field;
    } cases[] = {
        {"SetIpAddress", [](ArtPollReply& r, const uint8_t*) { r.SetIpAddress(0xC0A80102); },
         {10, {0xC0, 0xA8, 0x01, 0x02}, "IpAddress"}},
        {"SetPort", [](ArtPollReply& r, const uint8_t*) { r.SetPort(0x192F); }, {14, {0x2F, 0x19}, "Port"}},
        {"SetVersionInfo", [](ArtPollReply& r, const uint8_t*) { r.SetVersionInfo(0x1234); },
         {16, {0x12, 0x34}, "VersInfo"}},
        {"SetOem", [](ArtPollReply& r, const uint8_t*) { r.SetOem(0x000B); }, {20, {0x00, 0x0B}, "Oem"}},
        {"SetEstaManufacturer", [](ArtPollReply& r, const uint8_t*) { r.SetEstaManufacturer(0x1234); },
         {24, {0x34, 0x12}, "EstaMan"}},
        {"SetStyle", [](ArtPollReply& r, const uint8_t*) { r.SetStyle(0x05); }, {200, {0x05}, "Style"}},
        {"SetMacAddress", [](ArtPollReply& r, const uint8_t* m) { r.SetMacAddress(m); },
         {201, {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}, "MAC"}},
    };
    for (const auto& c : cases) {
        ArtPollReply reply = Reply();
        // A copy taken before the write, so every byte outside the field can be checked as
        // unchanged.
        const ArtPollReply before = reply;
        c.write(reply, mac);
        const uint8_t* bytes = reply.GetBuffer();
        // All kBufferSize bytes are compared, not just the 239 sent, so a writer straying past the
        // packet is caught too.
        for (uint32_t i = 0; i < Message::kBufferSize; ++i) {
            const bool inField = i >= c.field.offset && i < c.field.offset + c.field.bytes.size();
            const uint8_t expected = inField ? c.field.bytes[i - c.field.offset] : before.GetBuffer()[i];
            EXPECT_EQ(bytes[i], expected) << c.name << " at offset " << i;
        }
        // Writers never change the packet length.
        EXPECT_EQ(reply.GetPacketLength(), 239u) << c.name;
    }
}

std::string FieldText(const ArtPollReply& reply, uint32_t offset, uint32_t size)
{
    // A fixed-size string keeps embedded NULs, so trailing zeros are compared and not cut off at
    // the first NUL.
    return std::string(reinterpret_cast<const char*>(reply.GetBuffer()) + offset, size);
}

TEST_F(ArtPollReplyTest, NamesAreCutToLeaveANul)
{
    // 30 characters, past the short name's 17-character limit.
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    const std::string seventy(70, 'L');
    const std::string seventeen = thirty.substr(0, 17);
    const std::string sixtyThree(63, 'L');
    const struct {
        const char* name;
        const char* shortName;
        const char* longName;
        std::string shortField;
        std::string longField;
    } cases[] = {
        {"none", nullptr, nullptr, std::string(18, '\0'), std::string(64, '\0')},
        {"empty", "", "", std::string(18, '\0'), std::string(64, '\0')},
        {"short", "Node", "Lumeno node", std::string("Node") + std::string(14, '\0'),
         std::string("Lumeno node") + std::string(53, '\0')},
        {"too long", thirty.c_str(), seventy.c_str(), seventeen + '\0', sixtyThree + '\0'},
        {"just fitting", seventeen.c_str(), sixtyThree.c_str(), seventeen + '\0', sixtyThree + '\0'},
    };
    for (const auto& c : cases) {
        ArtPollReply reply = Reply();
        // A longer name first, so that a shorter one must clear its tail.
        reply.SetShortName(thirty.c_str());
        // 70 L's fill the long field's 63 characters, so each case starts with no zero bytes
        // before 107.
        reply.SetLongName(seventy.c_str());
        reply.SetShortName(c.shortName);
        reply.SetLongName(c.longName);
        EXPECT_EQ(FieldText(reply, 26, 18), c.shortField) << c.name;
        EXPECT_EQ(FieldText(reply, 44, 64), c.longField) << c.name;
        // Byte 25 is EstaMan's high byte, 0x7F of 0x7FF0 little-endian, just before ShortName at
        // 26. Byte 108 is the first after LongName's 44-107, so neither name spills.
        EXPECT_EQ(reply.GetBuffer()[25], 0x7F) << c.name << ": EstaMan untouched";
        EXPECT_EQ(reply.GetBuffer()[108], 0x00) << c.name << ": NodeReport untouched";
    }
}

TEST_F(ArtPollReplyTest, ShortNameIsReadWhereItStands)
{
    ArtPollReply reply = Reply();
    reply.SetShortName("Lumeno");
    // The same address, not a copy of the name.
    EXPECT_EQ(reply.GetShortName(), reinterpret_cast<const char*>(reply.GetBuffer() + 26));
    EXPECT_STREQ(reply.GetShortName(), "Lumeno");
}

TEST_F(ArtPollReplyTest, ReplyHeardBackReadsAsSent)
{
    ArtPollReply sent = Reply();
    sent.SetShortName("Lumeno");
    sent.SetLongName("Lumeno previsualisation input");
    sent.SetOem(0x000B);

    // The receive side: the datagram at the start of a zeroed full-size buffer.
    Message received;
    // Only the 239 sent bytes are copied over a zeroed buffer whose length stays at the default
    // 1472.
    std::memset(received.GetBuffer(), 0, Message::kBufferSize);
    std::memcpy(received.GetBuffer(), sent.GetBuffer(), sent.GetPacketLength());
    const ArtPollReply heard(received);
    // The wrapper keeps the receive buffer's length, not the 239 of the reply as sent.
    EXPECT_EQ(heard.GetPacketLength(), 1472u);
    EXPECT_TRUE(heard.IsValid());
    EXPECT_EQ(heard.GetOpCode(), 0x2100);
    EXPECT_STREQ(heard.GetShortName(), "Lumeno");
    // The 239 bytes as sent come back unchanged, so every field reads as written.
    EXPECT_EQ(0, std::memcmp(heard.GetBuffer(), sent.GetBuffer(), 239));
    EXPECT_EQ(Take(), std::vector<Record>{});
}

TEST_F(ArtPollReplyTest, ValidityChecksOpCodeThenId)
{
    ArtPollReply reply = Reply();
    // A poll's OpCode fails first, logged under ArtPollReply's context; the ID is then not
    // checked, so one record results.
    reply.SetOpCode(0x2000);
    EXPECT_FALSE(reply.IsValid());
    EXPECT_EQ(Take(), (std::vector<Record>{{"ArtNet.ArtPollReply", Os::Log::kError, "OpCode field validation failure"}}));

    reply.SetOpCode(0x2100);
    // With the OpCode right again, the broken ID is logged under Message's context, since
    // IsIdValid uses that context and not the caller's.
    reply.GetBuffer()[0] = 'a';
    EXPECT_FALSE(reply.IsValid());
    EXPECT_EQ(Take(), (std::vector<Record>{{"ArtNet.Message", Os::Log::kError, "ID field validation failure"}}));
}

} // namespace
