/*
 * Converts text between UTF-16 and UTF-8. to_utf8 joins surrogate pairs into code points, turns
 * lone surrogates into U+FFFD, and Append writes each code point as one to four bytes. from_utf8
 * walks the bytes with DecodeOne, which checks the lead byte, the remaining length, the
 * continuation bytes, shortest form, range and surrogates. On any failure from_utf8 emits one
 * U+FFFD and moves on by a single byte, so the bytes after a broken sequence are decoded afresh.
 */
#include "kivlib/utf8.h"

namespace kiv {
namespace {

// The byte count follows the range of c. For example, U+20AC is below 0x10000 and becomes 0xE0|2,
// 0x80|0x02, 0x80|0x2C, that is E2 82 AC. Callers pass at most 0x10FFFF.
void Append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool IsHigh(char32_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLow(char32_t c) { return c >= 0xDC00 && c < 0xE000; }

// Length of the UTF-8 sequence that starts with lead, 0 when lead cannot start one.
unsigned SequenceLength(unsigned char lead)
{
    // 0xC0 and 0xC1 are excluded because they only start overlong two-byte forms. Leads from 0xF5
    // up would exceed U+10FFFF. Continuation bytes 0x80–0xBF cannot lead and give 0.
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead < 0xE0)
        return 2;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    if (lead >= 0xF0 && lead < 0xF5)
        return 4;
    return 0;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not a well-formed sequence.
unsigned DecodeOne(const char* text, size_t size, size_t i, char32_t& c)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const unsigned length = SequenceLength(lead);
    if (length == 0 || i + length > size)
        return 0;
    if (length == 1) {
        c = lead;
        return 1;
    }
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // For C3 A9, c is 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    c = lead & (0x7F >> length);
    for (unsigned k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80 decoding to 0, which is below 0x800. It also
    // rejects F4 90 80 80, which decodes to 0x110000.
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return 0;
    return length;
}

} // namespace

std::string to_utf8(const char16_t* text, size_t length)
{
    std::string out;
    // Each unit yields at least one byte.
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        // For D83D DE00 the code point is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low unit
        // is consumed too.
        if (IsHigh(c) && i + 1 < length && IsLow(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHigh(c) || IsLow(c)) {
            c = 0xFFFD;
        }
        Append(out, c);
    }
    return out;
}

std::string to_utf8(const char16_t* text)
{
    return text ? to_utf8(text, std::char_traits<char16_t>::length(text)) : std::string();
}

std::u16string from_utf8(const char* text, size_t length)
{
    std::u16string wide;
    for (size_t i = 0; i < length;) {
        char32_t c = 0;
        const unsigned sequence = DecodeOne(text, length, i, c);
        if (sequence == 0) {
            wide.push_back(u'\xFFFD');
            // Only one byte is skipped, so E2 82 'A' gives U+FFFD U+FFFD 'A'.
            ++i;
            continue;
        }
        i += sequence;
        if (c < 0x10000) {
            wide.push_back(static_cast<char16_t>(c));
            continue;
        }
        // Split back into surrogates: 0x1F600 - 0x10000 = 0xF600 gives D800 + 0x3D = D83D and DC00
        // + 0x200 = DE00.
        c -= 0x10000;
        wide.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        wide.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
    return wide;
}

} // namespace kiv
