/*
 * Checks the sysex builders against hand-worked messages byte for byte, then probes their edges.
 * It covers the 8-bit cut of intensity levels and the 14-bit cut of fixtures and pan/tilt values,
 * negatives included. It also checks the checksum's 8-bit count and wrapping sum, and that over a
 * spread of extreme inputs every byte between F0 and F7 stays below 0x80 with the checksum
 * balancing. Small helpers build each shape into a stack array and return it as a vector, so whole
 * messages compare with EXPECT_EQ.
 */
#include "sysex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies all N bytes, with N taken from the array type, so each shape is compared at its full
// length.
template <size_t N>
Bytes ToBytes(const uint8_t (&message)[N])
{
    return Bytes(message, message + N);
}

Bytes Short(uint8_t command)
{
    uint8_t m[kSysexShortLength];
    SysexBuildShort(m, command);
    return ToBytes(m);
}

Bytes Fixture(uint8_t command, int fixture)
{
    uint8_t m[kSysexFixtureLength];
    SysexBuildFixture(m, command, fixture);
    return ToBytes(m);
}

Bytes Parameter(int fixture, uint8_t parameter, int value)
{
    uint8_t m[kSysexParameterLength];
    SysexBuildParameter(m, fixture, parameter, value);
    return ToBytes(m);
}

// One worked case: call is the label printed on failure, build makes the message, and expected
// holds the bytes traced by hand.
struct Worked {
    const char* call;
    std::function<Bytes()> build;
    Bytes expected;
};

TEST(SysexTest, WorkedMessagesByteForByte)
{
    // The checksums were worked from byte 4 onward. For DeselectFixture(200), 200 is 0xC8, split
    // as 0x48 and 0x01; 0x23 + 0x48 + 0x01 = 0x6C, which inverts to 0x93 and masks to 0x13.
    const Worked cases[] = {
        {"ClearProgrammer()", [] { return Short(kSysexClearProgrammer); },
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, // header
          0x20,                               // command
          0x5F,                               // checksum
          0xF7}},
        {"SelectNone()", [] { return Short(kSysexSelectNone); },
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, //
          0x21,                               // command
          0x5E,                               // checksum
          0xF7}},
        {"SelectFixture(1)", [] { return Fixture(kSysexSelectFixture, 1); },
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, //
          0x24,                               // command
          0x00, 0x00,                         //
          0x01, 0x00,                         // fixture, low part first
          0x5A,                               // checksum
          0xF7}},
        {"DeselectFixture(200)", [] { return Fixture(kSysexDeselectFixture, 200); },
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, //
          0x23,                               // command
          0x00, 0x00,                         //
          0x48, 0x01,                         // fixture
          0x13,                               // checksum
          0xF7}},
        {"KnockoutFixture(300)", [] { return Fixture(kSysexKnockoutFixture, 300); },
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, //
          0x21,                               // command
          0x00, 0x00,                         //
          0x2C, 0x02,                         // fixture
          0x30,                               // checksum
          0xF7}},
        {"SetFixtureIntensity(1, 255)", [] { return Parameter(1, kSysexIntensity, 255); },
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, //
          0x30,                               // command
          0x00, 0x00,                         //
          0x01, 0x00,                         // fixture
          0x02,                               // parameter: intensity
          0x00, 0x00,                         //
          0x01, 0x7F,                         // level: bit 7, then the low 7 bits
          0x4C,                               // checksum
          0xF7}},
        {"SetFixturePanTilt(1, 1000, 1000) pan", [] { return Parameter(1, kSysexPan, 1000); },
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, //
          0x30,                               // command
          0x00, 0x00,                         //
          0x01, 0x00,                         // fixture
          0x00,                               // parameter: pan
          0x00, 0x00,                         //
          0x68, 0x07,                         // pan, low part first
          0x5F,                               // checksum
          0xF7}},
        {"SetFixturePanTilt(1, 1000, 1000) tilt", [] { return Parameter(1, kSysexTilt, 1000); },
         {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, //
          0x30,                               // command
          0x00, 0x00,                         //
          0x01, 0x00,                         // fixture
          0x01,                               // parameter: tilt
          0x00, 0x00,                         //
          0x68, 0x07,                         // tilt
          0x5E,                               // checksum
          0xF7}},
    };
    // Whole vectors are compared, so a wrong length or any wrong byte fails, and the label names
    // the case.
    for (const Worked& c : cases)
        EXPECT_EQ(c.build(), c.expected) << c.call;
}

// The pan/tilt export builds the tilt into the buffer that held the pan.
TEST(SysexTest, TiltRebuiltInPanBufferMatchesFreshTilt)
{
    uint8_t m[kSysexParameterLength];
    // The second build writes over the same array, so matching a fresh tilt shows that no byte
    // from the pan build survives.
    SysexBuildParameter(m, 1, kSysexPan, 1000);
    SysexBuildParameter(m, 1, kSysexTilt, 1000);
    EXPECT_EQ(ToBytes(m), Parameter(1, kSysexTilt, 1000));

    // A different fixture and different values make any left-over pan byte or stale checksum show
    // up in the comparison.
    SysexBuildParameter(m, 77, kSysexPan, 5);
    SysexBuildParameter(m, 77, kSysexTilt, 9000);
    EXPECT_EQ(ToBytes(m), Parameter(77, kSysexTilt, 9000));
}

TEST(SysexTest, IntensityKeepsTheLevelsLowByte)
{
    struct Case {
        int level;
        uint8_t a, b;
    };
    // The level is cast to uint8_t before it is split: 256 wraps to 0, 300 to 0x2C, and -1 to 255,
    // which sends bit 7 as 01 and the rest as 7F.
    const Case cases[] = {{0, 0x00, 0x00}, {127, 0x00, 0x7F}, {128, 0x01, 0x00}, {255, 0x01, 0x7F},
                          {256, 0x00, 0x00}, {300, 0x00, 0x2C}, {-1, 0x01, 0x7F}};
    for (const Case& c : cases) {
        const Bytes m = Parameter(1, kSysexIntensity, c.level);
        EXPECT_EQ(m[14], c.a) << c.level;
        EXPECT_EQ(m[15], c.b) << c.level;
    }
}

TEST(SysexTest, FourteenBitValuesKeepTheirLowBits)
{
    struct Case {
        int value;
        uint8_t low, high;
    };
    const Case cases[] = {{0, 0x00, 0x00},     {1, 0x01, 0x00},     {127, 0x7F, 0x00}, {128, 0x00, 0x01},
                          {16383, 0x7F, 0x7F}, {16384, 0x00, 0x00}, {16385, 0x01, 0x00},
                          // two's complement: -1 is 0x3FFF in 14 bits, -16384 is 0
                          {-1, 0x7F, 0x7F},    {-16384, 0x00, 0x00}};
    for (const Case& c : cases) {
        // Both bytes start at 0xAA, which no expected value uses, so a byte the function failed to
        // write makes the test fail.
        uint8_t out[2] = {0xAA, 0xAA};
        SysexPut14(out, c.value);
        EXPECT_EQ(out[0], c.low) << c.value;
        EXPECT_EQ(out[1], c.high) << c.value;

        // The same cut is seen through the fixture field at indices 9 and 10 and through the pan
        // value at 14 and 15.
        const Bytes fixture = Fixture(kSysexSelectFixture, c.value);
        EXPECT_EQ(fixture[9], c.low) << c.value;
        EXPECT_EQ(fixture[10], c.high) << c.value;

        const Bytes pan = Parameter(1, kSysexPan, c.value);
        EXPECT_EQ(pan[14], c.low) << c.value;
        EXPECT_EQ(pan[15], c.high) << c.value;
    }
}

TEST(SysexTest, ChecksumIsInvertedSumModulo256InSevenBits)
{
    const uint8_t bytes[] = {0x7F, 0x7F, 0x7F, 0x02}; // sum 0x17F wraps to 0x7F
    EXPECT_EQ(SysexChecksum(bytes, 4), 0x00);
    // A count of 0 sums nothing; ~0 is 0xFF, masked to 0x7F.
    EXPECT_EQ(SysexChecksum(bytes, 0), 0x7F);
    EXPECT_EQ(SysexChecksum(bytes, 1), 0x00); // ~0x7F = 0x80 -> 0x00
    // The count is taken as 8-bit: 256 counts nothing.
    EXPECT_EQ(SysexChecksum(bytes, 256), 0x7F);
    // 257 cuts to 1, so the result matches the one-byte case.
    EXPECT_EQ(SysexChecksum(bytes, 256 + 1), 0x00);
}

// Between the F0 and the F7 every byte of a built message is a MIDI data byte.
TEST(SysexTest, EveryDataAndChecksumByteIsBelow0x80)
{
    // The extremes of int are included; only their low bits reach the message, and none of them
    // may bring in a high bit.
    const int values[] = {0, 1, 127, 128, 255, 256, 1000, 16383, 16384, 65535, -1, -129, 0x7FFFFFFF, -0x7FFFFFFF - 1};
    std::vector<Bytes> messages;
    for (uint8_t command : {kSysexClearProgrammer, kSysexSelectNone})
        messages.push_back(Short(command));
    for (int v : values) {
        for (uint8_t command : {kSysexKnockoutFixture, kSysexDeselectFixture, kSysexSelectFixture})
            messages.push_back(Fixture(command, v));
        // Each value is tried as the fixture with a fixed value of 1000, and as the value with a
        // fixed fixture of 1000.
        for (uint8_t parameter : {kSysexPan, kSysexTilt, kSysexIntensity}) {
            messages.push_back(Parameter(v, parameter, 1000));
            messages.push_back(Parameter(1000, parameter, v));
        }
    }
    for (const Bytes& m : messages) {
        // Guards front() and back() below, since every shape is at least the short length.
        ASSERT_GE(m.size(), kSysexShortLength);
        EXPECT_EQ(m.front(), 0xF0);
        EXPECT_EQ(m.back(), 0xF7);
        // Indices 1 to size-2 leave out only the F0 and F7, so the header bytes are checked too.
        for (size_t i = 1; i + 1 < m.size(); ++i)
            EXPECT_LT(m[i], 0x80) << "byte " << i;
        // The checksum makes the covered bytes and itself sum to 0x7F in 7 bits.
        unsigned sum = 0;
        // The sum runs from index 4 through the checksum and stops before the F7. The checksum is
        // the 7-bit inverse of the covered sum, so their low 7 bits add to 0x7F with no carry; for
        // example 0x20 + 0x5F = 0x7F.
        for (size_t i = 4; i + 1 < m.size(); ++i)
            sum += m[i];
        EXPECT_EQ(sum & 0x7F, 0x7Fu);
    }
}

} // namespace
