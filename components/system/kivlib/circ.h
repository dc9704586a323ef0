#pragma once
// A 32-bit unsigned value that may wrap around (time stamps, sequence values).

#include <cstdint>

namespace kiv {
template <class T> class text;
class istream;
class ostream;
} // namespace kiv

class circ {
public:
    circ();
    explicit circ(uint32_t v);

    uint32_t value() const { return m_value; }

    // True when a and b lie on both sides of the wrap: one at most 0xFFFF, the
    // other at least 0xFFFF0000. The object's own value takes no part.
    virtual bool IsWrapped(uint32_t a, uint32_t b) const;

protected:
    uint32_t m_value;
};

// Unsigned decimal.
kiv::text<char16_t>& operator<<(kiv::text<char16_t>& text, const circ& value);
// Skips blanks, tabs, carriage returns and line feeds, then reads an unsigned
// decimal number and consumes it.
kiv::text<char16_t>& operator>>(kiv::text<char16_t>& text, circ& value);

// Four bytes, most significant first.
kiv::ostream& operator<<(kiv::ostream& stream, const circ& value);
kiv::istream& operator>>(kiv::istream& stream, circ& value);
