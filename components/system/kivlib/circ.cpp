/*
 * Streams circ values as unsigned decimal text or as four raw bytes, and tests two raw values for
 * lying across the 32-bit wrap.
 */
#include "kivlib/circ.h"

#include "kivlib/stream.h"
#include "kivlib/text.h"

circ::circ()
    : m_value(0)
{
}

circ::circ(uint32_t v)
    : m_value(v)
{
}

bool circ::IsWrapped(uint32_t a, uint32_t b) const
{
    const uint32_t low = 0x0000FFFF;
    const uint32_t high = 0xFFFF0000;
    // For example, 0x0000FFFF and 0xFFFF0000 straddle the wrap; a value in the middle band from
    // 0x00010000 to 0xFFFEFFFF never counts.
    return (a <= low && b >= high) || (b <= low && a >= high);
}

kiv::text<char16_t>& operator<<(kiv::text<char16_t>& text, const circ& value)
{
    return text << static_cast<unsigned int>(value.value());
}

kiv::text<char16_t>& operator>>(kiv::text<char16_t>& text, circ& value)
{
    unsigned int parsed = 0;
    text >> parsed;
    value = circ(parsed);
    return text;
}

kiv::ostream& operator<<(kiv::ostream& stream, const circ& value) { return stream << value.value(); }

kiv::istream& operator>>(kiv::istream& stream, circ& value)
{
    uint32_t read = 0;
    stream >> read;
    value = circ(read);
    return stream;
}
