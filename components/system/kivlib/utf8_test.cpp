/*
 * Table-driven tests of from_utf8 and to_utf8. Each case has a label, its input and the exact
 * expected output. Results are compared both as hex renderings, so a failure shows every unit, and
 * directly. Both the pointer-and-length and the string overloads are covered, as is a null pointer
 * for to_utf8.
 */
#include "kivlib/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace {

// The code units of a text in hex, for failure messages that show each byte
// or each UTF-16 unit.
template <typename Unit>
std::string Hex(const std::basic_string<Unit>& units)
{
    std::string out;
    char digits[12];
    for (Unit u : units) {
        // The width is two hex digits per byte of Unit: 2 for char, 4 for char16_t. The cast goes
        // through the unsigned type, so a char byte 0xE9 prints E9 rather than a sign-extended
        // value. digits has room for 8 digits, a space and the NUL.
        std::snprintf(digits, sizeof digits, "%0*X ", static_cast<int>(2 * sizeof(Unit)),
                      static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(u)));
        out += digits;
    }
    return out;
}

// Each byte that does not start a well-formed sequence becomes one U+FFFD and
// decoding goes on at the next byte, so a broken sequence gives one U+FFFD a
// byte and the bytes after it are read afresh.
TEST(Utf8Decode, WellFormedSequencesAndEachMalformedByte)
{
    // Malformed cases count one U+FFFD per rejected byte. For example, C0 80 gives two, because C0
    // cannot lead and 80 cannot start a sequence. C3 C3 A9 gives one followed by U+00E9.
    const struct {
        const char* what;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"empty", "", u""},
        {"ASCII", "name.bin", u"name.bin"},
        {"an embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"the smallest of two bytes", "\xC2\x80", u"\u0080"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"the smallest of three bytes", "\xE0\xA0\x80", u"\u0800"},
        {"the last before the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"the first after the surrogates", "\xEE\x80\x80", u"\uE000"},
        {"U+FFFD itself", "\xEF\xBF\xBD", u"\uFFFD"},
        {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"the smallest of four bytes", "\xF0\x90\x80\x80", u"\U00010000"},
        {"the largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"a lone continuation byte", "\x80", u"\uFFFD"},
        {"0xFF", "\xFF", u"\uFFFD"},
        {"0xF5, beyond every lead", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"an overlong two-byte NUL", "\xC0\x80", u"\uFFFD\uFFFD"},
        {"an overlong two-byte form", "\xC1\xBF", u"\uFFFD\uFFFD"},
        {"an overlong three-byte form", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short by the end", "\xE2\x82", u"\uFFFD\uFFFD"},
        {"cut short by an ASCII byte", "\xE2\x82" "A", u"\uFFFD\uFFFD" u"A"},
        {"a lead in place of a continuation", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
        {"between well-formed ones", "a\xFF" "b\xC3\xA9", u"a\uFFFD" u"b\u00E9"},
    };
    // The first check compares hex for a readable failure and uses the string overload. The second
    // checks the pointer-and-length overload with exact equality.
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(kiv::from_utf8(c.bytes)), Hex(c.text)) << c.what << ": " << Hex(c.bytes);
        EXPECT_EQ(kiv::from_utf8(c.bytes.data(), c.bytes.size()), c.text) << c.what;
    }
}

TEST(Utf8Encode, CodePointsAndLoneSurrogates)
{
    const struct {
        const char* what;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {"empty", u"", ""},
        {"ASCII", u"name.bin", "name.bin"},
        {"two bytes", u"\u00E9", "\xC3\xA9"},
        {"three bytes", u"\u20AC", "\xE2\x82\xAC"},
        {"a surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"a lone high surrogate", std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
        {"a lone low surrogate", std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
        {"a high surrogate before a letter", std::u16string{char16_t(0xD83D), u'a'}, "\xEF\xBF\xBD" "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(kiv::to_utf8(c.text)), Hex(c.bytes)) << c.what;
    // The cast selects the const char16_t* overload, which turns null into an empty string.
    EXPECT_EQ(kiv::to_utf8(static_cast<const char16_t*>(nullptr)), "");
}

} // namespace
