#include "xtti/value_bitvec.h"

#include "xtti/value_text.h"

#include <algorithm>
#include <string>

namespace kiv {

namespace {

using xtti::value_text::Peek;

bool IsBit(char16_t unit) { return unit == u'0' || unit == u'1'; }

// The bits of the last word that lie beyond n bits.
uint32_t UnusedMask(uint32_t n)
{
    const uint32_t used = n % 32;
    return used == 0 ? 0 : ~uint32_t(0) << used;
}

} // namespace

bitvec::bitvec()
    : m_words(1, 0)
{
}

bitvec::bitvec(uint32_t n)
{
    Resize(n, false);
}

void bitvec::set(uint32_t i, bool on)
{
    uint32_t& word = bits()[i / 32];
    const uint32_t bit = uint32_t(1) << (i % 32);
    word = on ? word | bit : word & ~bit;
}

void bitvec::Resize(uint32_t n, bool fill)
{
    const uint32_t count = words_for(n) + 1;
    // A new block of exactly the words needed; the old one goes once the new
    // one is there, so a failed allocation leaves the bits as they were.
    m_words.resize(count, count, true);
    std::fill(m_words.begin(), m_words.end(), fill ? ~uint32_t(0) : 0);
    m_words[0] = n;
    if (fill && n % 32 != 0)
        m_words[count - 1] &= ~UnusedMask(n);
}

void bitvec::ToText(text<char16_t>& t) const
{
    const uint32_t n = size();
    std::u16string units(n, u'0');
    for (uint32_t i = 0; i < n; ++i) {
        if (test(i))
            units[i] = u'1';
    }
    t << u"bitvec(" << n << u"){" << units << u"}";
}

bool bitvec::FromText(text<char16_t>& t)
{
    t.skip_whitespace();
    const bool braced = !IsBit(Peek(t));
    uint32_t n = 0;
    if (braced) {
        t.skip_past(u"bitvec(");
        unsigned int count = 0;
        t >> count;
        t.skip_past(u"){");
        n = IsBit(Peek(t)) ? count : 0;
    } else {
        while (n < t.size() && IsBit(t.c_str()[n]))
            ++n;
    }

    if (!fits(n)) {
        Resize(0, false);
        // A bare run is passed over whole; a braced form up to its "}".
        t.consume(braced ? 0 : n);
        if (braced)
            t.skip_past(u"}");
        return false;
    }

    Resize(n, false);
    const uint32_t available = std::min(n, t.size());
    for (uint32_t i = 0; i < available; ++i) {
        if (t.c_str()[i] == u'1')
            set(i, true);
    }
    t.consume(n);
    if (braced)
        t.skip_past(u"}");
    return true;
}

int32_t bitvec::Compare(const bitvec& left, const bitvec& right)
{
    const uint32_t n = left.size();
    const uint32_t m = right.size();
    if (n != m)
        return n < m ? -1 : 1;
    const uint32_t words = words_for(n);
    for (uint32_t w = 0; w < words; ++w) {
        const uint32_t a = left.bits()[w];
        const uint32_t b = right.bits()[w];
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            const uint32_t x = a >> shift & 0xFF;
            const uint32_t y = b >> shift & 0xFF;
            if (x != y)
                return x < y ? -1 : 1;
        }
    }
    return 0;
}

} // namespace kiv
