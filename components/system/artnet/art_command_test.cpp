// ArtCommand: the default packet, the data writers and the validity check.

#include "artnet/art_command.h"

#include "artnet/message_test_support.h"

#include <gtest/gtest.h>

namespace {

using ArtNet::ArtCommand;
using ArtNet::Message;
using namespace ArtNet::test_support;

using ArtCommandTest = LogTest;

const Image kDefaultHeader = {
    Id(),
    {8, {0x00, 0x24}, "OpCode 0x2400, little-endian"},
    {10, {0x00, 0x0E}, "ProtVer 14, big-endian"},
    {12, {0x00, 0x00}, "EstaMan"},
    {14, {0x00, 0x00}, "Length"},
};

TEST_F(ArtCommandTest, DefaultPacketIsTheHeader)
{
    const ArtCommand command;
    EXPECT_EQ(command.GetPacketLength(), 16u);
    ExpectImage(command, kDefaultHeader, Message::kBufferSize);
    EXPECT_TRUE(command.IsValid());
}

TEST_F(ArtCommandTest, CommandBytesFollowTheHeaderUnchanged)
{
    // A selection: system-exclusive, command, data, checksum, end.
    const std::vector<uint8_t> sysex = {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x01, 0x05, 0x7A, 0xF7};
    ArtCommand command;
    command.SetDataLength(static_cast<uint16_t>(sysex.size()));
    command.SetData(sysex.data(), static_cast<uint16_t>(sysex.size()));
    // The 16-byte header plus 10 data bytes.
    EXPECT_EQ(command.GetPacketLength(), 26u);
    ExpectImage(command,
                {
                    Id(),
                    {8, {0x00, 0x24}, "OpCode 0x2400, little-endian"},
                    {10, {0x00, 0x0E}, "ProtVer 14, big-endian"},
                    {12, {0x00, 0x00}, "EstaMan"},
                    {14, {0x00, 0x0A}, "Length 10, big-endian"},
                    {16, sysex, "Data"},
                },
                Message::kBufferSize);
}

TEST_F(ArtCommandTest, DataLengthIsBigEndianAndSetsThePacketLength)
{
    // 1456 is kMaxDataLength, the largest length allowed, and it makes the packet 1472 bytes, the
    // whole buffer. 0x0123 plus the 16-byte header gives 0x0133.
    const struct {
        uint16_t length;
        uint8_t high, low;
        uint32_t packetLength;
    } cases[] = {
        {0, 0x00, 0x00, 16},
        {1, 0x00, 0x01, 17},
        {0x0123, 0x01, 0x23, 0x0133},
        {1456, 0x05, 0xB0, 1472},
    };
    for (const auto& c : cases) {
        ArtCommand command;
        command.SetDataLength(c.length);
        EXPECT_EQ(command.GetBuffer()[14], c.high) << c.length;
        EXPECT_EQ(command.GetBuffer()[15], c.low) << c.length;
        EXPECT_EQ(command.GetPacketLength(), c.packetLength) << c.length;
    }
}

TEST_F(ArtCommandTest, FullDataAreaFillsTheBuffer)
{
    // The bytes run 0 to 255 and repeat, so a copy to the wrong offset would not match.
    std::vector<uint8_t> data(1456);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    ArtCommand command;
    command.SetDataLength(1456);
    command.SetData(data.data(), 1456);
    EXPECT_EQ(0, std::memcmp(command.GetBuffer() + 16, data.data(), data.size()));
    EXPECT_TRUE(command.IsValid());
}

TEST_F(ArtCommandTest, CopyCarriesThePacket)
{
    const uint8_t bytes[] = {0xF0, 0x7F, 0xF7};
    ArtCommand sent;
    sent.SetDataLength(3);
    sent.SetData(bytes, 3);

    // The copy constructor is defaulted. 19 is the 16-byte header plus 3 data bytes.
    const ArtCommand copy(sent);
    EXPECT_EQ(copy.GetPacketLength(), 19u);
    EXPECT_EQ(0, std::memcmp(copy.GetBuffer(), sent.GetBuffer(), 19));
    EXPECT_TRUE(copy.IsValid());
}

TEST_F(ArtCommandTest, ValidityChecksOpCodeThenId)
{
    ArtCommand command;
    // With the ArtDmx opcode, the first check fails and the ID check never runs, so only the
    // ArtCommand record appears.
    command.SetOpCode(0x5000);
    EXPECT_FALSE(command.IsValid());
    EXPECT_EQ(Take(), (std::vector<Record>{{"ArtNet.ArtCommand", Os::Log::kError, "OpCode field validation failure"}}));

    command.SetOpCode(0x2400);
    // Byte 7 is the last byte of the ID. With the opcode restored, only the ID check fails, and
    // that record comes from the Message context, not the ArtCommand one.
    command.GetBuffer()[7] = '!';
    EXPECT_FALSE(command.IsValid());
    EXPECT_EQ(Take(), (std::vector<Record>{{"ArtNet.Message", Os::Log::kError, "ID field validation failure"}}));
}

using ArtCommandDeathTest = LogTest;

TEST_F(ArtCommandDeathTest, DataBeyondTheDataAreaTraps)
{
    const std::vector<uint8_t> data(1457);
    ArtCommand command;
    // 1457 is one past kMaxDataLength. Each death statement runs in its own child process, so the
    // second starts from an untouched command.
    EXPECT_DEATH(command.SetDataLength(1457), "Trap: 'length>kMaxDataLength' is TRUE");
    EXPECT_DEATH(command.SetData(data.data(), 1457), "Trap: 'length>kMaxDataLength' is TRUE");
}

} // namespace
