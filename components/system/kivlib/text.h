#pragma once
// kiv::text: the growable text buffer every message is built in. The narrow
// form (char) carries log lines; the wide form (char16_t, UTF-16 units) also
// parses values forward from a read position and fills %n markers with arg.
// A text is neither thread-safe nor a general string: it appends, parses
// forward and replaces markers.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv {

class istream;
class ostream;

// Appends an unsigned 32-bit value as lower-case hexadecimal without leading
// zeros: `t << kiv::hex(bits)`.
struct hex {
    explicit hex(uint32_t v) : value(v) {}
    uint32_t value;
};

template <typename T>
class text {
    static_assert(std::is_same<T, char>::value || std::is_same<T, char16_t>::value,
                  "kiv::text is narrow (char) or wide (char16_t)");

public:
    using char_type = T;
    // The character type of the other width.
    using other_type = std::conditional_t<std::is_same<T, char>::value, char16_t, char>;

    // Empty text with room for `capacity` characters after `start`.
    explicit text(uint32_t capacity, uint32_t start = 0);
    // Up to n characters of s; an earlier terminator ends the text there.
    text(const T* s, uint32_t n);
    // A C string of either width; null gives an empty text. A narrow source
    // widens each byte with its sign, a wide one narrows units above 127 to 0xFF.
    explicit text(const T* s);
    explicit text(const other_type* s);
    text(const text& other);
    text& operator=(const text& other);
    ~text();

    void release();
    void clear(); // wide
    void allocate(uint32_t n);
    void grow(uint32_t n);

    const T* c_str() const { return m_buffer + m_start; }
    uint32_t size() const { return m_size; }
    uint32_t start() const { return m_start; }
    uint32_t buffer_size() const { return m_bufferSize; }
    int32_t indent() const { return m_indent; }
    void sync_size(); // wide

    // Appends.
    text& operator<<(const T* s);
    text& operator<<(const other_type* s);
    text& operator<<(const std::basic_string<T>& s);
    text& operator<<(const std::basic_string<other_type>& s);
    text& operator<<(int v);
    text& operator<<(unsigned int v);
    text& operator<<(unsigned short v);
    text& operator<<(long v);
    text& operator<<(unsigned long v);
    text& operator<<(long long v);
    text& operator<<(unsigned long long v);
    text& operator<<(hex v);
    // A single character would otherwise append as its decimal code.
    text& operator<<(T c) = delete;
    text& operator<<(other_type c) = delete;

    // Lower-case hexadecimal with leading zeros to at least `width` (0 to 9) digits.
    text& append_hex(uint32_t value, int width);
    // IPv4 address in host byte order as dotted decimal.
    text& append_ip(uint32_t address);
    text& append_fill(T c, uint32_t n); // wide
    text& ensure_trailing_space();      // wide
    // A line feed followed by `indent` blanks.
    text& newline();

    // Parsing from the read position (wide). Nothing readable gives 0 (false)
    // and consumes nothing; integers saturate at the 32-bit limits.
    text& skip_whitespace();
    text& operator>>(char& v);
    text& operator>>(signed char& v);
    text& operator>>(unsigned char& v);
    text& operator>>(short& v);
    text& operator>>(int& v);
    text& operator>>(long& v);
    text& operator>>(unsigned short& v);
    text& operator>>(unsigned int& v);
    text& operator>>(unsigned long& v);
    text& operator>>(float& v);
    text& operator>>(double& v);
    text& operator>>(bool& v);
    // Consumes through the first occurrence of pattern; empties the text when
    // there is none.
    text& skip_past(const T* pattern);
    // Converts up to n characters as base-16 and consumes min(n, size) of them.
    text& read_hex(uint32_t& out, uint32_t n);
    // Skips leading delimiters and returns the run up to the next one (not consumed).
    text next_token(const T* delimiters);
    // Moves the read position k units on, or to the end when fewer remain.
    void consume(uint32_t k);

    // Fills the lowest-numbered %n marker of the template (wide). Only '%'
    // directly followed by digits counts, and text inserted by an earlier arg
    // is never taken for markers.
    text& arg(const text& a);
    text& arg(int v);
    text& arg(unsigned int v);
    text& arg(unsigned short v);
    text& arg(long v);
    text& arg(unsigned long v);
    text& arg(long long v);
    text& arg(unsigned long long v);
    text& arg(const char* s);
    text& arg(const std::u16string& s);

    // Stream form: 32-bit count, then the units, all big-endian (wide).
    void write(ostream& s) const;
    void read(istream& s);

    // Every text starts in the shared empty state, which owns no buffer.
    T* m_buffer = empty_buffer();
    uint32_t m_size = 0;
    uint32_t m_start = 0;
    uint32_t m_bufferSize = 0;
    int32_t m_indent = 0;

private:
    // [begin, end) buffer offsets of text that arg inserted; kept sorted.
    using span = std::pair<uint32_t, uint32_t>;

    static T* empty_buffer();
    bool owns_buffer() const { return m_bufferSize != 0; }
    void make_room(uint64_t k);
    void check_room() const;
    void check_room_core() const;
    void copy_from(const text& other);
    template <typename U>
    text& append_converted(const U* s);
    template <typename V>
    text& append_number(V v, int base);

    std::vector<span> m_inserted;
};

// Wide-only operations.
template <> void text<char16_t>::clear();
template <> void text<char16_t>::sync_size();
template <> text<char16_t>& text<char16_t>::append_fill(char16_t c, uint32_t n);
template <> text<char16_t>& text<char16_t>::ensure_trailing_space();
template <> text<char16_t>& text<char16_t>::skip_whitespace();
template <> text<char16_t>& text<char16_t>::operator>>(char& v);
template <> text<char16_t>& text<char16_t>::operator>>(signed char& v);
template <> text<char16_t>& text<char16_t>::operator>>(unsigned char& v);
template <> text<char16_t>& text<char16_t>::operator>>(short& v);
template <> text<char16_t>& text<char16_t>::operator>>(int& v);
template <> text<char16_t>& text<char16_t>::operator>>(long& v);
template <> text<char16_t>& text<char16_t>::operator>>(unsigned short& v);
template <> text<char16_t>& text<char16_t>::operator>>(unsigned int& v);
template <> text<char16_t>& text<char16_t>::operator>>(unsigned long& v);
template <> text<char16_t>& text<char16_t>::operator>>(float& v);
template <> text<char16_t>& text<char16_t>::operator>>(double& v);
template <> text<char16_t>& text<char16_t>::operator>>(bool& v);
template <> text<char16_t>& text<char16_t>::skip_past(const char16_t* pattern);
template <> text<char16_t>& text<char16_t>::read_hex(uint32_t& out, uint32_t n);
template <> text<char16_t>& text<char16_t>::arg(const text<char16_t>& a);
template <> text<char16_t>& text<char16_t>::arg(int v);
template <> text<char16_t>& text<char16_t>::arg(unsigned int v);
template <> text<char16_t>& text<char16_t>::arg(unsigned short v);
template <> text<char16_t>& text<char16_t>::arg(long v);
template <> text<char16_t>& text<char16_t>::arg(unsigned long v);
template <> text<char16_t>& text<char16_t>::arg(long long v);
template <> text<char16_t>& text<char16_t>::arg(unsigned long long v);
template <> text<char16_t>& text<char16_t>::arg(const char* s);
template <> text<char16_t>& text<char16_t>::arg(const std::u16string& s);
template <> void text<char16_t>::write(ostream& s) const;
template <> void text<char16_t>::read(istream& s);

extern template class text<char>;
extern template class text<char16_t>;

// s widened byte by byte with sign extension, in a text of exact size.
text<char16_t> widen(const char* s);

} // namespace kiv
