/*
 * Tests kiv::string's width conversions and null handling. Tables of cases check that appending
 * narrow bytes to a wide string extends each byte's sign, and that appending wide units to a
 * narrow string keeps each low byte. Each case runs through both a counted append and the
 * converting constructors. Further tests cover null and zero-length sources, counted wide appends,
 * standard string operations and the length limit.
 */
#include "kivlib/string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct WideningCase {
    const char* name;
    std::string bytes;
    std::u16string units;
};

// Each byte is widened as a signed 8-bit value.
const WideningCase kWidening[] = {
    {"ascii unchanged", "Az09~", u"Az09~"},
    {"0x41 and 0xE9", "\x41\xE9", std::u16string{0x0041, 0xFFE9}},
    {"0x7F stays positive", "\x7F", std::u16string{0x007F}},
    {"0x80 is the lowest negative", "\x80", std::u16string{0xFF80}},
    {"0xFF", "\xFF", std::u16string{0xFFFF}},
};

TEST(WideString, AppendOfNarrowBytesExtendsTheirSign)
{
    for (const auto& c : kWidening) {
        SCOPED_TRACE(c.name);
        // The "<" prefix shows that the append adds to the existing content rather than replacing
        // it.
        kiv::wstring s(u"<");
        s.append(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(s, u"<" + c.units);
        // The constructor from c_str() stops at the first zero byte; no widening case holds one.
        EXPECT_EQ(kiv::wstring(c.bytes.c_str()), c.units);
    }
}

struct NarrowingCase {
    const char* name;
    std::u16string units;
    std::string bytes;
};

// Each unit keeps its low byte (unlike the text builder, which gives 0xFF).
const NarrowingCase kNarrowing[] = {
    {"ascii unchanged", u"Az09~", "Az09~"},
    {"U+00E9 gives 0xE9", std::u16string{0x00E9}, "\xE9"},
    {"U+20AC gives 0xAC", std::u16string{0x20AC}, "\xAC"},
    {"U+FFE9 gives 0xE9", std::u16string{0xFFE9}, "\xE9"},
    {"U+0100 gives a zero byte", std::u16string{0x0100, 0x0041}, std::string("\0A", 2)},
};

TEST(NarrowString, AppendOfWideUnitsKeepsTheirLowByte)
{
    for (const auto& c : kNarrowing) {
        SCOPED_TRACE(c.name);
        kiv::string<char> s("<");
        s.append(c.units.data(), c.units.size());
        EXPECT_EQ(s, "<" + c.bytes);
        // Converting the whole u16string uses its size, so the U+0100 case yields a real zero byte
        // followed by "A".
        EXPECT_EQ(kiv::string<char>(c.units), c.bytes);
    }
}

TEST(WideString, NullSourcesAppendNothing)
{
    kiv::wstring s(u"keep");
    // A null source appends nothing in either width, even with a non-zero count.
    s.append(static_cast<const char*>(nullptr), 5);
    s.append(static_cast<const char16_t*>(nullptr), 5);
    s.append(static_cast<const char16_t*>(nullptr));
    s.append("xyz", 0);
    EXPECT_EQ(s, u"keep");

    EXPECT_TRUE(kiv::wstring(static_cast<const char*>(nullptr)).empty());

    s.assign(static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(s.empty());
    s.assign(u"again");
    EXPECT_EQ(s, u"again");
}

TEST(NarrowString, NullSourcesAppendNothing)
{
    kiv::string<char> s("keep");
    s.append(static_cast<const char16_t*>(nullptr), 5);
    s.append(static_cast<const char16_t*>(nullptr));
    s.append(u"xyz", 0);
    s.append(static_cast<const char*>(nullptr));
    EXPECT_EQ(s, "keep");

    EXPECT_TRUE(kiv::string<char>(static_cast<const char16_t*>(nullptr)).empty());
    EXPECT_EQ(kiv::string<char>(u"wide"), "wide");
}

TEST(WideString, WideAppendsStopAtTheGivenCountAndTheTerminator)
{
    kiv::wstring s;
    // The count 3 takes "abc"; the uncounted append stops at the terminator of "XY".
    s.append(u"abcdef", 3).append(u"XY");
    EXPECT_EQ(s, u"abcXY");
}

TEST(WideString, StandardOperationsAndStandardStringsStillWork)
{
    const std::u16string standard(u"std");
    kiv::wstring fromStandard(standard);
    kiv::wstring filled(3, u'x');
    kiv::wstring copy = fromStandard;
    copy += u"!";
    copy = copy + filled;
    EXPECT_EQ(copy, u"std!xxx");
    kiv::wstring assigned;
    assigned = standard;
    EXPECT_EQ(assigned, u"std");

    kiv::string<char> narrow(std::string("narrow"));
    narrow.append(" and more");
    EXPECT_EQ(narrow, "narrow and more");
}

TEST(WideString, AppendBeyondTheLimitThrowsStringTooLong)
{
    kiv::wstring s(u"x");
    try {
        // Adding max_size units to a one-unit string passes the limit, so append_each throws
        // before reserving anything and s stays "x".
        s.append("y", s.max_size());
        FAIL() << "no length error";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "string too long");
    }
    EXPECT_EQ(s, u"x");
}

} // namespace
