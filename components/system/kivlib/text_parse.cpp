// kiv::text parses from the read position: the C library's strtol, strtoul
// and strtod in the C locale, with Windows' 32-bit saturation.
#include "kivlib/text.h"

#include "kivlib/text_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace kiv {

namespace text_detail {

// Parses from the read position. Each numeric operator>> skips blanks, parses at c_str() and
// consumes exactly the units the parse reports, so a failed parse moves past blanks only. Integers
// go through scan_integer, which returns magnitude, sign and units used, and are then clamped by
// to_long32 or to_ulong32; short, long and their unsigned forms read through int or unsigned int
// and convert. Floating values are copied unit by unit into a narrow string for std::from_chars.
// The magnitude cap, 2^32, is one past every 32-bit value, enough to detect overflow while
// magnitude * base stays within 64 bits.
constexpr uint64_t kMagnitudeCap = 0x100000000u;

scanned_integer scan_integer(const char16_t* p, uint32_t n, int base)
{
    scanned_integer r;
    uint32_t i = 0;
    while (i < n && is_c_space(p[i]))
        ++i;
    if (i < n && (p[i] == '+' || p[i] == '-')) {
        r.negative = p[i] == '-';
        ++i;
    }
    // The 0x is skipped only when a hex digit follows, so "0xg" reads just the 0, using one unit.
    if (base == 16 && i + 2 < n && p[i] == '0' && (p[i + 1] == 'x' || p[i + 1] == 'X') &&
        digit_value(p[i + 2], 16) >= 0)
        i += 2;
    const uint32_t first = i;
    for (int d; i < n && (d = digit_value(p[i], base)) >= 0; ++i)
        r.magnitude = std::min<uint64_t>(r.magnitude * base + d, kMagnitudeCap);
    // When no digit follows the blanks and sign, as in "- 5", used is 0, so nothing is consumed.
    if (i == first)
        return scanned_integer{};
    // used counts from p[0], so the blanks and sign are included.
    r.used = i;
    return r;
}

uint32_t to_ulong32(const scanned_integer& r)
{
    // Overflow wins over the sign: "-4294967296" also gives 0xFFFFFFFF.
    if (r.magnitude > 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    const uint32_t m = static_cast<uint32_t>(r.magnitude);
    // For example, "-1" gives 0 - 1 = 0xFFFFFFFF, and "-4294967295" gives 1.
    return r.negative ? 0u - m : m;
}

} // namespace text_detail

using text_detail::digit_value;
using text_detail::empty_of;
using text_detail::is_blank;
using text_detail::is_c_space;
using text_detail::scan_integer;
using text_detail::scanned_integer;
using text_detail::to_ulong32;
using text_detail::unit_cast;

namespace {

// Windows' 32-bit strtol: saturates at the signed 32-bit limits.
int32_t to_long32(const scanned_integer& r)
{
    // A magnitude of exactly 0x80000000 is the signed minimum itself, and larger ones saturate to
    // it.
    if (r.negative)
        return r.magnitude >= 0x80000000u ? std::numeric_limits<int32_t>::min()
                                          : -static_cast<int32_t>(r.magnitude);
    return r.magnitude > 0x7FFFFFFFu ? std::numeric_limits<int32_t>::max()
                                     : static_cast<int32_t>(r.magnitude);
}

// A pattern that from_chars finds out of double's range stands for a number
// either far above 1 or far below it; the position of its leading digit and
// its exponent tell which. `digitWeight` is 1 for decimal digits with a
// decimal exponent, 4 for hexadecimal digits with a binary one.
double out_of_range_value(const char* b, const char* e, char exponentMark, int digitWeight)
{
    // scale counts the digits before the point once leading zeros are passed. When the first
    // nonzero digit follows the point, it counts minus the zeros between them. So "123.4e999"
    // gives 3 + 999 > 0, HUGE_VAL, and "0.001e-999" gives -2 - 999, 0.0.
    int64_t scale = 0;
    bool seenPoint = false;
    bool seenDigit = false;
    const char* p = b;
    const char upperMark = static_cast<char>(exponentMark - 'a' + 'A');
    for (; p < e && *p != exponentMark && *p != upperMark; ++p) {
        if (*p == '.') {
            seenPoint = true;
            continue;
        }
        const bool zero = *p == '0';
        if (!seenDigit && zero) {
            if (seenPoint)
                --scale;
            continue;
        }
        seenDigit = true;
        if (!seenPoint)
            ++scale;
    }
    int64_t exponent = 0;
    if (p < e) {
        ++p;
        const bool negative = p < e && *p == '-';
        if (p < e && (*p == '-' || *p == '+'))
            ++p;
        for (; p < e && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), 1000000000);
        if (negative)
            exponent = -exponent;
    }
    return scale * digitWeight + exponent > 0 ? HUGE_VAL : 0.0;
}

bool starts_hex_digits(const char* p, const char* e)
{
    if (p < e && digit_value(*p, 16) >= 0)
        return true;
    // A point counts only with a hex digit after it: ".8" does, "." alone does not.
    return p + 1 < e && *p == '.' && digit_value(p[1], 16) >= 0;
}

// strtod in the C locale over the units at p: returns the units the
// conversion used (0 when no number stands there) and the value in `out`.
uint32_t scan_double(const char16_t* p, uint32_t n, double& out)
{
    // Only these characters can belong to a number's text; the rest ends it.
    std::string narrow;
    // narrow holds one char per unit of p, so offsets in it are unit counts in p.
    uint32_t i = 0;
    for (; i < n && is_c_space(p[i]); ++i)
        narrow += static_cast<char>(p[i]);
    for (; i < n && p[i] < 128; ++i) {
        const char c = static_cast<char>(p[i]);
        // Letters stay for exponents, hex digits, inf and nan, and parentheses and underscores
        // stay for nan(...). Any other unit, or one at 128 or above, ends the copy.
        if (digit_value(c, 36) < 0 && c != '.' && c != '+' && c != '-' && c != '(' && c != ')' && c != '_')
            break;
        narrow += c;
    }
    const char* b = narrow.data();
    const char* e = b + narrow.size();
    const char* q = b;
    while (q < e && is_c_space(*q))
        ++q;
    bool negative = false;
    if (q < e && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        ++q;
    }
    // A second sign, as in "+-1", means no number.
    if (q < e && (*q == '+' || *q == '-'))
        return 0;
    double value = 0.0;
    const char* end = nullptr;
    // from_chars in hex format takes no 0x, so it starts after the prefix.
    if (e - q >= 2 && q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
        if (!starts_hex_digits(q + 2, e)) {
            end = q + 1; // "0x" without digits reads as the 0
        } else {
            const auto r = std::from_chars(q + 2, e, value, std::chars_format::hex);
            end = r.ptr;
            if (r.ec == std::errc::result_out_of_range)
                value = out_of_range_value(q + 2, r.ptr, 'p', 4);
        }
    } else {
        const auto r = std::from_chars(q, e, value, std::chars_format::general);
        if (r.ec == std::errc::invalid_argument)
            return 0;
        end = r.ptr;
        // On out of range, from_chars leaves value untouched and still sets ptr past the pattern.
        // So "1e999" becomes HUGE_VAL, and "1e-999" becomes 0.0.
        if (r.ec == std::errc::result_out_of_range)
            value = out_of_range_value(q, r.ptr, 'e', 1);
    }
    out = negative ? -value : value;
    return static_cast<uint32_t>(end - b);
}

} // namespace

template <typename T>
void text<T>::consume(uint32_t k)
{
    k = std::min(k, m_size);
    m_start += k;
    m_size -= k;
}

template <>
text<char16_t>& text<char16_t>::skip_whitespace()
{
    uint32_t n = 0;
    while (n < m_size && is_blank(c_str()[n]))
        ++n;
    consume(n);
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(char& v)
{
    skip_whitespace();
    if (m_size == 0) {
        v = 0;
        return *this;
    }
    // The unit narrows as unit_cast does, so any unit above 127 gives 0xFF.
    v = unit_cast<char>(c_str()[0]);
    consume(1);
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(signed char& v)
{
    char c;
    *this >> c;
    v = static_cast<signed char>(c);
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(unsigned char& v)
{
    char c;
    *this >> c;
    v = static_cast<unsigned char>(c);
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(int& v)
{
    skip_whitespace();
    const scanned_integer r = scan_integer(c_str(), m_size, 10);
    v = to_long32(r);
    // r.used is 0 when no number stands there, leaving v at 0 and the text as it was.
    consume(r.used);
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(short& v)
{
    int value;
    *this >> value;
    // Keeps the low 16 bits of the saturated int: "70000" gives 4464, and "-1" gives -1.
    v = static_cast<short>(static_cast<uint16_t>(value));
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(long& v)
{
    int value;
    *this >> value;
    // Read through int, so long saturates at the 32-bit limits even where it is wider.
    v = value;
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(unsigned int& v)
{
    skip_whitespace();
    const scanned_integer r = scan_integer(c_str(), m_size, 10);
    v = to_ulong32(r);
    consume(r.used);
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(unsigned short& v)
{
    unsigned int value;
    *this >> value;
    v = static_cast<unsigned short>(value);
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(unsigned long& v)
{
    unsigned int value;
    *this >> value;
    v = value;
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(double& v)
{
    skip_whitespace();
    double value = 0.0;
    consume(scan_double(c_str(), m_size, value));
    v = value;
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(float& v)
{
    double value;
    *this >> value;
    // IEEE rounding to nearest: a value less than half a step above FLT_MAX
    // still rounds to it; only from there on does it become infinity.
    static_assert(std::numeric_limits<float>::is_iec559, "float must round as IEEE 754 does");
    v = static_cast<float>(value);
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(bool& v)
{
    skip_whitespace();
    const char16_t* s = c_str();
    // Only a lowercase "true" at the start gives true, so "trueish" is true and "1" is false.
    // Either way, the whole run up to the next blank is consumed.
    v = m_size >= 4 && s[0] == 't' && s[1] == 'r' && s[2] == 'u' && s[3] == 'e';
    uint32_t n = 0;
    while (n < m_size && !is_blank(s[n]))
        ++n;
    consume(n);
    return *this;
}

template <>
text<char16_t>& text<char16_t>::skip_past(const char16_t* pattern)
{
    // A null pattern acts as empty, which matches at once and consumes nothing.
    const std::u16string_view needle = pattern ? pattern : u"";
    const std::u16string_view haystack(c_str(), m_size);
    const size_t at = haystack.find(needle);
    if (at == std::u16string_view::npos) {
        clear();
        return *this;
    }
    // Consumes through the match's end, so "ab=cd" past "=" leaves "cd".
    consume(static_cast<uint32_t>(at + needle.size()));
    return *this;
}

template <>
text<char16_t>& text<char16_t>::read_hex(uint32_t& out, uint32_t n)
{
    const uint32_t k = std::min(n, m_size);
    out = to_ulong32(scan_integer(c_str(), k, 16));
    // All k units go, however many scan_integer used: read_hex(out, 4) on "12zz" gives 0x12 and
    // consumes four.
    consume(k);
    return *this;
}

template <typename T>
text<T> text<T>::next_token(const T* delimiters)
{
    // Null delimiters mean none, so the token is all that remains.
    const std::basic_string_view<T> set = delimiters ? delimiters : empty_of<T>();
    const auto isDelimiter = [&set](T c) { return set.find(c) != std::basic_string_view<T>::npos; };
    uint32_t skipped = 0;
    while (skipped < m_size && isDelimiter(c_str()[skipped]))
        ++skipped;
    consume(skipped);
    uint32_t n = 0;
    while (n < m_size && !isDelimiter(c_str()[n]))
        ++n;
    text token(n);
    std::char_traits<T>::copy(token.m_buffer, c_str(), n);
    token.m_buffer[n] = 0;
    token.m_size = n;
    return token;
}

template void text<char>::consume(uint32_t k);
template void text<char16_t>::consume(uint32_t k);
template text<char> text<char>::next_token(const char* delimiters);
template text<char16_t> text<char16_t>::next_token(const char16_t* delimiters);

} // namespace kiv
