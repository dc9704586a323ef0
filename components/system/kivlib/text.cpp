#include "kivlib/text.h"

#include "kivlib/stream.h"
#include "kivlib/trap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>

namespace kiv {
namespace {

// Every size of a text is a 32-bit number.
constexpr uint64_t kMaxBufferSize = 0xFFFFFFFFu;
// The most units a stream may announce for a text: its buffer (count + 1)
// stays within a signed 32-bit size.
constexpr uint32_t kMaxStreamUnits = 0x7FFFFFFEu;

template <typename T>
const T* empty_of();
template <>
const char* empty_of<char>()
{
    static const char empty[1] = {0};
    return empty;
}
template <>
const char16_t* empty_of<char16_t>()
{
    static const char16_t empty[1] = {0};
    return empty;
}

// Unit conversions between the widths: a byte widens with its sign, a unit
// above 127 narrows to 0xFF.
template <typename To>
To unit_cast(char c);
template <typename To>
To unit_cast(char16_t c);
template <>
char16_t unit_cast<char16_t>(char c)
{
    return static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
}
template <>
char unit_cast<char>(char16_t u) { return u < 128 ? static_cast<char>(u) : static_cast<char>(0xFF); }

template <typename T>
uint32_t length_of(const T* s)
{
    const size_t n = std::char_traits<T>::length(s);
    if (n >= kMaxBufferSize)
        throw std::bad_alloc();
    return static_cast<uint32_t>(n);
}

template <typename T>
bool is_blank(T c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The C locale's isspace, which the C library's conversions skip.
template <typename T>
bool is_c_space(T c)
{
    return is_blank(c) || c == '\v' || c == '\f';
}

template <typename T>
int digit_value(T c, int base)
{
    int d = 99;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'z')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

// An integer as strtol/strtoul read it: C-locale white space, a sign, for
// base 16 an optional 0x, then digits. The magnitude saturates just above
// 32 bits, which is all the 32-bit results need to tell.
struct scanned_integer {
    uint64_t magnitude = 0;
    bool negative = false;
    uint32_t used = 0; // units the conversion used; 0 when no number stands there
};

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
    if (base == 16 && i + 2 < n && p[i] == '0' && (p[i + 1] == 'x' || p[i + 1] == 'X') &&
        digit_value(p[i + 2], 16) >= 0)
        i += 2;
    const uint32_t first = i;
    for (int d; i < n && (d = digit_value(p[i], base)) >= 0; ++i)
        r.magnitude = std::min<uint64_t>(r.magnitude * base + d, kMagnitudeCap);
    if (i == first)
        return scanned_integer{};
    r.used = i;
    return r;
}

// Windows' 32-bit strtol: saturates at the signed 32-bit limits.
int32_t to_long32(const scanned_integer& r)
{
    if (r.negative)
        return r.magnitude >= 0x80000000u ? std::numeric_limits<int32_t>::min()
                                          : -static_cast<int32_t>(r.magnitude);
    return r.magnitude > 0x7FFFFFFFu ? std::numeric_limits<int32_t>::max()
                                     : static_cast<int32_t>(r.magnitude);
}

// Windows' 32-bit strtoul: an overflowing magnitude gives 0xFFFFFFFF, a
// negative one is negated in 32 bits.
uint32_t to_ulong32(const scanned_integer& r)
{
    if (r.magnitude > 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    const uint32_t m = static_cast<uint32_t>(r.magnitude);
    return r.negative ? 0u - m : m;
}

// A pattern that from_chars finds out of double's range stands for a number
// either far above 1 or far below it; the position of its leading digit and
// its exponent tell which. `digitWeight` is 1 for decimal digits with a
// decimal exponent, 4 for hexadecimal digits with a binary one.
double out_of_range_value(const char* b, const char* e, char exponentMark, int digitWeight)
{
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
    return p + 1 < e && *p == '.' && digit_value(p[1], 16) >= 0;
}

// strtod in the C locale over the units at p: returns the units the
// conversion used (0 when no number stands there) and the value in `out`.
uint32_t scan_double(const char16_t* p, uint32_t n, double& out)
{
    // Only these characters can belong to a number's text; the rest ends it.
    std::string narrow;
    uint32_t i = 0;
    for (; i < n && is_c_space(p[i]); ++i)
        narrow += static_cast<char>(p[i]);
    for (; i < n && p[i] < 128; ++i) {
        const char c = static_cast<char>(p[i]);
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
    if (q < e && (*q == '+' || *q == '-'))
        return 0;
    double value = 0.0;
    const char* end = nullptr;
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
        if (r.ec == std::errc::result_out_of_range)
            value = out_of_range_value(q, r.ptr, 'e', 1);
    }
    out = negative ? -value : value;
    return static_cast<uint32_t>(end - b);
}

} // namespace

// ---- Lifetime -------------------------------------------------------------

template <typename T>
T* text<T>::empty_buffer()
{
    // Read-only: every write first grows the text into a buffer of its own.
    return const_cast<T*>(empty_of<T>());
}

template <typename T>
text<T>::text(uint32_t capacity, uint32_t start)
    : m_buffer(empty_buffer()), m_size(0), m_start(start), m_bufferSize(0), m_indent(0)
{
    // Computed in 32 bits as stored: a capacity that wraps fails the check
    // instead of writing past a tiny buffer.
    const uint32_t bufferSize = capacity + start + 1;
    m_bufferSize = bufferSize;
    check_room();
    m_bufferSize = 0;
    allocate(bufferSize);
    m_buffer[m_start] = 0;
}

template <typename T>
text<T>::text(const T* s, uint32_t n)
    : m_buffer(empty_buffer()), m_size(0), m_start(0), m_bufferSize(0), m_indent(0)
{
    const uint64_t bufferSize = std::max<uint64_t>(uint64_t(n) + 1, 64);
    if (bufferSize > kMaxBufferSize)
        throw std::bad_alloc();
    allocate(static_cast<uint32_t>(bufferSize));
    // The size is what was copied: an earlier terminator ends the text.
    uint32_t copied = 0;
    for (; s && copied < n && s[copied]; ++copied)
        m_buffer[copied] = s[copied];
    m_buffer[copied] = 0;
    m_size = copied;
}

template <typename T>
text<T>::text(const T* s)
    : m_buffer(empty_buffer()), m_size(0), m_start(0), m_bufferSize(0), m_indent(0)
{
    const uint32_t n = s ? length_of(s) : 0;
    allocate(std::max<uint32_t>(n + 1, 64));
    m_buffer[0] = 0;
    *this << s;
}

template <typename T>
text<T>::text(const other_type* s)
    : m_buffer(empty_buffer()), m_size(0), m_start(0), m_bufferSize(0), m_indent(0)
{
    const uint32_t n = s ? length_of(s) : 0;
    allocate(std::max<uint32_t>(n + 1, 64));
    m_buffer[0] = 0;
    append_converted(s);
}

template <typename T>
text<T>::text(const text& other)
    : m_buffer(empty_buffer()), m_size(0), m_start(0), m_bufferSize(0), m_indent(0)
{
    copy_from(other);
}

template <typename T>
text<T>& text<T>::operator=(const text& other)
{
    if (this != &other)
        copy_from(other);
    return *this;
}

template <typename T>
void text<T>::copy_from(const text& other)
{
    // Exactly start + size + 1; everything that can throw happens before
    // this text changes.
    const uint64_t bufferSize = uint64_t(other.m_start) + other.m_size + 1;
    if (bufferSize > kMaxBufferSize)
        throw std::bad_alloc();
    std::vector<span> inserted = other.m_inserted;
    T* buffer = new T[bufferSize];
    std::fill(buffer, buffer + other.m_start, T(0));
    std::char_traits<T>::copy(buffer + other.m_start, other.c_str(), other.m_size + 1);
    if (owns_buffer())
        delete[] m_buffer;
    m_buffer = buffer;
    m_bufferSize = static_cast<uint32_t>(bufferSize);
    m_size = other.m_size;
    m_start = other.m_start;
    m_indent = other.m_indent;
    m_inserted.swap(inserted);
}

template <typename T>
text<T>::~text()
{
    release();
}

template <typename T>
void text<T>::release()
{
    if (owns_buffer())
        delete[] m_buffer;
    m_buffer = empty_buffer();
    m_size = 0;
    m_start = 0;
    m_bufferSize = 0;
    m_indent = 0;
    m_inserted.clear();
}

template <>
void text<char16_t>::clear()
{
    m_size = 0;
    m_start = 0;
    m_indent = 0;
    if (m_bufferSize != 0)
        m_buffer[0] = 0;
    m_inserted.clear();
}

template <typename T>
void text<T>::allocate(uint32_t n)
{
    m_buffer = new T[n];
    m_bufferSize = n;
}

template <typename T>
void text<T>::grow(uint32_t n)
{
    const uint64_t b = m_bufferSize != 0 ? m_bufferSize : 1;
    const uint64_t needed = uint64_t(m_start) + m_size + n + 1;
    const uint64_t bufferSize = std::min(b + std::max<uint64_t>(b, n), kMaxBufferSize);
    if (bufferSize < needed)
        throw std::bad_alloc();
    T* old = m_buffer;
    const bool owned = owns_buffer();
    allocate(static_cast<uint32_t>(bufferSize));
    std::char_traits<T>::copy(m_buffer + m_start, old + m_start, m_size + 1);
    if (owned)
        delete[] old;
}

template <typename T>
void text<T>::make_room(uint64_t k)
{
    if (uint64_t(m_start) + m_size + k < m_bufferSize)
        return;
    if (k > kMaxBufferSize)
        throw std::bad_alloc();
    grow(static_cast<uint32_t>(k));
}

template <typename T>
void text<T>::check_room() const
{
    const uint64_t start = m_start, size = m_size, bufferSize = m_bufferSize;
    KIV_TRAP_IF(start+size>=bufferSize);
}

template <typename T>
void text<T>::check_room_core() const
{
    const uint64_t start = m_start, size = m_size, bufferSize = m_bufferSize;
    KIV_TRAP_IF(start + size >= bufferSize);
}

template <>
void text<char16_t>::sync_size()
{
    m_inserted.clear();
    if (m_bufferSize == 0) {
        m_size = 0;
        return;
    }
    // Never look past the buffer: without a terminator the check fires.
    const uint32_t limit = m_start < m_bufferSize ? m_bufferSize - m_start : 0;
    const char16_t* s = c_str();
    uint32_t n = 0;
    while (n < limit && s[n] != 0)
        ++n;
    m_size = n;
    check_room();
}

// ---- Appending ------------------------------------------------------------

template <typename T>
text<T>& text<T>::operator<<(const T* s)
{
    if (!s || !*s)
        return *this;
    const uint32_t n = length_of(s);
    make_room(n);
    std::char_traits<T>::copy(m_buffer + m_start + m_size, s, n + 1);
    m_size += n;
    check_room_core();
    return *this;
}

template <typename T>
text<T>& text<T>::operator<<(const other_type* s)
{
    return append_converted(s);
}

template <typename T>
template <typename U>
text<T>& text<T>::append_converted(const U* s)
{
    if (!s || !*s)
        return *this;
    const uint32_t n = length_of(s);
    make_room(n);
    T* out = m_buffer + m_start + m_size;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = unit_cast<T>(s[i]);
    out[n] = 0;
    m_size += n;
    check_room();
    return *this;
}

template <typename T>
text<T>& text<T>::operator<<(const std::basic_string<T>& s)
{
    return *this << s.c_str();
}

template <typename T>
text<T>& text<T>::operator<<(const std::basic_string<other_type>& s)
{
    return append_converted(s.c_str());
}

template <typename T>
template <typename V>
text<T>& text<T>::append_number(V v, int base)
{
    char scratch[32];
    const auto r = std::to_chars(scratch, scratch + sizeof scratch - 1, v, base);
    *r.ptr = 0;
    return *this << static_cast<const char*>(scratch);
}

template <typename T>
text<T>& text<T>::operator<<(int v) { return append_number(v, 10); }
template <typename T>
text<T>& text<T>::operator<<(unsigned int v) { return append_number(v, 10); }
template <typename T>
text<T>& text<T>::operator<<(unsigned short v) { return append_number(v, 10); }
template <typename T>
text<T>& text<T>::operator<<(long v) { return append_number(v, 10); }
template <typename T>
text<T>& text<T>::operator<<(unsigned long v) { return append_number(v, 10); }
template <typename T>
text<T>& text<T>::operator<<(long long v) { return append_number(v, 10); }
template <typename T>
text<T>& text<T>::operator<<(unsigned long long v) { return append_number(v, 10); }
template <typename T>
text<T>& text<T>::operator<<(hex v) { return append_number(v.value, 16); }

template <typename T>
text<T>& text<T>::append_hex(uint32_t value, int width)
{
    // printf's "%0<width>x" with a one-digit width.
    const int digits = std::clamp(width, 0, 9);
    char scratch[32];
    char* p = scratch;
    const auto r = std::to_chars(scratch + 16, scratch + sizeof scratch - 1, value, 16);
    for (int pad = digits - static_cast<int>(r.ptr - (scratch + 16)); pad > 0; --pad)
        *p++ = '0';
    p = std::copy(scratch + 16, r.ptr, p);
    *p = 0;
    return *this << static_cast<const char*>(scratch);
}

template <typename T>
text<T>& text<T>::append_ip(uint32_t address)
{
    char scratch[32];
    char* p = scratch;
    for (int shift = 24; shift >= 0; shift -= 8) {
        p = std::to_chars(p, scratch + sizeof scratch - 1, (address >> shift) & 0xFFu).ptr;
        if (shift != 0)
            *p++ = '.';
    }
    *p = 0;
    return *this << static_cast<const char*>(scratch);
}

template <>
text<char16_t>& text<char16_t>::append_fill(char16_t c, uint32_t n)
{
    make_room(n);
    char16_t* out = m_buffer + m_start + m_size;
    std::fill(out, out + n, c);
    out[n] = 0;
    m_size += n;
    check_room();
    return *this;
}

template <>
text<char16_t>& text<char16_t>::ensure_trailing_space()
{
    if (m_size == 0 || is_blank(c_str()[m_size - 1]))
        return *this;
    return *this << u" ";
}

template <typename T>
text<T>& text<T>::newline()
{
    // An indent below 0 puts no blanks.
    const uint32_t blanks = m_indent > 0 ? static_cast<uint32_t>(m_indent) : 0;
    make_room(uint64_t(blanks) + 1);
    T* out = m_buffer + m_start + m_size;
    out[0] = '\n';
    std::fill(out + 1, out + 1 + blanks, T(' '));
    out[1 + blanks] = 0;
    m_size += blanks + 1;
    check_room_core();
    return *this;
}

// ---- Parsing --------------------------------------------------------------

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
    consume(r.used);
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(short& v)
{
    int value;
    *this >> value;
    v = static_cast<short>(static_cast<uint16_t>(value));
    return *this;
}

template <>
text<char16_t>& text<char16_t>::operator>>(long& v)
{
    int value;
    *this >> value;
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
    const std::u16string_view needle = pattern ? pattern : u"";
    const std::u16string_view haystack(c_str(), m_size);
    const size_t at = haystack.find(needle);
    if (at == std::u16string_view::npos) {
        clear();
        return *this;
    }
    consume(static_cast<uint32_t>(at + needle.size()));
    return *this;
}

template <>
text<char16_t>& text<char16_t>::read_hex(uint32_t& out, uint32_t n)
{
    const uint32_t k = std::min(n, m_size);
    out = to_ulong32(scan_integer(c_str(), k, 16));
    consume(k);
    return *this;
}

template <typename T>
text<T> text<T>::next_token(const T* delimiters)
{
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

// ---- Markers --------------------------------------------------------------

template <>
text<char16_t>& text<char16_t>::arg(const text<char16_t>& a)
{
    const uint32_t end = m_start + m_size;
    // Inserted text before the read position can no longer matter.
    m_inserted.erase(std::remove_if(m_inserted.begin(), m_inserted.end(),
                                    [this](const span& s) { return s.second <= m_start; }),
                     m_inserted.end());

    // The first marker with the lowest number, looked for in the template's
    // own characters only: '%' and the number that strtoul reads after it
    // (blanks and a sign included), none of it inserted by an earlier call.
    bool found = false;
    uint32_t lowest = 0, markerAt = 0, markerLength = 0;
    const auto scan = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            if (m_buffer[i] != '%')
                continue;
            const scanned_integer number = scan_integer(m_buffer + i + 1, to - i - 1, 10);
            const uint32_t value = to_ulong32(number);
            if (number.used == 0 || value == 0)
                continue;
            if (!found || value < lowest) {
                found = true;
                lowest = value;
                markerAt = i;
                markerLength = 1 + number.used;
            }
        }
    };
    uint32_t cursor = m_start;
    for (const span& s : m_inserted) {
        if (s.first >= end)
            break;
        if (s.first > cursor)
            scan(cursor, s.first);
        cursor = std::max(cursor, s.second);
    }
    if (cursor < end)
        scan(cursor, end);
    if (!found)
        return *this;

    std::u16string self;
    const char16_t* source = a.c_str();
    const uint32_t length = a.m_size;
    if (&a == this) {
        self.assign(source, length);
        source = self.data();
    }
    const int64_t d = int64_t(length) - markerLength;
    if (d > 0)
        make_room(static_cast<uint64_t>(d));
    char16_t* at = m_buffer + markerAt;
    const uint32_t tail = end - (markerAt + markerLength);
    std::char_traits<char16_t>::move(at + length, at + markerLength, tail + 1);
    std::char_traits<char16_t>::copy(at, source, length);
    m_size = static_cast<uint32_t>(m_size + d);

    for (span& s : m_inserted) {
        if (s.first >= markerAt + markerLength) {
            s.first = static_cast<uint32_t>(s.first + d);
            s.second = static_cast<uint32_t>(s.second + d);
        }
    }
    if (length != 0) {
        const auto next = std::find_if(m_inserted.begin(), m_inserted.end(),
                                       [markerAt](const span& s) { return s.first > markerAt; });
        m_inserted.insert(next, span(markerAt, markerAt + length));
    }
    return *this;
}

namespace {

template <typename V>
text<char16_t> argument_text(const V& v)
{
    text<char16_t> t(127);
    t << v;
    return t;
}

} // namespace

template <>
text<char16_t>& text<char16_t>::arg(int v) { return arg(argument_text(v)); }
template <>
text<char16_t>& text<char16_t>::arg(unsigned int v) { return arg(argument_text(v)); }
template <>
text<char16_t>& text<char16_t>::arg(unsigned short v) { return arg(argument_text(v)); }
template <>
text<char16_t>& text<char16_t>::arg(long v) { return arg(argument_text(v)); }
template <>
text<char16_t>& text<char16_t>::arg(unsigned long v) { return arg(argument_text(v)); }
template <>
text<char16_t>& text<char16_t>::arg(long long v) { return arg(argument_text(v)); }
template <>
text<char16_t>& text<char16_t>::arg(unsigned long long v) { return arg(argument_text(v)); }
template <>
text<char16_t>& text<char16_t>::arg(const char* s) { return arg(argument_text(s)); }
template <>
text<char16_t>& text<char16_t>::arg(const std::u16string& s) { return arg(argument_text(s)); }

// ---- Stream form ----------------------------------------------------------

template <>
void text<char16_t>::write(ostream& s) const
{
    s << m_size;
    const char16_t* units = c_str();
    for (uint32_t i = 0; i < m_size; ++i)
        s << static_cast<uint16_t>(units[i]);
}

template <>
void text<char16_t>::read(istream& s)
{
    uint32_t count = 0;
    s >> count;
    release();
    if (!s.good() || count == 0)
        return;
    // A corrupt count must neither wrap the buffer size nor ask for more
    // than a text can hold.
    if (count > kMaxStreamUnits) {
        text<char16_t> message = widen("text of %1 units is too long to read");
        message.arg(count);
        s.fail(message.c_str());
        return;
    }
    // The count may be damaged: as read_wstring does, reserve no more than
    // reserve_limit units before any arrive, then grow with what arrives.
    grow(std::min(count, reserve_limit));
    uint32_t filled = 0;
    while (filled < count) {
        uint16_t unit = 0;
        s >> unit;
        if (!s.good()) {
            release();
            return;
        }
        if (filled + 1 >= m_bufferSize) {
            // grow keeps m_size units and a terminator; counted, so that a
            // unit 0 among them is kept too.
            m_size = filled;
            m_buffer[filled] = 0;
            grow(std::min(count - filled, reserve_limit));
        }
        m_buffer[filled++] = unit;
    }
    const char16_t* p = m_buffer + filled;
    KIV_TRAP_IF(p >= c_str()+buffer_size());
    m_buffer[filled] = 0;
    sync_size();
}

text<char16_t> widen(const char* s)
{
    text<char16_t> working(127);
    working << s;
    return text<char16_t>(working);
}

template class text<char>;
template class text<char16_t>;

} // namespace kiv
