// ArtDmx: the default frame, a received frame's fields, the validity check and
// the channel writer.

#include "artnet/art_dmx.h"

#include "artnet/message_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using ArtNet::ArtDmx;
using ArtNet::Message;
using namespace ArtNet::test_support;

using ArtDmxTest = LogTest;

// A frame as the console sends it: Length `length` and as many channels
// 1, 2, 3, ... as a DMX universe holds.
Image Frame(uint16_t length, uint8_t sequence = 7, uint8_t subUni = 0x3A)
{
    // Channels stop at 512 even when the Length field says more, which lets the out-of-range
    // Length cases still build a frame.
    std::vector<uint8_t> channels(std::min(length, ArtNet::ArtDmx::kMaxChannels));
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i] = static_cast<uint8_t>(i + 1);
    // Net is 1, not 0, so the tests show that GetUniverseAddress ignores it.
    return {
        Id(),
        {8, {0x00, 0x50}, "OpCode 0x5000, little-endian"},
        {10, {0x00, 0x0E}, "ProtVer 14, big-endian"},
        {12, {sequence}, "Sequence"},
        {13, {0x00}, "Physical"},
        {14, {subUni}, "SubUni"},
        {15, {0x01}, "Net"},
        {16, {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}, "Length, big-endian"},
        {18, channels, "Data"},
    };
}

TEST_F(ArtDmxTest, DefaultFrameIsTheHeaderWithSequenceOne)
{
    const ArtDmx dmx;
    EXPECT_EQ(dmx.GetPacketLength(), 18u);
    ExpectImage(dmx,
                {
                    Id(),
                    {8, {0x00, 0x50}, "OpCode 0x5000, little-endian"},
                    {10, {0x00, 0x0E}, "ProtVer 14, big-endian"},
                    {12, {0x01}, "Sequence"},
                    {13, {0x00}, "Physical"},
                    {14, {0x00}, "SubUni"},
                    {15, {0x00}, "Net"},
                    {16, {0x00, 0x00}, "Length"},
                },
                Message::kBufferSize);
    EXPECT_EQ(dmx.GetSequence(), 1);
    EXPECT_EQ(dmx.GetLength(), 0);
    EXPECT_EQ(dmx.GetUniverseAddress().GetSubNetIndex(), 0);
    EXPECT_EQ(dmx.GetUniverseAddress().GetUniverseIndex(), 0);
}

TEST_F(ArtDmxTest, ReceivedFrameReadsItsFields)
{
    // With no length given, the received packet fills the whole 1472-byte buffer, as the next
    // check shows.
    const ArtDmx dmx(Received(Frame(3)));
    EXPECT_EQ(dmx.GetPacketLength(), 1472u);
    EXPECT_EQ(dmx.GetOpCode(), 0x5000);
    EXPECT_EQ(dmx.GetSequence(), 7);
    EXPECT_EQ(dmx.GetUniverseAddress().GetSubNetIndex(), 3);
    // SubUni 0x3A splits into subnet 3 from the high nibble and universe 10 from the low nibble.
    EXPECT_EQ(dmx.GetUniverseAddress().GetUniverseIndex(), 10);
    EXPECT_EQ(dmx.GetLength(), 3);
    EXPECT_EQ(dmx.GetData(), dmx.GetBuffer() + 18);
    EXPECT_EQ(dmx.GetData()[0], 1);
    EXPECT_EQ(dmx.GetData()[2], 3);
    // Only three channels were scripted, so the byte after them reads 0.
    EXPECT_EQ(dmx.GetData()[3], 0);
    EXPECT_TRUE(dmx.IsValid());
    EXPECT_EQ(Take(), std::vector<Record>{});
}

TEST_F(ArtDmxTest, LengthIsBigEndian)
{
    // 0x0102 is 258; reading the bytes the other way round would give 0x0201.
    EXPECT_EQ(ArtDmx(Received(Frame(0x0102))).GetLength(), 0x0102);
}

TEST_F(ArtDmxTest, AssigningAReceivedMessageTakesAllOfIt)
{
    ArtDmx slot;
    // This uses Message's assignment, brought in with using Message::operator=, and it replaces
    // the whole packet and its length.
    slot = Received(Frame(24, 9, 0x21));
    EXPECT_EQ(slot.GetPacketLength(), 1472u);
    EXPECT_EQ(slot.GetSequence(), 9);
    EXPECT_EQ(slot.GetUniverseAddress().GetSubNetIndex(), 2);
    EXPECT_EQ(slot.GetUniverseAddress().GetUniverseIndex(), 1);
    // Channel 24 is at index 23 and holds the value 24.
    EXPECT_EQ(slot.GetData()[23], 24);
}

TEST_F(ArtDmxTest, FieldsBeyondAShortPacketReadAsZero)
{
    // 15 bytes arrived: SubUni is the last of them.
    const ArtDmx dmx(Received(Frame(3, 7, 0x3A), 15));
    EXPECT_EQ(dmx.GetSequence(), 7);
    EXPECT_EQ(dmx.GetUniverseAddress().GetUniverseIndex(), 10);
    // Length is at bytes 16 and 17, beyond the 15 bytes received, so it reads 0.
    EXPECT_EQ(dmx.GetLength(), 0);
    const ArtDmx shorter(Received(Frame(3, 7, 0x3A), 12));
    // With 12 bytes received, Sequence at offset 12 did not arrive either.
    EXPECT_EQ(shorter.GetSequence(), 0);
    EXPECT_EQ(shorter.GetUniverseAddress().GetSubNetIndex(), 0);
}

TEST_F(ArtDmxTest, ValidityChecksOpCodeThenLengthThenId)
{
    const std::vector<uint8_t> badId = {'A', 'r', 't', '-', 'N', 'e', 't', '!'};
    const struct {
        const char* name;
        Image image;
        uint32_t packetLength;
        std::vector<Record> records;
    } cases[] = {
        {"one channel", Frame(1), 1472, {}},
        {"512 channels", Frame(512), 1472, {}},
        {"512 channels, all received", Frame(512), 530, {}},
        {"no channels", Frame(0), 1472, {{"ArtNet.ArtDmx", Os::Log::kError, "Data field length 0 is out of bounds"}}},
        {"513 channels", Frame(513), 1472, {{"ArtNet.ArtDmx", Os::Log::kError, "Data field length 513 is out of bounds"}}},
        {"65535 channels", Frame(0xFFFF), 1472, {{"ArtNet.ArtDmx", Os::Log::kError, "Data field length 65535 is out of bounds"}}},
        {"a poll's OpCode with no channels",
         [] {
             // Frame(0) alone would fail on Length; setting a poll's opcode shows that the OpCode
             // check comes first.
             Image image = Frame(0);
             image.push_back({8, {0x00, 0x20}, "OpCode 0x2000"});
             return image;
         }(),
         1472,
         {{"ArtNet.ArtDmx", Os::Log::kError, "OpCode field validation failure"}}},
        {"a bad ID",
         [&] {
             Image image = Frame(1);
             // The bad ID is added after the good one, and Length 1 passes, so only the ID check
             // fails.
             image.push_back({0, badId, "ID"});
             return image;
         }(),
         1472,
         {{"ArtNet.Message", Os::Log::kError, "ID field validation failure"}}},
        // A Length in bounds whose channels did not all arrive.
        {"channels beyond the datagram", Frame(24), 30,
         {{"ArtNet.ArtDmx", Os::Log::kError, "Data field length 24 exceeds the 12 data bytes received"}}},
        {"last channel not received", Frame(512), 529,
         {{"ArtNet.ArtDmx", Os::Log::kError, "Data field length 512 exceeds the 511 data bytes received"}}},
        {"no channel received", Frame(1), 18,
         {{"ArtNet.ArtDmx", Os::Log::kError, "Data field length 1 exceeds the 0 data bytes received"}}},
        {"no Length received", Frame(3), 16, {{"ArtNet.ArtDmx", Os::Log::kError, "Data field length 0 is out of bounds"}}},
        {"no OpCode received", Frame(3), 9, {{"ArtNet.ArtDmx", Os::Log::kError, "OpCode field validation failure"}}},
    };
    // The packet lengths trace as follows: 530 is the header plus 512 channels; 30 leaves 12 data
    // bytes; 529 leaves 511; 18 leaves 0. 16 ends before Length, so Length reads 0; 9 ends inside
    // OpCode.
    for (const auto& c : cases) {
        const ArtDmx dmx(Received(c.image, c.packetLength));
        EXPECT_EQ(dmx.IsValid(), c.records.empty()) << c.name;
        EXPECT_EQ(Take(), c.records) << c.name;
    }
}

TEST_F(ArtDmxTest, ValidityCheckIsVirtual)
{
    const ArtDmx dmx(Received(Frame(0)));
    const Message& message = dmx;
    // Called through a Message reference, the ArtDmx check still runs and logs under
    // ArtNet.ArtDmx.
    EXPECT_FALSE(message.IsValid());
    EXPECT_EQ(Take(), (std::vector<Record>{{"ArtNet.ArtDmx", Os::Log::kError, "Data field length 0 is out of bounds"}}));
}

TEST_F(ArtDmxTest, SetChannelWritesAfterTheHeaderAndLeavesTheLength)
{
    ArtDmx dmx;
    dmx.SetChannel(0x11, 0);
    dmx.SetChannel(0x22, 511);
    // Index 511 is channel 512, at buffer byte 529. Index 1453 is buffer byte 1471, the last one,
    // past the 512 channels but still accepted.
    dmx.SetChannel(0x33, 1453);
    EXPECT_EQ(dmx.GetBuffer()[18], 0x11);
    EXPECT_EQ(dmx.GetBuffer()[529], 0x22);
    EXPECT_EQ(dmx.GetBuffer()[1471], 0x33);
    EXPECT_EQ(dmx.GetData()[511], 0x22);
    // The Length field and the packet length both stay at their defaults.
    EXPECT_EQ(dmx.GetLength(), 0);
    EXPECT_EQ(dmx.GetPacketLength(), 18u);
}

using ArtDmxDeathTest = LogTest;

TEST_F(ArtDmxDeathTest, ChannelBeyondTheBufferTraps)
{
    ArtDmx dmx;
    // 1454 is kDataCapacity: 1472 minus the 18-byte header.
    EXPECT_DEATH(dmx.SetChannel(1, 1454), "Trap: 'index>=kDataCapacity' is TRUE");
}

} // namespace
