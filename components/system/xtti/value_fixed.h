#pragma once
// Two fixed-point values held in one unsigned 32-bit word.
//
// Percentage: the upper 16 bits are whole percent. The lower 16 bits travel in
// the binary form and take part in comparisons, but no text form shows or
// reads them: 50 percent reads 50%.
//
// decimal: the upper 16 bits are the integer part (0 to 65534), the lower 16
// bits the fraction in ten-thousandths (0 to 9999): 3.005 is integer 3,
// fraction 50. Integer 65535 or a fraction above 9999 is the invalid value,
// which reads 65535.

#include "kivlib/text.h"

#include <cstdint>

struct Percentage {
    Percentage() = default;
    explicit Percentage(uint32_t raw) : m_value(raw) {}

    uint32_t percent() const { return m_value >> 16; }

    // The whole percent in unsigned decimal, then "%".
    void ToText(kiv::text<char16_t>& text) const;
    // Skips blanks, tabs, carriage returns and line feeds and reads an
    // unsigned decimal number, modulo 65536, as whole percent; what follows
    // the digits (such as "%") stays unread. The lower 16 bits become 0.
    void FromText(kiv::text<char16_t>& text);

    uint32_t m_value = 0;
};

struct decimal {
    static constexpr uint16_t invalid_integer = 65535;
    static constexpr uint16_t fraction_limit = 9999;

    decimal() = default;
    explicit decimal(uint32_t raw) : m_value(raw) {}
    decimal(uint16_t integer, uint16_t fraction) : m_value(uint32_t(integer) << 16 | fraction) {}

    uint16_t integer() const { return static_cast<uint16_t>(m_value >> 16); }
    uint16_t fraction() const { return static_cast<uint16_t>(m_value & 0xFFFF); }
    bool valid() const { return integer() != invalid_integer && fraction() <= fraction_limit; }

    // The integer part, then "." and the fraction's digits without trailing
    // zeros when it is not 0; the invalid value appends "65535".
    void ToText(kiv::text<char16_t>& text) const;
    // Skips white space, reads an unsigned decimal number (its low 16 bits are
    // the integer part) and, after a ".", the fraction's digits: four places
    // at most count, further digits are consumed and ignored (truncated, not
    // rounded). Missing digits read as 0; what follows stays unread.
    void FromText(kiv::text<char16_t>& text);

    uint32_t m_value = 0;
};

// The type registry copies them as their 4 bytes.
static_assert(sizeof(Percentage) == 4, "a Percentage is one 32-bit word");
static_assert(sizeof(decimal) == 4, "a decimal is one 32-bit word");
