// The raw message: header bytes, copies, reads within the packet length, the
// ID check, the hexadecimal text form and the log contexts of the packets.

#include "artnet/message.h"

#include "artnet/art_command.h"
#include "artnet/art_dmx.h"
#include "artnet/art_poll.h"
#include "artnet/art_poll_reply.h"
#include "artnet/artnet_log.h"
#include "artnet/message_test_support.h"
#include "kivlib/text.h"
#include "os/log_context.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ArtNet::Message;
using namespace ArtNet::test_support;

using MessageTest = LogTest;

std::string TextOf(const Message& message)
{
    kiv::text<char> text(1500);
    text << message;
    return std::string(text.c_str(), text.size());
}

// A received datagram whose every byte differs from its neighbours.
Message Patterned()
{
    // Patterned starts at kIdSize, so the ID stays as the default constructor wrote it. Each later
    // byte is i * 7 + 1 cut to eight bits: offset 8 gets 57 (0x39) and offset 9 gets 64 (0x40).
    // Neighbours differ by 7 modulo 256, which is never zero.
    Message message;
    for (uint32_t i = Message::kIdSize; i < Message::kBufferSize; ++i)
        message.GetBuffer()[i] = static_cast<uint8_t>(i * 7 + 1);
    return message;
}

TEST_F(MessageTest, ReceiveBufferHoldsIdAndOpCodeZeroInFullLength)
{
    // A default Message spans the whole buffer. ExpectImage with kBufferSize checks that every
    // byte after the ID, apart from the two OpCode bytes, is zero.
    const Message message;
    EXPECT_EQ(message.GetPacketLength(), 1472u);
    EXPECT_EQ(message.GetOpCode(), 0);
    ExpectImage(message, {Id(), {8, {0x00, 0x00}, "OpCode"}}, Message::kBufferSize);
}

TEST_F(MessageTest, OpCodeIsLittleEndianAndProtocolVersionBigEndian)
{
    // The OpCode is written low byte first, so 0x1234 lands as 34 12. ProtVer is written high byte
    // first at offsets 10 and 11. Every other byte must stay zero.
    Message message(0x2100);
    EXPECT_EQ(message.GetPacketLength(), 1472u);
    EXPECT_EQ(message.GetOpCode(), 0x2100);
    message.SetOpCode(0x1234);
    message.SetProtocolVersion(0x0A0B);
    ExpectImage(message,
                {
                    Id(),
                    {8, {0x34, 0x12}, "OpCode, little-endian"},
                    {10, {0x0A, 0x0B}, "ProtVer, big-endian"},
                },
                Message::kBufferSize);
    EXPECT_EQ(message.GetOpCode(), 0x1234);
}

TEST_F(MessageTest, OpCodeIsReadOnlyWithinThePacket)
{
    // The low OpCode byte is 0x00 and the high byte is 0x50. A read that looked past a 9-byte
    // packet would therefore give 0x5000 instead of 0.
    const Image image = {Id(), {8, {0x00, 0x50}, "OpCode"}};
    const struct {
        uint32_t length;
        uint16_t opCode;
    } cases[] = {
        {8, 0x0000},  // no OpCode arrived
        {9, 0x0000},  // its low byte only
        {10, 0x5000}, // all of it
        {1472, 0x5000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Received(image, c.length).GetOpCode(), c.opCode) << "packet length " << c.length;
}

TEST_F(MessageTest, IdCheckWantsArtNetAndItsNulWithinThePacket)
{
    const struct {
        const char* name;
        std::vector<uint8_t> id;
        uint32_t length;
        bool valid;
    } cases[] = {
        {"the ID", {'A', 'r', 't', '-', 'N', 'e', 't', 0}, 1472, true},
        {"the ID alone", {'A', 'r', 't', '-', 'N', 'e', 't', 0}, 8, true},
        {"no NUL", {'A', 'r', 't', '-', 'N', 'e', 't', 'X'}, 1472, false},
        {"byte 7 is 0x01", {'A', 'r', 't', '-', 'N', 'e', 't', 1}, 1472, false},
        {"lower case", {'a', 'r', 't', '-', 'N', 'e', 't', 0}, 1472, false},
        {"too short a text", {'A', 'r', 't', '-', 'N', 'e', 0, 0}, 1472, false},
        {"NUL not received", {'A', 'r', 't', '-', 'N', 'e', 't', 0}, 7, false},
        {"empty datagram", {'A', 'r', 't', '-', 'N', 'e', 't', 0}, 0, false},
    };
    // The ID counts only when all eight bytes, NUL included, lie within the packet length: length
    // 8 passes and 7 fails. Each failure writes exactly one error under "ArtNet.Message". Take
    // drains the recorder after each case, so records never carry over to the next one.
    for (const auto& c : cases) {
        const Message message = Received({{0, c.id, "ID"}}, c.length);
        EXPECT_EQ(message.IsValid(), c.valid) << c.name;
        const std::vector<Record> expected =
            c.valid ? std::vector<Record>{} : std::vector<Record>{{"ArtNet.Message", Os::Log::kError, "ID field validation failure"}};
        EXPECT_EQ(Take(), expected) << c.name;
    }
}

TEST_F(MessageTest, CopyOfAFullMessageCopiesEveryByte)
{
    const Message received = Patterned();

    const Message constructed(received);
    EXPECT_EQ(constructed.GetPacketLength(), 1472u);
    EXPECT_EQ(0, std::memcmp(constructed.GetBuffer(), received.GetBuffer(), Message::kBufferSize));

    // The target first gets another OpCode and a 16-byte length, so the test shows that assignment
    // replaces both the length and all 1472 bytes.
    Message assigned(0x2400);
    assigned.SetPacketLength(16);
    assigned = received;
    EXPECT_EQ(assigned.GetPacketLength(), 1472u);
    EXPECT_EQ(0, std::memcmp(assigned.GetBuffer(), received.GetBuffer(), Message::kBufferSize));
}

TEST_F(MessageTest, CopyOfAShortPacketLeavesTheBytesBeyondIt)
{
    ArtNet::ArtDmx dmx;
    dmx.SetChannel(0x55, 0);

    // The ArtDmx packet is 18 bytes, so the channel byte at offset 18 lies outside it. Assignment
    // copies only the packet length, which leaves the patterned byte in place. Construction leaves
    // the zero of a fresh buffer there.
    Message assigned = Patterned();
    const uint8_t before = assigned.GetBuffer()[18];
    assigned = dmx;
    EXPECT_EQ(assigned.GetPacketLength(), 18u);
    EXPECT_EQ(0, std::memcmp(assigned.GetBuffer(), dmx.GetBuffer(), 18));
    EXPECT_EQ(assigned.GetBuffer()[18], before) << "the channel beyond the header is not copied";

    const Message constructed(dmx);
    EXPECT_EQ(constructed.GetPacketLength(), 18u);
    EXPECT_EQ(0, std::memcmp(constructed.GetBuffer(), dmx.GetBuffer(), 18));
    EXPECT_EQ(constructed.GetBuffer()[18], 0);
}

TEST_F(MessageTest, SelfAssignmentKeepsTheMessage)
{
    Message message = Patterned();
    const Message copy(message);
    Message& alias = message;
    // Assigning through a reference to itself must leave all bytes as they were, compared with the
    // copy taken beforehand.
    message = alias;
    EXPECT_EQ(0, std::memcmp(message.GetBuffer(), copy.GetBuffer(), Message::kBufferSize));
}

TEST_F(MessageTest, TextFormIsEachByteOfThePacketInHexWithABlank)
{
    // A default ArtCommand is 16 bytes: the ID, OpCode 0x2400 stored as 00 24, ProtVer 14 as 00
    // 0e, then zeros. Each byte becomes two lower-case hex digits and a blank.
    EXPECT_EQ(TextOf(ArtNet::ArtCommand()), "41 72 74 2d 4e 65 74 00 00 24 00 0e 00 00 00 00 ");

    Message message = Received({Id(), {8, {0xFF, 0x0A, 0xB0}, "OpCode and more"}}, 11);
    EXPECT_EQ(TextOf(message), "41 72 74 2d 4e 65 74 00 ff 0a b0 ");
    // Only bytes within the packet length are written, so a length of 0 gives an empty text.
    message.SetPacketLength(0);
    EXPECT_EQ(TextOf(message), "");
}

TEST_F(MessageTest, TextFormOfAFullBufferHasEveryByte)
{
    const std::string text = TextOf(Patterned());
    // Three characters per byte over 1472 bytes. The last byte, at offset 1471, comes from
    // Patterned's formula.
    ASSERT_EQ(text.size(), 1472u * 3);
    EXPECT_EQ(text.substr(0, 24), "41 72 74 2d 4e 65 74 00 ");
    // 1471 * 7 + 1 = 10298, 0x283a.
    EXPECT_EQ(text.substr(text.size() - 3), "3a ");
}

TEST_F(MessageTest, PacketLogContextsSitUnderArtNetWithDetailOff)
{
    // The root context has no parent. Every packet context hangs directly under it with the same
    // mask, so detail is off and errors are on.
    const Os::Log::Context& root = ArtNet::GetLogContext();
    EXPECT_EQ(root.GetFullName(), "ArtNet");
    EXPECT_EQ(root.GetParent(), nullptr);
    EXPECT_EQ(root.GetMaskForTesting(), Os::Log::kEveryLevelButDetail);

    const struct {
        const Os::Log::Context& context;
        const char* name;
    } cases[] = {
        {Message::GetLogContext(), "ArtNet.Message"},
        {ArtNet::ArtDmx::GetLogContext(), "ArtNet.ArtDmx"},
        {ArtNet::ArtCommand::GetLogContext(), "ArtNet.ArtCommand"},
        {ArtNet::ArtPoll::GetLogContext(), "ArtNet.ArtPoll"},
        {ArtNet::ArtPollReply::GetLogContext(), "ArtNet.ArtPollReply"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.context.GetFullName(), c.name);
        EXPECT_EQ(c.context.GetParent(), &root) << c.name;
        EXPECT_EQ(c.context.GetMaskForTesting(), Os::Log::kEveryLevelButDetail) << c.name;
        EXPECT_FALSE(c.context.IsEnabled(Os::Log::kDetail)) << c.name;
        EXPECT_TRUE(c.context.IsEnabled(Os::Log::kError)) << c.name;
    }
}

using MessageDeathTest = LogTest;

TEST_F(MessageDeathTest, PacketLengthBeyondTheBufferTraps)
{
    Message message;
    // A length equal to kBufferSize, 1472, is accepted. One byte more trips the trap with the
    // given text.
    message.SetPacketLength(1472);
    EXPECT_DEATH(message.SetPacketLength(1473), "Trap: 'length>kBufferSize' is TRUE");
}

} // namespace
