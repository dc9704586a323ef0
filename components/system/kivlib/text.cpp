// kiv::text's buffer: construction, copies, room and growth. The appends,
// parses, markers and stream form each live in a text_<concern>.cpp of their own.
#include "kivlib/text.h"

#include "kivlib/text_internal.h"
#include "kivlib/trap.h"

#include <algorithm>
#include <new>
#include <vector>

namespace kiv {

using text_detail::empty_of;
using text_detail::kMaxBufferSize;
using text_detail::length_of;

namespace {

// A C string of either width into a text still in the empty state: room for
// all of it and at least 64 units.
template <typename T, typename U>
void take_c_string(text<T>& t, const U* s)
{
    const uint32_t n = s ? length_of(s) : 0;
    t.allocate(std::max<uint32_t>(n + 1, 64));
    t.m_buffer[0] = 0;
    t << s;
}

} // namespace

template <typename T>
T* text<T>::empty_buffer()
{
    // Read-only: every write first grows the text into a buffer of its own.
    return const_cast<T*>(empty_of<T>());
}

template <typename T>
text<T>::text(uint32_t capacity, uint32_t start)
    : m_start(start)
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
{
    take_c_string(*this, s);
}

template <typename T>
text<T>::text(const other_type* s)
{
    take_c_string(*this, s);
}

template <typename T>
text<T>::text(const text& other)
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

text<char16_t> widen(const char* s)
{
    text<char16_t> working(127);
    working << s;
    return text<char16_t>(working);
}

template class text<char>;
template class text<char16_t>;

} // namespace kiv
