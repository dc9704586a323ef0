/*
 * Checks circ's wrap test at the edges of its two bands, and both of its stream forms: binary
 * through in-memory streams and decimal through a wide text.
 */
#include "kivlib/circ.h"

#include "kivlib/stream_test_support.h"
#include "kivlib/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kiv::test_support::memory_istream;
using kiv::test_support::memory_ostream;

struct WrapCase {
    uint32_t a;
    uint32_t b;
    bool wrapped;
};

TEST(Circ, IsWrappedOnlyWhenTheValuesStraddleTheWrap)
{
    const WrapCase cases[] = {
        {0x0000FFFF, 0xFFFF0000, true},
        {0xFFFF0000, 0x0000FFFF, true},
        {0x00000000, 0xFFFFFFFF, true},
        {0x00010000, 0xFFFF0000, false}, // a just above the low band
        {0x0000FFFF, 0xFFFEFFFF, false}, // b just below the high band
        {0xFFFF0000, 0xFFFF0000, false}, // both high
        {0x00000001, 0x0000FFFF, false}, // both low
        {5, 7, false},
    };
    // Every case runs with the values 0 and 0xFFFFFFFF, showing that the object's own value does
    // not change the answer.
    for (const circ& self : {circ(), circ(0xFFFFFFFF)}) {
        for (const WrapCase& c : cases)
            EXPECT_EQ(self.IsWrapped(c.a, c.b), c.wrapped) << std::hex << c.a << " " << c.b;
    }
}

TEST(Circ, BinaryFormIsFourBytesMostSignificantFirst)
{
    memory_ostream out;
    out << circ(0x01020304) << circ(0xFFFFFFFE);
    const std::vector<uint8_t> expected = {
        0x01, 0x02, 0x03, 0x04, // first value
        0xFF, 0xFF, 0xFF, 0xFE, // second value
    };
    // m_bytes holds exactly what the memory stream received, so the byte order is checked
    // directly.
    EXPECT_EQ(out.m_bytes, expected);

    memory_istream in(expected);
    circ first;
    circ second;
    in >> first >> second;
    EXPECT_TRUE(in.good());
    EXPECT_EQ(first.value(), 0x01020304u);
    EXPECT_EQ(second.value(), 0xFFFFFFFEu);
    // Position 8 shows that each read took exactly four bytes.
    EXPECT_EQ(in.m_position, 8u);
}

TEST(Circ, TextFormIsUnsignedDecimalAndParsesBack)
{
    kiv::text<char16_t> t(40);
    t << circ(0) << u" " << circ(4294967295u);
    EXPECT_EQ(std::u16string(t.c_str()), u"0 4294967295");

    // first starts at 7, so the check below proves that parsing overwrote it.
    circ first(7);
    circ second;
    t >> first >> second;
    EXPECT_EQ(first.value(), 0u);
    EXPECT_EQ(second.value(), 4294967295u);
    // Both numbers and the blank between them are consumed, leaving the text empty.
    EXPECT_EQ(t.size(), 0u);
}

TEST(Circ, ParsingSkipsBlanksTabsAndLineBreaksAndConsumesOnlyTheNumber)
{
    kiv::text<char16_t> t(u" \t\r\n123456x 9");
    circ value;
    t >> value;
    EXPECT_EQ(value.value(), 123456u);
    // Parsing stops at the first non-digit, so "x 9" stays for the next read.
    EXPECT_EQ(std::u16string(t.c_str()), u"x 9");
}

} // namespace
