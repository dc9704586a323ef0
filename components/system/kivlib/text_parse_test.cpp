/*
 * Checks how kiv::text reads values with >> and its parsing helpers, starting from the read
 * position. Each table case gives the input, the value expected and what should be left from the
 * read position on, and each numeric table runs for several target types. The table helpers start
 * the target at a value the parse should overwrite, so a read that writes nothing fails the
 * comparison instead of passing by chance. The later tests drive skip_past, read_hex, next_token
 * and consume directly and check start and buffer_size as well as the remaining text.
 */
#include "kivlib/text.h"

#include "kivlib/text_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kiv::test_support;

// One parse from the read position: what `input` gives and what is left of it.
template <typename E>
struct ParseCase {
    std::u16string input;
    E expected;
    // Compared with str(t), so this is what remains from the read position on, not the whole
    // buffer.
    std::u16string rest;
};

// The integer kinds are all checked against 64-bit expectations.
using IntCase = ParseCase<int64_t>;

// Reads each case into a V that held before(expected) beforehand, so a parse
// that writes nothing shows.
template <typename V, typename E, typename Before>
void ExpectParsedFrom(const std::vector<ParseCase<E>>& cases, Before before)
{
    for (const ParseCase<E>& c : cases) {
        SCOPED_TRACE(std::string(c.input.begin(), c.input.end()));
        wide t(c.input.c_str());
        V v = before(c.expected);
        t >> v;
        // The cast to E lets int and long, or unsigned int and unsigned long, share one int64_t
        // table.
        EXPECT_EQ(static_cast<E>(v), c.expected);
        EXPECT_EQ(str(t), c.rest);
    }
}

template <typename V, typename E = int64_t>
void ExpectParsed(const std::vector<ParseCase<E>>& cases, V before = V(99))
{
    // Every case starts from the same value, 99 unless given; no table expects 99, so an untouched
    // target is caught.
    ExpectParsedFrom<V>(cases, [before](const E&) { return before; });
}

TEST(TextParse, SignedIntegersSaturateAt32Bits)
{
    // For int and long alike, out-of-range input clamps to the 32-bit limits, so 2147483648 reads
    // as 2147483647 and -2147483649 as -2147483648, and the whole digit run is still consumed. A
    // sign not followed by a digit reads nothing and leaves the input where it was.
    const std::vector<IntCase> cases = {
        {u"  42abc", 42, u"abc"},
        {u"abc", 0, u"abc"},
        {u"", 0, u""},
        {u"-17 x", -17, u" x"},
        {u"+8", 8, u""},
        {u"- 5", 0, u"- 5"},
        {u"\t\r\n7", 7, u""},
        {u"\v9", 9, u""}, // strtol skips the C locale's other white space itself
        {u"2147483647", 2147483647, u""},
        {u"2147483648", 2147483647, u""},
        {u"99999999999999999999999", 2147483647, u""},
        {u"-2147483648", -2147483648LL, u""},
        {u"-2147483649", -2147483648LL, u""},
        {u"007", 7, u""},
        {u"\uFF11", 0, u"\uFF11"}, // only ASCII digits
    };
    ExpectParsed<int>(cases);
    ExpectParsed<long>(cases);
}

TEST(TextParse, UnsignedIntegersFollowStrtoul)
{
    // Negative input wraps as strtoul does: -1 gives 4294967295 and -4294967295 gives 2^32 -
    // 4294967295 = 1, while -4294967296 is already out of range and saturates to 4294967295.
    const std::vector<IntCase> cases = {
        {u"4294967295", 4294967295LL, u""},
        {u"4294967296", 4294967295LL, u""},
        {u"-1", 4294967295LL, u""},
        {u"-4294967295", 1, u""},
        {u"-4294967296", 4294967295LL, u""},
        {u" 12 13", 12, u" 13"},
        {u"x1", 0, u"x1"},
    };
    ExpectParsed<unsigned int>(cases);
    ExpectParsed<unsigned long>(cases);
}

TEST(TextParse, SixteenBitIntegersKeepTheLowBits)
{
    // 70000 keeps its low 16 bits, 70000 - 65536 = 4464, and 32768 wraps to -32768 instead of
    // clamping as int does.
    ExpectParsed<short>({{u"70000", 4464, u""}, {u"-2", -2, u""}, {u"32768", -32768, u""}});
    ExpectParsed<unsigned short>({{u"65537", 1, u""}, {u"-1", 65535, u""}});
}

TEST(TextParse, Characters)
{
    // Leading white space is skipped and one unit is taken. A unit above 127, such as U+00E9,
    // narrows to 0xFF as narrow_unit does. Empty or all-blank input writes 0 over the starting 1.
    const std::vector<ParseCase<char>> cases = {
        {u"", 0, u""},
        {u"   ", 0, u""},
        {u"  xy", 'x', u"y"},
        {u"\u00E9z", '\xFF', u"z"},
    };
    ExpectParsed<char>(cases, 1);
    // Chained reads: the euro sign narrows to 0xFF in the unsigned char, then the signed char
    // takes the next unit.
    wide t(u"\u20ACa");
    unsigned char u = 0;
    signed char s = 0;
    t >> u >> s;
    EXPECT_EQ(u, 0xFF);
    EXPECT_EQ(s, 'a');
}

TEST(TextParse, FloatingPointFollowsStrtodInTheCLocale)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Only what strtod accepts is taken. An exponent or hex prefix without digits is left behind,
    // so 1e stops before e and 0x reads the 0 and leaves x. Overflow gives signed infinity and
    // underflow gives zero. A comma is not a decimal point in the C locale.
    const std::vector<ParseCase<double>> cases = {
        {u" 1.5e3x", 1500.0, u"x"},
        {u"-0.25", -0.25, u""},
        {u"+.5", 0.5, u""},
        {u"5.", 5.0, u""},
        {u"1e", 1.0, u"e"},
        {u"1,5", 1.0, u",5"},
        {u"0x1p4", 16.0, u""},
        {u"-0X1.8p1 ", -3.0, u" "},
        {u"0x", 0.0, u"x"},
        {u"0xg", 0.0, u"xg"},
        {u"inf", inf, u""},
        {u"-Infinity!", -inf, u"!"},
        {u"1e400", inf, u""},
        {u"-1e400", -inf, u""},
        {u"1e-400", 0.0, u""},
        {u"0.000000000000000001e-400", 0.0, u""},
        {u"12345678901234567890e300", inf, u""},
        {u"abc", 0.0, u"abc"},
        {u"--1", 0.0, u"--1"},
        {u"-", 0.0, u"-"},
        {u".", 0.0, u"."},
        {u"2\u00B2", 2.0, u"\u00B2"},
    };
    ExpectParsed<double>(cases);

    // NaN is checked on its own because it never compares equal; the parenthesised form is
    // consumed with it.
    wide t(u"nan(x1)");
    double d = 0;
    t >> d;
    EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(t.size(), 0u);
}

TEST(TextParse, FloatIsTheDoubleRoundedToFloat)
{
    const float max = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float least = std::numeric_limits<float>::denorm_min();
    // Half a step above FLT_MAX, 2^128 - 2^103, is where infinity begins:
    // a tie rounds to the even neighbour, and FLT_MAX is odd.
    const std::vector<ParseCase<float>> cases = {
        {u"0.1", 0.1f, u""},
        {u"3.4028234663852886e38", max, u""},
        {u"3.4028235e38", max, u""},
        {u"-3.4028235e38", -max, u""},
        {u"3.40282356e38", max, u""},
        {u"340282356779733661637539395458142568448", inf, u""},
        {u"3.4028236e38", inf, u""},
        {u"-3.4028236e38", -inf, u""},
        {u"1e39", inf, u""},
        {u"0x1.fffffefp127", max, u""},
        {u"0x1.ffffffp127", inf, u""},
        {u"1.4e-45", least, u""},
        {u"1e-46", 0.0f, u""},
    };
    // 3.40282356e38 lies below the half-step boundary and stays FLT_MAX, while 3.4028236e38 lies
    // above it and becomes infinity. 0x1.fffffefp127 is just under the tie 0x1.ffffffp127.
    ExpectParsed<float>(cases);
}

TEST(TextParse, Booleans)
{
    // Only the exact word true gives true; True, tru and an empty read give false. The word is
    // consumed up to the next white space, so truex leaves only a blank and y.
    const std::vector<ParseCase<bool>> cases = {
        {u"true", true, u""},
        {u"  truex y", true, u" y"},
        {u"True", false, u""},
        {u"false\tz", false, u"\tz"},
        {u"tru", false, u""},
        {u"", false, u""},
    };
    // The target starts as the opposite of the expected value, so a false result proves the parse
    // wrote false.
    ExpectParsedFrom<bool>(cases, [](bool expected) { return !expected; });
}

TEST(TextParse, SkipPastAndHexDigits)
{
    wide t(u"key = value = x");
    t.skip_past(u" = ");
    EXPECT_EQ(str(t), u"value = x");
    // An empty needle moves nothing.
    t.skip_past(u"");
    EXPECT_EQ(str(t), u"value = x");
    // A missing needle empties the text and resets the read position to 0.
    t.skip_past(u"missing");
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.start(), 0u);

    struct Case {
        std::u16string input;
        uint32_t n, expected;
        std::u16string rest;
    };
    // read_hex consumes n units or up to the end: 001a2B with n 2 takes 00; g1ff with n 2 consumes
    // g1 and writes 0; 0x1fz with n 4 takes 0x1f as 0x1F; nine f digits fill all 32 bits.
    const Case cases[] = {
        {u"001a2B", 2, 0x00, u"1a2B"},
        {u"1a2B", 2, 0x1A, u"2B"},
        {u"2B", 4, 0x2B, u""},
        {u"g1ff", 2, 0, u"ff"},
        {u"0x1fz", 4, 0x1F, u"z"},
        {u"fffffffff", 31, 0xFFFFFFFF, u""},
        {u"", 2, 0, u""},
    };
    for (const Case& c : cases) {
        wide h(c.input.c_str());
        // Starts at 99 so the empty case proves 0 is written.
        uint32_t v = 99;
        h.read_hex(v, c.n);
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(str(h), c.rest);
    }
}

TEST(TextParse, NextToken)
{
    wide t(u" ,ab,cd");
    // next_token skips the leading delimiters in t but returns the token as a separate text
    // without consuming it. first holds ab in a buffer of 3, two units and the terminator, and t
    // still reads ab,cd.
    const wide first = t.next_token(u" ,");
    EXPECT_EQ(str(first), u"ab");
    EXPECT_EQ(first.buffer_size(), 3u);
    EXPECT_EQ(first.start(), 0u);
    EXPECT_EQ(str(t), u"ab,cd");
    t.skip_past(u"ab");
    EXPECT_EQ(str(t.next_token(u",")), u"cd");
    EXPECT_EQ(str(t), u"cd");

    wide delimiters(u",,,");
    // A text of only delimiters yields an empty token and is left empty itself.
    EXPECT_EQ(str(delimiters.next_token(u",")), u"");
    EXPECT_EQ(delimiters.size(), 0u);

    narrow n("a;b");
    EXPECT_EQ(str(n.next_token(";")), "a");
    // A null delimiter set returns the rest as one token; the call before did not consume a, so
    // the whole a;b comes back.
    EXPECT_EQ(str(n.next_token(nullptr)), "a;b");
}

TEST(TextParse, ConsumeMovesTheReadPositionAndStopsAtTheEnd)
{
    wide t(u"abcdef");
    t.consume(0);
    EXPECT_EQ(str(t), u"abcdef");
    t.consume(2);
    EXPECT_EQ(t.start(), 2u);
    EXPECT_EQ(str(t), u"cdef");
    // Consuming past the end stops at the end, here 6, and leaves an empty text that is still
    // terminated.
    t.consume(10);
    EXPECT_EQ(t.start(), 6u);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.c_str()[0], u'\0');

    narrow n("xy");
    n.consume(1);
    EXPECT_EQ(str(n), "y");
}

} // namespace
