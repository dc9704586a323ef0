#include "kivlib/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using narrow = kiv::text<char>;
using wide = kiv::text<char16_t>;

std::string str(const narrow& t) { return std::string(t.c_str(), t.size()); }
std::u16string str(const wide& t) { return std::u16string(t.c_str(), t.size()); }

// ---- Room and growth ------------------------------------------------------

TEST(TextRoom, ConstructorsSizeTheirBuffers)
{
    struct Case {
        const char* what;
        wide made;
        uint32_t size, start, bufferSize;
    };
    const char16_t nine[] = u"abcdefghi";
    std::u16string long70(70, u'x');
    const Case cases[] = {
        {"capacity 127", wide(127), 0, 0, 128},
        {"capacity 1500", wide(1500), 0, 0, 1501},
        {"capacity 10 after start 5", wide(10, 5), 0, 5, 16},
        {"count 3 of 9", wide(nine, 3), 3, 0, 64},
        {"count 70 of 70", wide(long70.c_str(), 70), 70, 0, 71},
        {"count 9 stops at the terminator of \"ab\"", wide(u"ab", 9), 2, 0, 64},
        {"wide C string", wide(u"hello"), 5, 0, 64},
        {"wide C string of 70", wide(long70.c_str()), 70, 0, 71},
        {"narrow C string", wide("hello"), 5, 0, 64},
        {"null wide C string", wide(static_cast<const char16_t*>(nullptr)), 0, 0, 64},
        {"null narrow C string", wide(static_cast<const char*>(nullptr)), 0, 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.made.size(), c.size);
        EXPECT_EQ(c.made.start(), c.start);
        EXPECT_EQ(c.made.buffer_size(), c.bufferSize);
        EXPECT_EQ(c.made.indent(), 0);
        EXPECT_EQ(c.made.c_str()[c.size], u'\0');
    }
}

TEST(TextRoom, CountConstructorNeverTakesCharactersPastTheTerminator)
{
    const char source[] = {'a', 'b', '\0', 'X', 'Y', 'Z'};
    const narrow t(source, 5);
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(str(t), "ab");
}

TEST(TextRoom, GrowthFollowsTheRoomRule)
{
    struct Case {
        const char* what;
        uint32_t capacity; // 0: the empty state
        uint32_t consumed; // characters consumed from a full text before the append
        uint32_t first, second;
        uint32_t bufferAfterFirst, bufferAfterSecond;
    };
    const Case cases[] = {
        // 1500 characters fit a text made for 1500; the 1501st doubles it.
        {"log capacity", 1500, 0, 1500, 1, 1501, 3002},
        // The empty state counts as a buffer of 1: 1 + max(1, 3).
        {"empty state", 0, 0, 3, 0, 4, 4},
        // Growth gains at least the appended count: 4 + max(4, 10).
        {"large append", 0, 0, 3, 10, 4, 14},
        // Characters consumed from a full buffer still take room.
        {"consumed", 4, 2, 4, 1, 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wide t(c.capacity);
        if (c.capacity == 0)
            t.release();
        t.append_fill(u'a', c.first);
        EXPECT_EQ(t.buffer_size(), c.bufferAfterFirst);
        for (uint32_t i = 0; i < c.consumed; ++i) {
            char ch;
            t >> ch;
        }
        t.append_fill(u'b', c.second);
        EXPECT_EQ(t.buffer_size(), c.bufferAfterSecond);
        EXPECT_EQ(t.size(), c.first + c.second - c.consumed);
        EXPECT_LT(t.start() + t.size(), t.buffer_size());
        EXPECT_EQ(t.c_str()[t.size()], u'\0');
        EXPECT_EQ(str(t), std::u16string(c.first - c.consumed, u'a') + std::u16string(c.second, u'b'));
    }
}

TEST(TextRoom, NarrowAppendsGrowTheSameWay)
{
    narrow t(1500);
    const std::string line(1500, 'x');
    t << line;
    EXPECT_EQ(t.buffer_size(), 1501u);
    t << "y";
    EXPECT_EQ(t.buffer_size(), 3002u);
    EXPECT_EQ(t.size(), 1501u);
    EXPECT_EQ(str(t), line + "y");
}

TEST(TextRoom, CopiesAreExactAndKeepTheReadPosition)
{
    wide source(u"  word rest");
    source.skip_whitespace();
    source.m_indent = 3;
    const wide copy(source);
    EXPECT_EQ(copy.start(), 2u);
    EXPECT_EQ(copy.size(), 9u);
    EXPECT_EQ(copy.buffer_size(), 12u);
    EXPECT_EQ(copy.indent(), 3);
    EXPECT_EQ(str(copy), u"word rest");

    wide target(u"old contents");
    target = source;
    EXPECT_EQ(target.buffer_size(), 12u);
    EXPECT_EQ(target.start(), 2u);
    EXPECT_EQ(str(target), u"word rest");

    const wide* self = &target;
    target = *self;
    EXPECT_EQ(target.buffer_size(), 12u);
    EXPECT_EQ(str(target), u"word rest");
}

TEST(TextRoom, ReleaseAndClear)
{
    wide t(u"abc");
    t.skip_past(u"a");
    t.clear();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.start(), 0u);
    EXPECT_EQ(t.buffer_size(), 64u);
    EXPECT_EQ(str(t), u"");

    t.release();
    EXPECT_EQ(t.buffer_size(), 0u);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.c_str()[0], u'\0');
    t.clear(); // must not write the shared empty buffer
    EXPECT_EQ(t.buffer_size(), 0u);

    const wide copy(t);
    EXPECT_EQ(copy.buffer_size(), 1u);
}

TEST(TextRoom, SyncSizeTakesTheTextUpToItsTerminator)
{
    wide t(20);
    const char16_t written[] = u"outside";
    std::char_traits<char16_t>::copy(t.m_buffer, written, 8);
    t.sync_size();
    EXPECT_EQ(t.size(), 7u);
    EXPECT_EQ(str(t), u"outside");
}

// ---- Appends --------------------------------------------------------------

TEST(TextAppend, NumbersInDecimal)
{
    struct Case {
        std::string expected;
        void (*append)(narrow&);
    };
    const Case cases[] = {
        {"0", [](narrow& t) { t << 0; }},
        {"-2147483648", [](narrow& t) { t << std::numeric_limits<int32_t>::min(); }},
        {"2147483647", [](narrow& t) { t << std::numeric_limits<int32_t>::max(); }},
        {"4294967295", [](narrow& t) { t << std::numeric_limits<uint32_t>::max(); }},
        {"65535", [](narrow& t) { t << uint16_t(65535); }},
        {"-7", [](narrow& t) { t << -7L; }},
        {"42", [](narrow& t) { t << 42UL; }},
        {"-9000000000", [](narrow& t) { t << int64_t(-9000000000); }},
        {"18446744073709551615", [](narrow& t) { t << std::numeric_limits<unsigned long long>::max(); }},
        {"-12", [](narrow& t) { t << short(-12); }},
    };
    for (const Case& c : cases) {
        narrow n(127);
        c.append(n);
        EXPECT_EQ(str(n), c.expected);
    }
    wide w(127);
    w << -15L << u" " << 15UL << u" " << 7;
    EXPECT_EQ(str(w), u"-15 15 7");
}

TEST(TextAppend, HexadecimalAndAddresses)
{
    struct Case {
        std::string expected;
        void (*append)(narrow&);
    };
    const Case cases[] = {
        {"0a", [](narrow& t) { t.append_hex(10, 2); }},
        {"1234", [](narrow& t) { t.append_hex(4660, 2); }},
        {"00ff", [](narrow& t) { t.append_hex(255, 4); }},
        {"0", [](narrow& t) { t.append_hex(0, 0); }},
        {"ffffffff", [](narrow& t) { t.append_hex(0xFFFFFFFFu, 2); }},
        {"0000000ab", [](narrow& t) { t.append_hex(0xAB, 9); }},
        {"1f", [](narrow& t) { t << kiv::hex(0x1F); }},
        {"0", [](narrow& t) { t << kiv::hex(0); }},
        {"127.0.0.1", [](narrow& t) { t.append_ip(0x7F000001); }},
        {"0.0.0.0", [](narrow& t) { t.append_ip(0); }},
        {"255.255.255.255", [](narrow& t) { t.append_ip(0xFFFFFFFF); }},
        {"198.18.0.2", [](narrow& t) { t.append_ip(0xC6120002); }},
    };
    for (const Case& c : cases) {
        narrow n(127);
        c.append(n);
        EXPECT_EQ(str(n), c.expected);
    }
    wide w(127);
    w.append_ip(0x0A000102).append_hex(0xBEEF, 6);
    EXPECT_EQ(str(w), u"10.0.1.200beef");
}

TEST(TextAppend, WidthConversionSignRules)
{
    narrow n(127);
    n << u"A\u00E9\u20AC" << std::u16string(u"\u007F\u0080");
    EXPECT_EQ(str(n), std::string("A\xFF\xFF\x7F\xFF"));

    wide w(127);
    w << "\xE9" << std::string("A\x80");
    EXPECT_EQ(str(w), (std::u16string{0xFFE9, u'A', 0xFF80}));

    EXPECT_EQ(str(wide("\x7F\xFF")), (std::u16string{0x007F, 0xFFFF}));
    const wide widened = kiv::widen("A\xC3");
    EXPECT_EQ(str(widened), (std::u16string{u'A', 0xFFC3}));
    EXPECT_EQ(widened.buffer_size(), 3u);
    EXPECT_EQ(kiv::widen(nullptr).size(), 0u);

    n << static_cast<const char16_t*>(nullptr) << static_cast<const char*>(nullptr) << "";
    w << static_cast<const char*>(nullptr) << static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(n.size(), 5u);
    EXPECT_EQ(w.size(), 3u);
}

TEST(TextAppend, LinesFillAndTrailingSpace)
{
    narrow n(4);
    n.m_indent = 3;
    n << "a";
    n.newline() << "b";
    EXPECT_EQ(str(n), "a\n   b");
    n.m_indent = 70; // past the stack buffer the design keeps for lines
    n.newline();
    EXPECT_EQ(str(n), "a\n   b\n" + std::string(70, ' '));

    struct Case {
        std::u16string before, after;
    };
    const Case cases[] = {
        {u"", u""}, {u"word", u"word "}, {u"word ", u"word "},
        {u"word\t", u"word\t"}, {u"word\n", u"word\n"}, {u"word\r", u"word\r"},
    };
    for (const Case& c : cases) {
        wide w(c.before.c_str());
        w.ensure_trailing_space();
        EXPECT_EQ(str(w), c.after);
    }

    wide w(2);
    w.append_fill(u'-', 5).append_fill(u'+', 0);
    EXPECT_EQ(str(w), u"-----");
}

// ---- Parsing --------------------------------------------------------------

struct IntCase {
    std::u16string input;
    int64_t expected;
    std::u16string rest;
};

template <typename V>
void ExpectParsed(const std::vector<IntCase>& cases)
{
    for (const IntCase& c : cases) {
        SCOPED_TRACE(std::string(c.input.begin(), c.input.end()));
        wide t(c.input.c_str());
        V v = 99;
        t >> v;
        EXPECT_EQ(static_cast<int64_t>(v), c.expected);
        EXPECT_EQ(str(t), c.rest);
    }
}

TEST(TextParse, SignedIntegersSaturateAt32Bits)
{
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
    ExpectParsed<short>({{u"70000", 4464, u""}, {u"-2", -2, u""}, {u"32768", -32768, u""}});
    ExpectParsed<unsigned short>({{u"65537", 1, u""}, {u"-1", 65535, u""}});
}

TEST(TextParse, Characters)
{
    struct Case {
        std::u16string input;
        char expected;
        std::u16string rest;
    };
    const Case cases[] = {
        {u"", 0, u""},
        {u"   ", 0, u""},
        {u"  xy", 'x', u"y"},
        {u"\u00E9z", '\xFF', u"z"},
    };
    for (const Case& c : cases) {
        wide t(c.input.c_str());
        char v = 1;
        t >> v;
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(str(t), c.rest);
    }
    wide t(u"\u20ACa");
    unsigned char u = 0;
    signed char s = 0;
    t >> u >> s;
    EXPECT_EQ(u, 0xFF);
    EXPECT_EQ(s, 'a');
}

TEST(TextParse, FloatingPointFollowsStrtodInTheCLocale)
{
    struct Case {
        std::u16string input;
        double expected;
        std::u16string rest;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input.begin(), c.input.end()));
        wide t(c.input.c_str());
        double v = 99;
        t >> v;
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(str(t), c.rest);
    }

    wide t(u"nan(x1)");
    double d = 0;
    t >> d;
    EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(t.size(), 0u);
}

TEST(TextParse, FloatIsTheDoubleRoundedToFloat)
{
    struct Case {
        std::u16string input;
        float expected;
    };
    const float max = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float least = std::numeric_limits<float>::denorm_min();
    // Half a step above FLT_MAX, 2^128 - 2^103, is where infinity begins:
    // a tie rounds to the even neighbour, and FLT_MAX is odd.
    const Case cases[] = {
        {u"0.1", 0.1f},
        {u"3.4028234663852886e38", max},
        {u"3.4028235e38", max},
        {u"-3.4028235e38", -max},
        {u"3.40282356e38", max},
        {u"340282356779733661637539395458142568448", inf},
        {u"3.4028236e38", inf},
        {u"-3.4028236e38", -inf},
        {u"1e39", inf},
        {u"0x1.fffffefp127", max},
        {u"0x1.ffffffp127", inf},
        {u"1.4e-45", least},
        {u"1e-46", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input.begin(), c.input.end()));
        wide t(c.input.c_str());
        float v = 99;
        t >> v;
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(t.size(), 0u);
    }
}

TEST(TextParse, Booleans)
{
    struct Case {
        std::u16string input;
        bool expected;
        std::u16string rest;
    };
    const Case cases[] = {
        {u"true", true, u""},
        {u"  truex y", true, u" y"},
        {u"True", false, u""},
        {u"false\tz", false, u"\tz"},
        {u"tru", false, u""},
        {u"", false, u""},
    };
    for (const Case& c : cases) {
        wide t(c.input.c_str());
        bool v = !c.expected;
        t >> v;
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(str(t), c.rest);
    }
}

TEST(TextParse, SkipPastAndHexDigits)
{
    wide t(u"key = value = x");
    t.skip_past(u" = ");
    EXPECT_EQ(str(t), u"value = x");
    t.skip_past(u"");
    EXPECT_EQ(str(t), u"value = x");
    t.skip_past(u"missing");
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.start(), 0u);

    struct Case {
        std::u16string input;
        uint32_t n, expected;
        std::u16string rest;
    };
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
        uint32_t v = 99;
        h.read_hex(v, c.n);
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(str(h), c.rest);
    }
}

TEST(TextParse, NextToken)
{
    wide t(u" ,ab,cd");
    const wide first = t.next_token(u" ,");
    EXPECT_EQ(str(first), u"ab");
    EXPECT_EQ(first.buffer_size(), 3u);
    EXPECT_EQ(first.start(), 0u);
    EXPECT_EQ(str(t), u"ab,cd");
    t.skip_past(u"ab");
    EXPECT_EQ(str(t.next_token(u",")), u"cd");
    EXPECT_EQ(str(t), u"cd");

    wide delimiters(u",,,");
    EXPECT_EQ(str(delimiters.next_token(u",")), u"");
    EXPECT_EQ(delimiters.size(), 0u);

    narrow n("a;b");
    EXPECT_EQ(str(n.next_token(";")), "a");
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
    t.consume(10);
    EXPECT_EQ(t.start(), 6u);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.c_str()[0], u'\0');

    narrow n("xy");
    n.consume(1);
    EXPECT_EQ(str(n), "y");
}

// ---- Markers --------------------------------------------------------------

TEST(TextArg, FillsTheLowestNumberedMarkerFirst)
{
    struct Case {
        std::u16string templ;
        std::vector<std::u16string> args;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"%2 and %1", {u"x", u"y"}, u"y and x"},
        {u"%1 twice %1", {u"a", u"b"}, u"a twice b"},
        {u"Error:  %3\nFile:  %2, Line:  %1\nVersion:  %4", {u"12", u"f.cpp", u"boom", u"1.0"},
         u"Error:  boom\nFile:  f.cpp, Line:  12\nVersion:  1.0"},
        {u"100%", {u"x"}, u"100%"},
        {u"%0 stays", {u"x"}, u"%0 stays"},
        {u"%%1", {u"x"}, u"%x"},
        {u"%01", {u"x"}, u"x"},
        {u"%12%3", {u"a", u"b"}, u"ba"},
        {u"no markers", {u"x"}, u"no markers"},
        {u"%1", {u""}, u""},
        {u"[%1]", {std::u16string(200, u'z')}, u"[" + std::u16string(200, u'z') + u"]"},
        {u"%4294967296 %4294967295", {u"a", u"b"}, u"a b"}, // saturates like strtoul
        // The number is read as strtoul reads it: blanks and a sign belong to
        // the marker; a negative number is negated in 32 bits.
        {u"% 1", {u"x"}, u"x"},
        {u"%+1", {u"x"}, u"x"},
        {u"a %\t2 b %1", {u"x", u"y"}, u"a y b x"},
        {u"%\n\v\f\r 1!", {u"x"}, u"x!"},
        {u"%-1 %2", {u"x", u"y"}, u"y x"},
        {u"%-4294967295 %2", {u"x", u"y"}, u"x y"},
        {u"%-4294967296 %-1", {u"x", u"y"}, u"x y"},
        {u"%-0 %+0 %- 1 %+-1", {u"x"}, u"%-0 %+0 %- 1 %+-1"},
        {u"% x %", {u"x"}, u"% x %"},
        {u"50% 1st %1", {u"x", u"y"}, u"50xst y"},
        // Inserted text is never scanned for markers again.
        {u"%1 then %2", {u"%2", u"x"}, u"%2 then x"},
        {u"%1 %1", {u"%1", u"y"}, u"%1 y"},
        {u"%%1", {u"5", u"z"}, u"%5"},
        {u"%1%2", {u"", u"9"}, u"9"},
        {u"% %1", {u" 7", u"z"}, u"%  7"},
        {u"%1%2", {u"%", u"1"}, u"%1"},
        {u"a%1b%2c", {u"%3", u"%3"}, u"a%3b%3c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.templ.begin(), c.templ.end()));
        wide t(c.templ.c_str());
        for (const std::u16string& a : c.args)
            t.arg(wide(a.c_str()));
        EXPECT_EQ(str(t), c.expected);
        EXPECT_EQ(t.c_str()[t.size()], u'\0');
    }
}

TEST(TextArg, ValueOverloadsAndChaining)
{
    wide t(u"%1|%2|%3|%4|%5|%6|%7|%8");
    t.arg(-5).arg(7u).arg(uint16_t(65535)).arg("\xE9").arg(std::u16string(u"s")).arg(-3L).arg(
        static_cast<const char*>(nullptr)).arg(int64_t(-1));
    EXPECT_EQ(str(t), (std::u16string{u'-', u'5', u'|', u'7', u'|', u'6', u'5', u'5', u'3', u'5', u'|', 0xFFE9,
                                      u'|', u's', u'|', u'-', u'3', u'|', u'|', u'-', u'1'}));

    wide os(u"Os Error %1: %2");
    os.arg(5).arg(u"Access denied");
    EXPECT_EQ(str(os), u"Os Error 5: Access denied");
}

TEST(TextArg, MarkersBeforeTheReadPositionAreLeftAlone)
{
    wide t(u"%1 skip %2 rest %1");
    t.skip_past(u"skip ");
    t.arg(u"a").arg(u"b");
    EXPECT_EQ(str(t), u"b rest a");
}

TEST(TextArg, TextKeepsItsMarkerRecordThroughCopiesAndForgetsItOnClear)
{
    wide t(u"%1 %2");
    t.arg(u"%2");
    wide copy(t);
    copy.arg(u"x");
    EXPECT_EQ(str(copy), u"%2 x");

    t.clear();
    t << u"%1";
    t.arg(u"y");
    EXPECT_EQ(str(t), u"y");

    wide self(u"<%1>");
    self.arg(self);
    EXPECT_EQ(str(self), u"<<%1>>");
}

// ---- Traps ----------------------------------------------------------------

TEST(TextDeathTest, ImpossibleRoomTraps)
{
    EXPECT_DEATH(wide(0xFFFFFFFFu), "Trap: 'start\\+size>=bufferSize' is TRUE");
    EXPECT_DEATH(narrow(0xFFFFFFF0u, 0x20), "Trap: 'start\\+size>=bufferSize' is TRUE");
    EXPECT_DEATH(
        {
            // An outside writer that leaves no terminator in the buffer.
            wide t(3);
            std::char_traits<char16_t>::copy(t.m_buffer, u"abcd", 4);
            t.sync_size();
        },
        "Trap: 'start\\+size>=bufferSize' is TRUE");
}

} // namespace
