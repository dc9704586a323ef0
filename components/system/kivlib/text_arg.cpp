// kiv::text's %n markers: arg fills the lowest-numbered one.
#include "kivlib/text.h"

#include "kivlib/text_internal.h"

#include <algorithm>
#include <string>

namespace kiv {

using text_detail::scan_integer;
using text_detail::scanned_integer;
using text_detail::to_ulong32;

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

// A number fills a marker with the digits it appends as.
#define KIV_TEXT_ARG(V) \
    template <>         \
    text<char16_t>& text<char16_t>::arg(V v) { return arg(argument_text(v)); }
KIV_TEXT_INTEGER_KINDS(KIV_TEXT_ARG)
#undef KIV_TEXT_ARG

template <>
text<char16_t>& text<char16_t>::arg(const char* s) { return arg(argument_text(s)); }
template <>
text<char16_t>& text<char16_t>::arg(const std::u16string& s) { return arg(argument_text(s)); }

} // namespace kiv
