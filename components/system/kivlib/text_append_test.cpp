/*
 * Checks the appends. ExpectAppended runs each case's append on a fresh narrow text made for 127
 * characters and compares the whole content, while the wide checks are written out in each test.
 */
#include "kivlib/text.h"

#include "kivlib/text_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kiv::test_support;

// One append to a narrow text made for 127 characters, and what it writes.
struct AppendCase {
    std::string expected;
    void (*append)(narrow&);
};

void ExpectAppended(const std::vector<AppendCase>& cases)
{
    for (const AppendCase& c : cases) {
        narrow n(127);
        c.append(n);
        EXPECT_EQ(str(n), c.expected);
    }
}

TEST(TextAppend, NumbersInDecimal)
{
    ExpectAppended({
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
    });
    wide w(127);
    // Numbers in a wide text go through the narrow digits and widen unchanged.
    w << -15L << u" " << 15UL << u" " << 7;
    EXPECT_EQ(str(w), u"-15 15 7");
}

TEST(TextAppend, HexadecimalAndAddresses)
{
    // append_hex only pads: 4660 (0x1234) at width 2 keeps all four digits, and 0xAB at width 9
    // gets seven zeros.
    ExpectAppended({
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
    });
    wide w(127);
    w.append_ip(0x0A000102).append_hex(0xBEEF, 6);
    EXPECT_EQ(str(w), u"10.0.1.200beef");
}

TEST(TextAppend, WidthConversionSignRules)
{
    narrow n(127);
    // é and € are above 127 and narrow to 0xFF, as does 0x80, while 0x7F stays.
    n << u"A\u00E9\u20AC" << std::u16string(u"\u007F\u0080");
    EXPECT_EQ(str(n), std::string("A\xFF\xFF\x7F\xFF"));

    wide w(127);
    // Bytes from 0x80 up widen with their sign: 0xE9 to 0xFFE9, 0x80 to 0xFF80.
    w << "\xE9" << std::string("A\x80");
    EXPECT_EQ(str(w), (std::u16string{0xFFE9, u'A', 0xFF80}));

    EXPECT_EQ(str(wide("\x7F\xFF")), (std::u16string{0x007F, 0xFFFF}));
    const wide widened = kiv::widen("A\xC3");
    EXPECT_EQ(str(widened), (std::u16string{u'A', 0xFFC3}));
    // widen sizes the buffer exactly, with two units plus one for the terminator.
    EXPECT_EQ(widened.buffer_size(), 3u);
    EXPECT_EQ(kiv::widen(nullptr).size(), 0u);

    n << static_cast<const char16_t*>(nullptr) << static_cast<const char*>(nullptr) << "";
    w << static_cast<const char*>(nullptr) << static_cast<const char16_t*>(nullptr);
    // Null and empty sources add nothing, so the five and three units from the appends above
    // remain.
    EXPECT_EQ(n.size(), 5u);
    EXPECT_EQ(w.size(), 3u);
}

TEST(TextAppend, LinesFillAndTrailingSpace)
{
    // Made for 4 characters, so the lines below must grow the buffer.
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
    // Tab, line feed and carriage return count as trailing blanks as well as the space, and an
    // empty text gets none added.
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
    // Five units go past the capacity of 2, and a fill of 0 leaves the text as it was.
    w.append_fill(u'-', 5).append_fill(u'+', 0);
    EXPECT_EQ(str(w), u"-----");
}

} // namespace
