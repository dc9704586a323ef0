#pragma once
// kiv::bitvec: a bit vector kept in one kiv::vector of 32-bit words. Word 0
// holds the bit count n, words 1 to (n + 31) / 32 the bits: bit i is bit
// i mod 32 of word 1 + i / 32. A bit vector always has its count word; a new
// one has 0 bits. Bits beyond n in the last word are 0 in every value that
// the constructors, Resize and FromText make (a binary load takes the stored
// words as they are).
//
// Text form: "bitvec(", n, "){", one "1" or "0" per bit from bit 0 on, "}".
// Five bits 1, 0, 1, 1, 0 read bitvec(5){10110}; no bits read bitvec(0){}.

#include "kivlib/text.h"
#include "kivlib/vector.h"

#include <cstdint>

namespace xtti {
struct bitvec_ops;
} // namespace xtti

namespace kiv {

class bitvec {
public:
    // The most bits whose words (with the count word) fit in a kiv::vector.
    static constexpr uint32_t max_bits = static_cast<uint32_t>((MAX_VECTOR_BYTES / sizeof(uint32_t) - 1) * 32);

    // Whether a bit vector of n bits can be made; counts from outside the
    // process are checked with it before they reach Resize.
    static bool fits(uint64_t n) { return n <= max_bits; }
    // The bit words that n bits take, the count word not included.
    static uint32_t words_for(uint32_t n) { return static_cast<uint32_t>((uint64_t(n) + 31) / 32); }

    // 0 bits.
    bitvec();
    // n clear bits; n must fit.
    explicit bitvec(uint32_t n);

    // The bit count; 0 for one destroyed in place by its type's Destruct.
    uint32_t size() const { return m_words.size() != 0 ? m_words[0] : 0; }
    // Within [0, size()).
    bool test(uint32_t i) const { return (bits()[i / 32] >> (i % 32) & 1) != 0; }
    void set(uint32_t i, bool on);

    // Drops the old bits and makes n bits, all clear or, with fill, all set
    // (bits beyond n stay 0 either way). Traps when n does not fit.
    void Resize(uint32_t n, bool fill);

    // The words_for(size()) bit words, word 1 on.
    uint32_t* bits() { return m_words.begin() + 1; }
    const uint32_t* bits() const { return m_words.begin() + 1; }

    // Appends the text form.
    void ToText(text<char16_t>& t) const;
    // Parses from the read position, consuming what it uses; never fails on
    // its input. After blanks, tabs, carriage returns and line feeds, either a
    // bare run of "0" and "1" units (its length is the bit count) or the
    // braced form, whose count is believed: units past the text or other than
    // "1" read as clear bits, and a "{" followed by neither "0" nor "1" gives
    // 0 bits. A text without "bitvec(" is used up and gives 0 bits. A count
    // beyond max_bits gives 0 bits and the result false; otherwise true.
    bool FromText(text<char16_t>& t);

    // The bit counts first (fewer bits order first); with equal counts the
    // bytes of the bit words in storage order (word 1 first, each word least
    // significant byte first) as unsigned numbers. -1, 0 or 1.
    static int32_t Compare(const bitvec& left, const bitvec& right);

private:
    // Its Destruct empties the word vector in place.
    friend struct xtti::bitvec_ops;

    vector<uint32_t> m_words;
};

// The type registry holds a bit vector as its word vector.
static_assert(sizeof(bitvec) == sizeof(vector<uint32_t>), "a bitvec is its word vector");

} // namespace kiv
