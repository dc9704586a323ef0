/*
 * Converts the two fixed-point words to and from display text. Percentage writes and reads only
 * the upper half as whole percent. decimal writes the integer and up to four fraction digits, and
 * reads them back by truncating any further digits.
 */
#include "xtti/value_fixed.h"

#include "xtti/value_text.h"

namespace {

using xtti::value_text::IsDigit;
using xtti::value_text::Peek;

} // namespace

void Percentage::ToText(kiv::text<char16_t>& text) const
{
    text << percent() << u"%";
}

void Percentage::FromText(kiv::text<char16_t>& text)
{
    unsigned int number = 0;
    text >> number;
    // The shift drops the number's high bits and clears the lower half, so 65537 reads as 1
    // percent.
    m_value = number << 16;
}

void decimal::ToText(kiv::text<char16_t>& text) const
{
    if (!valid()) {
        text << u"65535";
        return;
    }
    text << static_cast<unsigned int>(integer());
    unsigned int rest = fraction();
    if (rest == 0)
        return;
    text << u".";
    // Each pass writes one digit, from thousandths down, and stops once nothing is left, so
    // trailing zeros drop: fraction 50 gives 0, 0, 5, which is "3.005".
    for (unsigned int place = 1000; rest != 0; place /= 10) {
        text.append_fill(static_cast<char16_t>(u'0' + rest / place), 1);
        rest %= place;
    }
}

void decimal::FromText(kiv::text<char16_t>& text)
{
    unsigned int number = 0;
    text >> number;
    uint32_t fraction = 0;
    if (Peek(text) == u'.') {
        text.consume(1);
        // The weights of the four places; later digits weigh nothing.
        static const uint32_t weights[] = {1000, 100, 10, 1};
        for (uint32_t place = 0; IsDigit(Peek(text)); ++place) {
            if (place < 4)
                fraction += weights[place] * uint32_t(Peek(text) - u'0');
            text.consume(1);
        }
    }
    // Only the low 16 bits of the number survive, so 65536.1 reads as integer 0, fraction 1000.
    m_value = (number & 0xFFFF) << 16 | fraction;
}
