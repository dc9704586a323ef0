/*
 * Turns one received byte string into the name of the programmer call it encodes. Frame checks the
 * fixed header, the end byte, one of three lengths and the 7-bit data, and only then the checksum.
 * Only a well-formed message with a good checksum reaches Named, which picks Short, Fixture or
 * Parameter by length. Any byte string those cannot name, including a well-formed one with an
 * unknown command, falls back to "midi" and its bytes in hexadecimal, tagged when the checksum
 * alone was wrong.
 */
#include "command_decoder.h"

#include <cstdio>

namespace ConsoleSim {
namespace {

constexpr uint8_t kHeader[] = {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00};
constexpr size_t kCommandIndex = 6;
// The checksum covers everything from here up to the last data byte.
constexpr size_t kChecksumStart = 4;
constexpr uint8_t kEnd = 0xF7;

// Header plus command, checksum and end byte make 9. The fixture shape adds two zero bytes and a
// 14-bit fixture, making 13. The parameter shape adds a parameter byte, two zero bytes and a
// 14-bit value, making 18.
constexpr size_t kShortLength = 9;
constexpr size_t kFixtureLength = 13;
constexpr size_t kParameterLength = 18;

constexpr uint8_t kParameterCommand = 0x30;

enum class Shape { None, Known, BadChecksum };

// Two 7-bit bytes, low first: 0x48, 0x01 give 72 + 128 = 200.
unsigned Get14(const uint8_t* bytes)
{
    return unsigned(bytes[0]) | (unsigned(bytes[1]) << 7);
}

// Header, end byte and 7-bit body of one of the three message lengths; then
// the checksum decides between a known message and a spoilt one.
Shape Frame(const uint8_t* bytes, size_t length)
{
    if (length != kShortLength && length != kFixtureLength && length != kParameterLength)
        return Shape::None;
    for (size_t i = 0; i < sizeof kHeader; ++i)
        if (bytes[i] != kHeader[i])
            return Shape::None;
    if (bytes[length - 1] != kEnd)
        return Shape::None;
    // This range also takes in the checksum byte, so a checksum with bit 7 set makes no message at
    // all rather than a bad checksum.
    for (size_t i = kCommandIndex; i < length - 1; ++i)
        if (bytes[i] & 0x80)
            return Shape::None;
    uint8_t sum = 0;
    // Sum of bytes 4 up to the last data byte, inverted and cut to 7 bits. For clear programmer,
    // 0x00 + 0x00 + 0x20 = 0x20, ~0x20 = 0xDF, masked 0x5F.
    for (size_t i = kChecksumStart; i < length - 2; ++i)
        sum = uint8_t(sum + bytes[i]);
    return bytes[length - 2] == (uint8_t(~sum) & 0x7F) ? Shape::Known : Shape::BadChecksum;
}

std::string Short(const uint8_t* bytes)
{
    switch (bytes[kCommandIndex]) {
    case 0x20:
        return "clear programmer";
    case 0x21:
        return "select none";
    default:
        return {};
    }
}

std::string Fixture(const uint8_t* bytes)
{
    if (bytes[7] != 0 || bytes[8] != 0)
        return {};
    const std::string fixture = std::to_string(Get14(bytes + 9));
    switch (bytes[kCommandIndex]) {
    case 0x21:
        return "knockout " + fixture;
    case 0x23:
        return "deselect " + fixture;
    case 0x24:
        return "select " + fixture;
    default:
        return {};
    }
}

std::string Parameter(const uint8_t* bytes)
{
    if (bytes[kCommandIndex] != kParameterCommand || bytes[7] != 0 || bytes[8] != 0 || bytes[12] != 0 ||
        bytes[13] != 0)
        return {};
    const std::string fixture = std::to_string(Get14(bytes + 9));
    switch (bytes[11]) {
    case 0:
        return "pan " + fixture + " = " + std::to_string(Get14(bytes + 14));
    case 1:
        return "tilt " + fixture + " = " + std::to_string(Get14(bytes + 14));
    case 2:
        // An 8-bit level, its top bit first: the reverse of pan and tilt.
        if (bytes[14] > 1)
            return {};
        return "intensity " + fixture + " = " + std::to_string((unsigned(bytes[14]) << 7) | bytes[15]);
    default:
        return {};
    }
}

std::string Named(const uint8_t* bytes, size_t length)
{
    switch (length) {
    case kShortLength:
        return Short(bytes);
    case kFixtureLength:
        return Fixture(bytes);
    default:
        return Parameter(bytes);
    }
}

} // namespace

std::string HexBytes(const uint8_t* bytes, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        if (i != 0)
            out += ' ';
        out += pair;
    }
    return out;
}

std::string DecodeCommand(const uint8_t* bytes, size_t length)
{
    const Shape shape = Frame(bytes, length);
    if (shape == Shape::Known) {
        std::string name = Named(bytes, length);
        if (!name.empty())
            return name;
    }
    // Length 0 gives just "midi"; Frame rejected it on its length before reading any byte.
    std::string out = "midi";
    if (length != 0)
        out += ' ' + HexBytes(bytes, length);
    if (shape == Shape::BadChecksum)
        out += " (bad checksum)";
    return out;
}

} // namespace ConsoleSim
