// ArtPoll: the fields of a received poll and its validity check.

#include "artnet/art_poll.h"

#include "artnet/message_test_support.h"

#include <gtest/gtest.h>

namespace {

using ArtNet::ArtPoll;
using ArtNet::Message;
using namespace ArtNet::test_support;

using ArtPollTest = LogTest;

// A poll as a controller sends it (14 bytes).
Image Poll(uint8_t talkToMe, uint8_t versionHigh = 0x00, uint8_t versionLow = 0x0E)
{
    // 8 ID bytes plus OpCode, ProtVer, TalkToMe and Priority make the 14 bytes. The version
    // defaults to 0x00 0x0E, which is 14.
    return {
        Id(),
        {8, {0x00, 0x20}, "OpCode 0x2000, little-endian"},
        {10, {versionHigh, versionLow}, "ProtVer, big-endian"},
        {12, {talkToMe}, "TalkToMe"},
        {13, {0x00}, "Priority"},
    };
}

TEST_F(ArtPollTest, ReceivedPollReadsItsFields)
{
    // TalkToMe 0x02 has bit 0 clear, so the poll reads as broadcast.
    const ArtPoll poll(Received(Poll(0x02)));
    EXPECT_EQ(poll.GetOpCode(), 0x2000);
    EXPECT_EQ(poll.GetProtocolVersion(), 14);
    EXPECT_FALSE(poll.IsUnicast());
    EXPECT_TRUE(poll.IsValid());
    EXPECT_EQ(Take(), std::vector<Record>{});
    // ProtVer is big-endian: 0x01, 0x02 reads as 0x0102, which is 258.
    EXPECT_EQ(ArtPoll(Received(Poll(0x02, 0x01, 0x02))).GetProtocolVersion(), 0x0102);
}

TEST_F(ArtPollTest, UnicastIsBitZeroOfTalkToMe)
{
    const struct {
        uint8_t talkToMe;
        bool unicast;
    } cases[] = {{0x00, false}, {0x01, true}, {0x02, false}, {0x03, true}, {0xFE, false}, {0xFF, true}};
    for (const auto& c : cases)
        EXPECT_EQ(ArtPoll(Received(Poll(c.talkToMe))).IsUnicast(), c.unicast) << int(c.talkToMe);
}

TEST_F(ArtPollTest, TalkToMeBeyondAShortPollReadsAsBroadcast)
{
    // A length of 13 includes offset 12, so the TalkToMe bit is read.
    EXPECT_TRUE(ArtPoll(Received(Poll(0x01), 13)).IsUnicast());
    // A length of 12 stops just before TalkToMe, which then reads as 0, which is broadcast.
    EXPECT_FALSE(ArtPoll(Received(Poll(0x01), 12)).IsUnicast());
}

TEST_F(ArtPollTest, ValidityChecksOpCodeThenVersionThenId)
{
    const struct {
        const char* name;
        Image image;
        uint32_t packetLength;
        std::vector<Record> records;
    } cases[] = {
        {"version 14", Poll(0, 0x00, 0x0E), 1472, {}},
        {"version 15", Poll(0, 0x00, 0x0F), 1472, {}},
        {"version 256", Poll(0, 0x01, 0x00), 1472, {}},
        {"the poll alone", Poll(0), 14, {}},
        {"version 13", Poll(0, 0x00, 0x0D), 1472, {{"ArtNet.ArtPoll", Os::Log::kError, "Version field validation failure"}}},
        {"version 0", Poll(0, 0x00, 0x00), 1472, {{"ArtNet.ArtPoll", Os::Log::kError, "Version field validation failure"}}},
        {"version not received", Poll(0), 10, {{"ArtNet.ArtPoll", Os::Log::kError, "Version field validation failure"}}},
        {"half a version received", Poll(0), 11, {{"ArtNet.ArtPoll", Os::Log::kError, "Version field validation failure"}}},
        {"a reply's OpCode and version 13",
         [] {
             // The OpCode is checked first, so the too-low version 13 is never reached and logs
             // nothing.
             Image image = Poll(0, 0x00, 0x0D);
             image.push_back({8, {0x00, 0x21}, "OpCode 0x2100"});
             return image;
         }(),
         1472,
         {{"ArtNet.ArtPoll", Os::Log::kError, "OpCode field validation failure"}}},
        {"a bad ID",
         [] {
             Image image = Poll(0);
             // Byte 7 is the ID's closing NUL; a blank there fails the ID, which is logged under
             // Message.
             image.push_back({7, {' '}, "ID's last byte"});
             return image;
         }(),
         1472,
         {{"ArtNet.Message", Os::Log::kError, "ID field validation failure"}}},
    };
    for (const auto& c : cases) {
        const ArtPoll poll(Received(c.image, c.packetLength));
        // Valid exactly when no log record is expected.
        EXPECT_EQ(poll.IsValid(), c.records.empty()) << c.name;
        EXPECT_EQ(Take(), c.records) << c.name;
    }
}

} // namespace
