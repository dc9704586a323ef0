/*
 * Implements the non-virtual parts of kiv's binary streams on top of each derived stream's read
 * and write: big-endian integers, length-prefixed narrow and UTF-16 strings, and 16-bit tags and
 * codes. The readers build each value from zero-initialised storage and do not check good(), so a
 * failed read yields 0. The string readers do check good(), after the count and after each unit.
 */
#include "kivlib/stream.h"

#include "kivlib/text.h"

#include <algorithm>

namespace kiv {

namespace {

// Shared by both string readers. readUnit reads one unit from the stream, and the string keeps
// every unit read before the first failure.
template <typename String, typename Unit>
void ReadCounted(istream& stream, String& s, Unit readUnit)
{
    s.clear();
    uint32_t count = 0;
    stream >> count;
    if (!stream.good())
        return;
    // A damaged count of about 4 billion reserves only 65536 units; the string then grows with the
    // units that actually arrive.
    s.reserve(std::min(count, reserve_limit));
    for (uint32_t i = 0; i < count; ++i) {
        const auto unit = readUnit(stream);
        if (!stream.good())
            return;
        s.push_back(unit);
    }
}

// Fills %1 with the expected tag and %2 with the value read, then puts the stream into its error
// state.
void FailTag(istream& stream, const char* pattern, uint16_t tag, uint16_t value)
{
    text<char16_t> message = widen(pattern);
    message.arg(tag).arg(value);
    stream.fail(message.c_str());
}

} // namespace

istream::~istream() = default;
ostream::~ostream() = default;

istream& istream::operator>>(uint16_t& value)
{
    uint8_t bytes[2] = {0, 0};
    read(bytes, sizeof bytes);
    // Bytes 0xAB, 0xCD give 0xABCD, because the first byte is the high one.
    value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return *this;
}

istream& istream::operator>>(uint32_t& value)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    read(bytes, sizeof bytes);
    value = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    return *this;
}

void istream::read_string(std::string& s)
{
    ReadCounted(*this, s, [](istream& stream) {
        char c = 0;
        stream.read(&c, 1);
        return c;
    });
}

void istream::read_wstring(std::u16string& s)
{
    ReadCounted(*this, s, [](istream& stream) {
        uint16_t unit = 0;
        stream >> unit;
        return static_cast<char16_t>(unit);
    });
}

bool istream::expect_tag(uint16_t tag)
{
    uint16_t value = 0;
    *this >> value;
    if (value == tag)
        return true;
    FailTag(*this, "expected tag %1, got %2", tag, value);
    return false;
}

void istream::read_tagged(uint16_t tag, uint16_t& code)
{
    // The result is ignored here; callers learn of a mismatch through the stream's error state.
    expect_tag(tag);
    *this >> code;
}

bool istream::read_tag_or_delimit(uint16_t tag, uint16_t& code)
{
    uint16_t value = 0;
    *this >> value;
    // DELIMIT ends the payload before any code, so nothing more is read.
    if (value == DELIMIT)
        return false;
    if (value != tag) {
        FailTag(*this, "expected tag %1 or DELIMIT, got %2", tag, value);
        return false;
    }
    *this >> code;
    return true;
}

void istream::read_data_code(uint16_t& code)
{
    *this >> code;
}

ostream& ostream::operator<<(uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    write(bytes, sizeof bytes);
    return *this;
}

ostream& ostream::operator<<(uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    write(bytes, sizeof bytes);
    return *this;
}

// A long is a 32-bit value on the wire: its low 32 bits.
ostream& ostream::operator<<(unsigned long value)
{
    // 0x1A0B0C0D0E writes as 0B 0C 0D 0E; only the low 32 bits survive.
    return *this << static_cast<uint32_t>(value);
}

ostream& ostream::operator<<(int value)
{
    // Negative values keep their two's-complement bits, so -2 writes FF FF FF FE.
    return *this << static_cast<uint32_t>(value);
}

ostream& ostream::operator<<(long value)
{
    return *this << static_cast<uint32_t>(value);
}

void ostream::write_string(const std::string& s)
{
    write_bytes(s.data(), static_cast<uint32_t>(s.size()));
}

void ostream::write_wstring(const std::u16string& s)
{
    write_units(s.data(), static_cast<uint32_t>(s.size()));
}

void ostream::write_bytes(const void* data, uint32_t count)
{
    // Null data with a non-zero count still writes a count of 0, so the count never promises bytes
    // that are not written.
    if (data == nullptr || count == 0) {
        *this << uint32_t(0);
        return;
    }
    *this << count;
    write(data, count);
}

void ostream::write_units(const char16_t* units, uint32_t count)
{
    if (units == nullptr || count == 0) {
        *this << uint32_t(0);
        return;
    }
    *this << count;
    for (uint32_t i = 0; i < count; ++i)
        *this << static_cast<uint16_t>(units[i]);
}

void ostream::write_tag(uint16_t tag)
{
    *this << tag;
}

void ostream::write_tag_pair(uint16_t tag, uint16_t code)
{
    *this << tag << code;
}

void ostream::write_data_code(uint16_t code)
{
    *this << code;
}

} // namespace kiv
