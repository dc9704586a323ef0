#include "kivlib/stream.h"

namespace kiv {

istream::~istream() = default;
ostream::~ostream() = default;

istream& istream::operator>>(uint16_t& value)
{
    uint8_t bytes[2] = {0, 0};
    read(bytes, sizeof bytes);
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
    return *this << static_cast<uint32_t>(value);
}

ostream& ostream::operator<<(int value)
{
    return *this << static_cast<uint32_t>(value);
}

ostream& ostream::operator<<(long value)
{
    return *this << static_cast<uint32_t>(value);
}

} // namespace kiv
