/*
 * Fills caller-owned fixed-size arrays with the three message shapes declared in sysex.h. Each
 * builder writes the header and command first, then its data bytes, and only then the trailer,
 * because the checksum is computed from bytes already in the buffer. Every index of the array is
 * written on each build, so a buffer need not be cleared and can be reused.
 */
#include "sysex.h"

namespace {

constexpr uint8_t kHeader[] = {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00};
constexpr uint32_t kHeaderLength = sizeof(kHeader);
// The command byte follows the header directly, at index 6.
constexpr uint32_t kCommandIndex = kHeaderLength;
// The checksum covers the message from here up to the byte before it.
constexpr uint32_t kChecksumStart = 4;
constexpr uint8_t kEnd = 0xF7;

// Fixture-shape and parameter-shape offsets.
constexpr uint32_t kFixtureIndex = 9;
constexpr uint32_t kParameterIndex = 11;
constexpr uint32_t kValueIndex = 14;

void PutHeader(uint8_t* message, uint8_t command)
{
    for (uint32_t i = 0; i < kHeaderLength; ++i)
        message[i] = kHeader[i];
    message[kCommandIndex] = command;
}

// Checksum and end byte of a message of that length.
void PutTrailer(uint8_t* message, uint32_t length)
{
    // The checksum sits just before the F7 and covers index 4 up to the byte before it. For the
    // 9-byte short shape it sums bytes 4 to 6 into index 7: 00 00 20 sums to 0x20, which is
    // inverted and masked to 0x5F.
    const uint32_t checksumIndex = length - 2;
    message[checksumIndex] = SysexChecksum(message + kChecksumStart, int(checksumIndex - kChecksumStart));
    message[length - 1] = kEnd;
}

void PutFixture(uint8_t* message, int fixture)
{
    // Bytes 7 and 8, between the command and the fixture, are always zero.
    message[kCommandIndex + 1] = 0;
    message[kCommandIndex + 2] = 0;
    SysexPut14(message + kFixtureIndex, fixture);
}

} // namespace

uint8_t SysexChecksum(const uint8_t* bytes, int count)
{
    // The count is cut to 8 bits, so 256 sums nothing and 257 sums one byte; the sum itself wraps
    // modulo 256 before it is inverted.
    const uint8_t n = uint8_t(count);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum = uint8_t(sum + bytes[i]);
    return uint8_t(~sum) & 0x7F;
}

void SysexPut14(uint8_t* destination, int value)
{
    const uint32_t bits = uint32_t(value);
    destination[0] = uint8_t(bits & 0x7F);
    destination[1] = uint8_t((bits >> 7) & 0x7F);
}

void SysexBuildShort(uint8_t (&message)[kSysexShortLength], uint8_t command)
{
    PutHeader(message, command);
    PutTrailer(message, kSysexShortLength);
}

void SysexBuildFixture(uint8_t (&message)[kSysexFixtureLength], uint8_t command, int fixture)
{
    PutHeader(message, command);
    PutFixture(message, fixture);
    PutTrailer(message, kSysexFixtureLength);
}

void SysexBuildParameter(uint8_t (&message)[kSysexParameterLength], int fixture, uint8_t parameter, int value)
{
    PutHeader(message, kSysexSetParameter);
    PutFixture(message, fixture);
    message[kParameterIndex] = parameter;
    message[kParameterIndex + 1] = 0;
    message[kParameterIndex + 2] = 0;
    // Intensity keeps only the low 8 bits of value. 300 becomes 0x2C and is sent as 00 2C; 255 is
    // sent as 01 7F.
    if (parameter == kSysexIntensity) {
        const uint8_t level = uint8_t(value);
        message[kValueIndex] = uint8_t(level >> 7);
        message[kValueIndex + 1] = uint8_t(level & 0x7F);
    } else {
        SysexPut14(message + kValueIndex, value);
    }
    PutTrailer(message, kSysexParameterLength);
}
