// kiv::text appends: strings of either width, numbers, lines.
#include "kivlib/text.h"

#include "kivlib/text_internal.h"

#include <algorithm>
#include <charconv>

namespace kiv {

using text_detail::is_blank;
using text_detail::length_of;
using text_detail::unit_cast;

// Appends at a text's end. Each method that writes units itself calls make_room for them, writes
// at m_buffer + m_start + m_size, terminates the text and raises m_size. Numbers, hexadecimal and
// addresses are formatted as ASCII in a 32-byte char scratch with std::to_chars and appended as a
// narrow C string, which a wide text converts through append_converted. The templates are defined
// in this file, so its end instantiates them for both widths.
template <typename T>
text<T>& text<T>::operator<<(const T* s)
{
    // A null or empty source returns before make_room, so nothing is reserved or written.
    if (!s || !*s)
        return *this;
    const uint32_t n = length_of(s);
    make_room(n);
    // Copying n + 1 units takes the source's terminator along, which keeps the text terminated.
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
    // The loop converts only the n visible units, so the terminator is written here.
    out[n] = 0;
    m_size += n;
    check_room();
    return *this;
}

template <typename T>
text<T>& text<T>::operator<<(const std::basic_string<T>& s)
{
    // Going through c_str makes the length end at the first zero, so a three-unit "a\0b" appends
    // only "a".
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
    // The end bound keeps the last byte free for the terminator. The longest result, 20 characters
    // for a 64-bit minimum or maximum, fits.
    const auto r = std::to_chars(scratch, scratch + sizeof scratch - 1, v, base);
    *r.ptr = 0;
    return *this << static_cast<const char*>(scratch);
}

// Every integer kind in decimal, each converted in its own type.
#define KIV_TEXT_DECIMAL(V) \
    template <typename T>   \
    text<T>& text<T>::operator<<(V v) { return append_number(v, 10); }
KIV_TEXT_INTEGER_KINDS(KIV_TEXT_DECIMAL)
#undef KIV_TEXT_DECIMAL

template <typename T>
text<T>& text<T>::operator<<(hex v) { return append_number(v.value, 16); }

template <typename T>
text<T>& text<T>::append_hex(uint32_t value, int width)
{
    // printf's "%0<width>x" with a one-digit width.
    const int digits = std::clamp(width, 0, 9);
    char scratch[32];
    char* p = scratch;
    // Digits go to scratch + 16 so the padding, at most nine zeros, can be written from scratch[0]
    // and ends before them. For example, 255 at width 4 gives "ff", then 4 - 2 = 2 zeros, "00ff",
    // while 0x1234 at width 2 pads nothing and keeps all four digits.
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
    // Octets go from the top byte down: 0xC6120002 gives 198, 18, 0 and 2, with a dot after each
    // but the last.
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
    // A count of 0 only rewrites the terminator.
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

// The members above for both widths; text.cpp instantiates the class itself.
#define KIV_TEXT_APPENDS(T)                                                                   \
    template text<T>& text<T>::operator<<(const T* s);                                        \
    template text<T>& text<T>::operator<<(const text<T>::other_type* s);                      \
    template text<T>& text<T>::operator<<(const std::basic_string<T>& s);                     \
    template text<T>& text<T>::operator<<(const std::basic_string<text<T>::other_type>& s);   \
    template text<T>& text<T>::operator<<(hex v);                                             \
    template text<T>& text<T>::append_hex(uint32_t value, int width);                         \
    template text<T>& text<T>::append_ip(uint32_t address);                                   \
    template text<T>& text<T>::newline();
KIV_TEXT_APPENDS(char)
KIV_TEXT_APPENDS(char16_t)
#undef KIV_TEXT_APPENDS
#define KIV_TEXT_DECIMALS(V)                           \
    template text<char>& text<char>::operator<<(V v); \
    template text<char16_t>& text<char16_t>::operator<<(V v);
KIV_TEXT_INTEGER_KINDS(KIV_TEXT_DECIMALS)
#undef KIV_TEXT_DECIMALS

} // namespace kiv
