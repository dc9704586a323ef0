// kiv::bitvec: its words, Resize, the text form and the comparison.

#include "xtti/value_bitvec.h"

#include "kivlib/string.h"
#include "kivlib/text.h"
#include "xtti/value_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Copies the text from its read position to its end, so after a parse it shows just the part left
// unread.
std::u16string Str(const kiv::text<char16_t>& t) { return std::u16string(t.c_str(), t.size()); }

// Narrows a UTF-16 form to a char string so SCOPED_TRACE can print it.
std::string Narrow(const char16_t* s) { return kiv::string<char>(std::u16string(s)); }

using xtti::test_support::Bits;
// Character i of the string becomes bit i, so "10110" shows back as bitvec(5){10110}.
kiv::bitvec Make(const std::string& bits) { return xtti::test_support::MakeBits(bits); }

std::u16string Shown(const kiv::bitvec& b)
{
    // Starting from an empty text leaves the text form as the whole result.
    kiv::text<char16_t> text(u"");
    b.ToText(text);
    return Str(text);
}

// ---------------------------------------------------------------------------
// Words

TEST(Bitvec, NewOneHasOnlyItsCountWord)
{
    const kiv::bitvec b;
    EXPECT_EQ(b.size(), 0u);
    // With no bits there are no bit words, so bits() points just past the count word and must not
    // be read.
    EXPECT_EQ(kiv::bitvec::words_for(0), 0u);
}

TEST(Bitvec, BitIIsBitIMod32OfWordOnePlusIOver32)
{
    // 70 bits need words_for(70) = 3 bit words; bit 69 lands in the third word at 69 % 32 = 5,
    // hence 0x20 below.
    kiv::bitvec b(70);
    b.set(0, true);
    // Bit 33 is bit 1 of the second bit word, giving 0x2.
    b.set(33, true);
    b.set(69, true);
    EXPECT_EQ(b.bits()[0], 0x00000001u);
    EXPECT_EQ(b.bits()[1], 0x00000002u);
    EXPECT_EQ(b.bits()[2], 0x00000020u);
    b.set(33, false);
    EXPECT_EQ(b.bits()[1], 0u);
    EXPECT_TRUE(b.test(69));
    EXPECT_FALSE(b.test(68));
}

TEST(Bitvec, WordsForRoundsUpWithoutWrapping)
{
    EXPECT_EQ(kiv::bitvec::words_for(1), 1u);
    EXPECT_EQ(kiv::bitvec::words_for(32), 1u);
    EXPECT_EQ(kiv::bitvec::words_for(33), 2u);
    // The sum is formed in 64 bits, so (0xFFFFFFFF + 31) / 32 gives 0x08000000; in 32 bits it
    // would wrap to 30 and give 0.
    EXPECT_EQ(kiv::bitvec::words_for(0xFFFFFFFFu), 0x08000000u);
}

TEST(Bitvec, ResizeDropsTheOldBits)
{
    // Resize refills every word, so the four set bits do not survive into the six new ones.
    kiv::bitvec b = Make("1111");
    b.Resize(6, false);
    EXPECT_EQ(Bits(b), "000000");
    b.Resize(0, false);
    EXPECT_EQ(b.size(), 0u);
}

TEST(Bitvec, FilledResizeSetsOnlyTheBitsItHas)
{
    kiv::bitvec b;
    // 36 bits take two bit words; the second holds only bits 32 to 35, so the filled word is
    // masked down to 0xF.
    b.Resize(36, true);
    EXPECT_EQ(Bits(b), std::string(36, '1'));
    EXPECT_EQ(b.bits()[0], 0xFFFFFFFFu);
    // Bits beyond the count stay clear.
    EXPECT_EQ(b.bits()[1], 0x0000000Fu);
    // At 64 bits the count is a multiple of 32, the mask is skipped and the last word stays all
    // set.
    b.Resize(64, true);
    EXPECT_EQ(b.bits()[1], 0xFFFFFFFFu);
}

TEST(Bitvec, CopiesHaveTheirOwnWords)
{
    // Copy construction and assignment go through the word vector, so each copy gets its own
    // words; the last check compares their addresses.
    const kiv::bitvec original = Make("101");
    kiv::bitvec copy(original);
    copy.set(1, true);
    EXPECT_EQ(Bits(original), "101");
    EXPECT_EQ(Bits(copy), "111");
    kiv::bitvec assigned;
    assigned = original;
    EXPECT_EQ(Bits(assigned), "101");
    EXPECT_NE(assigned.bits(), original.bits());
}

TEST(Bitvec, LimitIsTheWordVectorsLimit)
{
    // 134217696 is 4194303 bit words of 32 bits, one word short of the vector's limit so the count
    // word still fits.
    EXPECT_EQ(kiv::bitvec::max_bits, 134217696u);
    EXPECT_TRUE(kiv::bitvec::fits(134217696u));
    EXPECT_FALSE(kiv::bitvec::fits(134217697u));
    // The largest one can be made.
    kiv::bitvec largest(kiv::bitvec::max_bits);
    // Setting the last bit touches the final word of the largest allocation.
    largest.set(kiv::bitvec::max_bits - 1, true);
    EXPECT_TRUE(largest.test(kiv::bitvec::max_bits - 1));
}

TEST(BitvecDeathTest, ResizeBeyondTheLimitTraps)
{
    kiv::bitvec b;
    // One bit over the limit needs one more word than the vector allows, so the vector's own size
    // check traps with this message.
    EXPECT_DEATH(b.Resize(kiv::bitvec::max_bits + 1, false), "nobjs\\*sizeof\\(T\\)>MAX_VECTOR_BYTES");
}

// ---------------------------------------------------------------------------
// Text form

TEST(BitvecText, ShowsCountAndBitsFromBitZero)
{
    EXPECT_EQ(Shown(Make("10110")), u"bitvec(5){10110}");
    EXPECT_EQ(Shown(kiv::bitvec()), u"bitvec(0){}");
    // 34 bits span two words; the text still lists one unit per bit from bit 0, the set bit last.
    EXPECT_EQ(Shown(Make(std::string(33, '0') + "1")), u"bitvec(34){0000000000000000000000000000000001}");
}

// One parse case: the input, the bits expected ('0' or '1' from bit 0) and what must remain
// unread.
struct BitvecParse {
    const char16_t* form;
    const char* bits;
    const char16_t* unread;
};

// Each row also checks consumption: a braced form is eaten through its closing brace, a bare run
// only up to its last bit unit.
const BitvecParse kBitvecParses[] = {
    {u"bitvec(3){101}", "101", u""},
    {u"101", "101", u""},
    {u" \t\r\n101 rest", "101", u" rest"},             // the bare run after white space
    {u"bitvec(4){10}", "1000", u""},                   // short of bits: clear, and the "}" is eaten
    {u"bitvec(2){x}", "", u""},                        // no bit after "{": 0 bits, then past the "}"
    {u"bitvec(0){} next", "", u" next"},
    {u"bitvec(3){10x1} next", "100", u" next"},        // any unit but "1" is clear
    {u"bitvec(2){1111} next", "11", u" next"},          // units past the count up to "}" are passed
    {u"  bitvec( 3){011}", "011", u""},
    {u"x = bitvec(2){01}", "01", u""},                 // moves past the next "bitvec("
    {u"no bits here", "", u""},                        // no "bitvec(": the text is used up
    {u"", "", u""},
    {u"bitvec(3)", "", u""},                           // no "){"
    {u"0", "0", u""},
};

TEST(BitvecText, ParsesBracedAndBareForms)
{
    for (const auto& c : kBitvecParses) {
        SCOPED_TRACE(Narrow(c.form));
        kiv::text<char16_t> text(c.form);
        // 35 set bits span two words, so any old bit left behind would show in Bits or in the
        // check beyond the count.
        kiv::bitvec b = Make("11111111111111111111111111111111111"); // the old bits must go
        // FromText gives false only for a count beyond max_bits, which no row uses.
        EXPECT_TRUE(b.FromText(text));
        EXPECT_EQ(Bits(b), c.bits);
        EXPECT_EQ(Str(text), c.unread);
        // Only a partial last word has bits beyond the count; shifting by size() % 32 keeps just
        // those, which must be 0.
        if (b.size() % 32 != 0) {
            const uint32_t last = b.bits()[kiv::bitvec::words_for(b.size()) - 1];
            EXPECT_EQ(last >> (b.size() % 32), 0u) << "bits beyond the count";
        }
    }
}

TEST(BitvecText, ShownFormParsesBack)
{
    // 37 bits cross a word boundary, so the round trip covers a partial second word.
    const kiv::bitvec original = Make("1001011101010101010101000000000111101");
    kiv::text<char16_t> text(u"");
    original.ToText(text);
    kiv::bitvec parsed;
    EXPECT_TRUE(parsed.FromText(text));
    EXPECT_EQ(Bits(parsed), Bits(original));
    // ToText writes nothing after the closing brace, so a full parse leaves the text empty.
    EXPECT_EQ(text.size(), 0u);
}

TEST(BitvecText, CountBeyondTheLimitGivesNoBits)
{
    // One past max_bits: FromText resizes to 0 bits, returns false and still moves past the
    // closing brace.
    kiv::text<char16_t> text(u"bitvec(134217697){1011} next");
    kiv::bitvec b = Make("11");
    EXPECT_FALSE(b.FromText(text));
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(Str(text), u" next");

    // A count of the limit itself is taken.
    kiv::text<char16_t> largest(u"bitvec(134217696){1}");
    // At exactly max_bits the count is believed though only one bit unit follows; all the rest
    // read as clear.
    EXPECT_TRUE(b.FromText(largest));
    EXPECT_EQ(b.size(), kiv::bitvec::max_bits);
    EXPECT_TRUE(b.test(0));
    EXPECT_FALSE(b.test(1));
}

// ---------------------------------------------------------------------------
// Comparison

struct BitvecOrder {
    // Each side as '0' and '1' from bit 0; result is Compare's expected -1, 0 or 1.
    std::string left;
    std::string right;
    int32_t result;
};

// In the last row both sides have 33 bits; their first words, 0 against 0xFFFFFFFF, decide before
// bit 32 is reached.
const BitvecOrder kOrders[] = {
    {"00000000", "000000000", -1},   // fewer bits first, whatever the bits
    {"11111111", "000000000", -1},
    {"000000000", "11111111", 1},
    {"", "", 0},
    {"1011", "1011", 0},
    {"1000", "0100", -1},            // the byte 0x01 against 0x02
    {"0100", "1000", 1},
    // Storage order: word 1 first, each word least significant byte first,
    // so bit 0 outweighs bit 8 although the word 0x001 is the smaller number.
    {"100000000", "000000001", 1},
    {"000000001", "100000000", -1},
    {std::string(32, '0') + "1", std::string(32, '1') + "0", -1},
};

TEST(BitvecCompare, CountsFirstThenBytesInStorageOrder)
{
    for (const auto& c : kOrders) {
        SCOPED_TRACE(c.left + " vs " + c.right);
        // Compare returns exactly -1, 0 or 1, so EXPECT_EQ can match the sign directly.
        EXPECT_EQ(kiv::bitvec::Compare(Make(c.left), Make(c.right)), c.result);
    }
}

} // namespace
