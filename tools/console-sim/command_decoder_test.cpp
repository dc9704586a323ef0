/*
 * Checks the decoder against hand-built messages. Each Case pairs the call that would send it, its
 * bytes and the text expected back, and a loop compares them, tagging any failure with the call.
 * The tables cover the programmer's worked messages, the 14-bit and level limits, a spoilt
 * checksum, and byte strings that must fall back to plain hexadecimal.
 */
#include "command_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ConsoleSim::DecodeCommand;
using Bytes = std::vector<uint8_t>;

// Passes the vector's bytes and size; an empty vector gives size 0, which the decoder answers with
// "midi" alone.
std::string Decode(const Bytes& bytes)
{
    return DecodeCommand(bytes.data(), bytes.size());
}

struct Case {
    const char* call;
    Bytes message;
    const char* decoded;
};

// The host's worked programmer messages decode back to the calls that made them.
TEST(CommandDecoder, WorkedMessagesNameTheirCalls)
{
    // Each checksum here is the decoder's rule worked by hand; for intensity, 0x30 + 0x01 + 0x02 +
    // 0x01 + 0x7F = 0xB3, inverted and masked to 0x4C.
    const Case cases[] = {
        {"ClearProgrammer()",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00,
          0x20,                   // clear programmer
          0x5F,                   // checksum
          0xF7},
         "clear programmer"},
        {"SelectNone()",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00,
          0x21,                   // select none (short shape)
          0x5E,                   // checksum
          0xF7},
         "select none"},
        {"SelectFixture(1)",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00,
          0x24,                   // select
          0x00, 0x00,
          0x01, 0x00,             // fixture, low 7 bits first
          0x5A,                   // checksum
          0xF7},
         "select 1"},
        {"DeselectFixture(200)",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00,
          0x23,                   // deselect
          0x00, 0x00,
          0x48, 0x01,             // fixture 200
          0x13,                   // checksum
          0xF7},
         "deselect 200"},
        {"KnockoutFixture(300)",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00,
          0x21,                   // knockout (fixture shape)
          0x00, 0x00,
          0x2C, 0x02,             // fixture 300
          0x30,                   // checksum
          0xF7},
         "knockout 300"},
        {"SetFixtureIntensity(1, 255)",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00,
          0x30,                   // parameter
          0x00, 0x00,
          0x01, 0x00,             // fixture 1
          0x02,                   // intensity
          0x00, 0x00,
          0x01, 0x7F,             // level: bit 7, then the low 7 bits
          0x4C,                   // checksum
          0xF7},
         "intensity 1 = 255"},
        {"SetFixturePanTilt(1, 1000, 1000), pan",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00,
          0x30,                   // parameter
          0x00, 0x00,
          0x01, 0x00,             // fixture 1
          0x00,                   // pan
          0x00, 0x00,
          0x68, 0x07,             // 1000, low 7 bits first
          0x5F,                   // checksum
          0xF7},
         "pan 1 = 1000"},
        {"SetFixturePanTilt(1, 1000, 1000), tilt",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00,
          0x30,                   // parameter
          0x00, 0x00,
          0x01, 0x00,             // fixture 1
          0x01,                   // tilt
          0x00, 0x00,
          0x68, 0x07,             // 1000
          0x5E,                   // checksum
          0xF7},
         "tilt 1 = 1000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.message), c.decoded) << c.call;
}

TEST(CommandDecoder, FourteenBitValuesAndLevelsAtTheirLimits)
{
    // 0x7F, 0x7F is the largest 14-bit fixture, 127 + 127 * 128 = 16383. Its checksum is 0x24 +
    // 0x7F + 0x7F = 0x122, kept as 0x22, inverted and masked to 0x5D. Level 128 is 0x01, 0x00, the
    // smallest level that needs the top-bit byte.
    const Case cases[] = {
        {"SelectFixture(16383)",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x24, 0x00, 0x00,
          0x7F, 0x7F,             // fixture 16383
          0x5D, 0xF7},
         "select 16383"},
        {"SetFixtureIntensity(1, 128)",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x30, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00,
          0x01, 0x00,             // level 128
          0x4B, 0xF7},
         "intensity 1 = 128"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.message), c.decoded) << c.call;
}

TEST(CommandDecoder, SpoiltChecksumShowsTheBytes)
{
    // 0x5E is one below the good 0x5F, so the frame passes every check but the checksum, and the
    // bytes come back with the note.
    EXPECT_EQ(Decode({0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x20,
                      0x5E,               // one off
                      0xF7}),
              "midi F0 7F 00 02 00 00 20 5E F7 (bad checksum)");
}

// Anything that is not one of the programmer's messages is shown as it came.
TEST(CommandDecoder, OtherBytesShowAsMidi)
{
    // A note on and an empty string fail the length check. The 0x22 command and unknown parameter
    // 3 carry good checksums (0x22 gives 0x5D; 0x30 + 0x01 + 0x03 = 0x34 gives 0x4B), so they pass
    // Frame yet have no name and get no checksum note. The other device id, the 0xF6 end, the 0x81
    // data byte and the 10-byte message each fail Frame before the checksum counts.
    const Case cases[] = {
        {"note on", {0x90, 0x3C, 0x7F}, "midi 90 3C 7F"},
        {"no bytes", {}, "midi"},
        {"unknown short command",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x22, 0x5D, 0xF7},
         "midi F0 7F 00 02 00 00 22 5D F7"},
        {"other device id",
         {0xF0, 0x7F, 0x01, 0x02, 0x00, 0x00, 0x20, 0x5F, 0xF7},
         "midi F0 7F 01 02 00 00 20 5F F7"},
        {"no end byte",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x20, 0x5F, 0xF6},
         "midi F0 7F 00 02 00 00 20 5F F6"},
        {"data byte with bit 7",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x24, 0x00, 0x00, 0x81, 0x00, 0x5A, 0xF7},
         "midi F0 7F 00 02 00 00 24 00 00 81 00 5A F7"},
        {"unknown parameter 3",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x30, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00,
          0x00, 0x00, 0x4B, 0xF7},
         "midi F0 7F 00 02 00 00 30 00 00 01 00 03 00 00 00 00 4B F7"},
        {"short message one byte too long",
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x20, 0x00, 0x5F, 0xF7},
         "midi F0 7F 00 02 00 00 20 00 5F F7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.message), c.decoded) << c.call;
}

} // namespace
