// The text forms of the two fixed-point values.

#include "xtti/value_fixed.h"

#include "kivlib/string.h"
#include "kivlib/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Copies the text's characters into a standard string so that EXPECT_EQ can compare and print
// them.
std::u16string Str(const kiv::text<char16_t>& t) { return std::u16string(t.c_str(), t.size()); }

// Turns a case's UTF-16 form into a narrow string so that SCOPED_TRACE can label a failing case
// with it.
std::string Narrow(const char16_t* s) { return kiv::string<char>(std::u16string(s)); }

template <typename T>
std::u16string Shown(const T& value)
{
    // Starts from empty text so that the result holds exactly what ToText appended.
    kiv::text<char16_t> text(u"");
    value.ToText(text);
    return Str(text);
}

// ---------------------------------------------------------------------------
// Percentage

TEST(PercentageText, ShowsWholePercentOnly)
{
    EXPECT_EQ(Shown(Percentage(50u << 16)), u"50%");
    EXPECT_EQ(Shown(Percentage(0)), u"0%");
    // All 32 bits are set, but only the upper 16 show, giving 65535.
    EXPECT_EQ(Shown(Percentage(0xFFFFFFFFu)), u"65535%");
    // The lower 16 bits are in no text form.
    EXPECT_EQ(Shown(Percentage(75u << 16 | 0x8001)), u"75%");
}

TEST(PercentageText, AppendsToWhatTheTextHolds)
{
    kiv::text<char16_t> text(u"x=");
    Percentage(3u << 16).ToText(text);
    EXPECT_EQ(Str(text), u"x=3%");
}

struct PercentageParse {
    const char16_t* form;
    uint32_t value;
    const char16_t* unread;
};

// Each case gives the input, the raw value expected and what must remain unread in the text
// afterwards.
const PercentageParse kPercentageParses[] = {
    {u"75%", 75u << 16, u"%"},
    {u" \t\r\n12", 12u << 16, u""},
    {u"65536%", 0, u"%"},              // modulo 65536
    {u"65537", 1u << 16, u""},
    {u"%", 0, u"%"},                   // no digits: 0, nothing consumed
    {u"", 0, u""},
    {u"7.5%", 7u << 16, u".5%"},
};

TEST(PercentageText, ParsesWholePercentAndLeavesTheRest)
{
    for (const auto& c : kPercentageParses) {
        SCOPED_TRACE(Narrow(c.form));
        kiv::text<char16_t> text(c.form);
        // Starting with the lower 16 bits set proves that FromText clears them rather than leaving
        // them as they were.
        Percentage p(0xFFFF); // the lower 16 bits must go too
        p.FromText(text);
        EXPECT_EQ(p.m_value, c.value);
        EXPECT_EQ(Str(text), c.unread);
    }
}

// ---------------------------------------------------------------------------
// decimal

struct DecimalShown {
    uint16_t integer;
    uint16_t fraction;
    const char16_t* text;
};

// Each fraction is in ten-thousandths: 1230 is .1230, shown without its trailing zero as .123.
const DecimalShown kDecimalsShown[] = {
    {3, 50, u"3.005"},
    {3, 5000, u"3.5"},
    {3, 0, u"3"},
    {0, 1, u"0.0001"},
    {12, 3456, u"12.3456"},
    {7, 1230, u"7.123"},
    {65534, 9999, u"65534.9999"},
    // The invalid value.
    {65535, 0, u"65535"},
    {65535, 5000, u"65535"},
    {1, 10000, u"65535"},
    {1, 65535, u"65535"},
};

TEST(DecimalText, ShowsTheFractionWithoutTrailingZeros)
{
    for (const auto& c : kDecimalsShown) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(Shown(decimal(c.integer, c.fraction)), c.text);
    }
}

TEST(DecimalText, OnlyTheInvalidValueIsInvalid)
{
    // These are the extremes on either side: the largest integer and fraction are valid, while
    // integer 65535 or a fraction of 10000 is invalid.
    EXPECT_TRUE(decimal(65534, 9999).valid());
    EXPECT_FALSE(decimal(65535, 0).valid());
    EXPECT_FALSE(decimal(0, 10000).valid());
}

struct DecimalParse {
    const char16_t* form;
    uint16_t integer;
    uint16_t fraction;
    const char16_t* unread;
};

// Each case gives the input, the expected integer and fraction parts, and the text left unread.
const DecimalParse kDecimalParses[] = {
    {u"12.34567", 12, 3456, u""},   // the fifth digit is consumed and ignored
    {u"7", 7, 0, u""},
    {u"  7.5", 7, 5000, u""},
    {u"3.005 m", 3, 50, u" m"},
    {u"1.99999", 1, 9999, u""},     // truncated, not rounded
    {u"4.", 4, 0, u""},
    {u".25", 0, 2500, u""},
    {u"2.x", 2, 0, u"x"},
    {u"65536.1", 0, 1000, u""},     // the low 16 bits of the integer
    {u"", 0, 0, u""},
    {u"5,5", 5, 0, u",5"},
};

TEST(DecimalText, ParsesIntegerAndFraction)
{
    for (const auto& c : kDecimalParses) {
        SCOPED_TRACE(Narrow(c.form));
        kiv::text<char16_t> text(c.form);
        // Starting from all bits set shows that every field is overwritten, including when the
        // input is empty.
        decimal d(0xFFFFFFFFu);
        d.FromText(text);
        EXPECT_EQ(d.integer(), c.integer);
        EXPECT_EQ(d.fraction(), c.fraction);
        EXPECT_EQ(Str(text), c.unread);
    }
}

TEST(DecimalText, EveryValidShownFormParsesBack)
{
    for (const auto& c : kDecimalsShown) {
        const decimal d(c.integer, c.fraction);
        // Invalid values are skipped because their shown form "65535" parses back as integer 65535
        // with fraction 0, which differs from a stored fraction such as 5000.
        if (!d.valid())
            continue;
        kiv::text<char16_t> text(u"");
        d.ToText(text);
        decimal parsed;
        parsed.FromText(text);
        EXPECT_EQ(parsed.m_value, d.m_value) << Narrow(c.text);
    }
}

} // namespace
