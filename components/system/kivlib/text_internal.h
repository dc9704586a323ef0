#pragma once
// What the files of kiv::text share and nothing else includes: the size
// limit, the integer kinds, the unit helpers and the strtol-style integer
// scan that both the parses and the %n markers read with.

#include "kivlib/text_units.h"

#include <cstdint>
#include <new>
#include <string>

namespace kiv {
namespace text_detail {

// Every size of a text is a 32-bit number.
constexpr uint64_t kMaxBufferSize = 0xFFFFFFFFu;

// The integer kinds that append in decimal and fill markers, X(kind) for
// each, so that one definition serves every overload.
#define KIV_TEXT_INTEGER_KINDS(X) \
    X(int)                        \
    X(unsigned int)               \
    X(unsigned short)             \
    X(long)                       \
    X(unsigned long)              \
    X(long long)                  \
    X(unsigned long long)

template <typename T>
const T* empty_of();
template <>
inline const char* empty_of<char>()
{
    static const char empty[1] = {0};
    return empty;
}
template <>
inline const char16_t* empty_of<char16_t>()
{
    static const char16_t empty[1] = {0};
    return empty;
}

// Unit conversions between the widths, as kivlib/text_units.h gives them.
template <typename To>
To unit_cast(char c);
template <typename To>
To unit_cast(char16_t c);
template <>
inline char16_t unit_cast<char16_t>(char c) { return widen_unit(c); }
template <>
inline char unit_cast<char>(char16_t u) { return narrow_unit(u); }

template <typename T>
uint32_t length_of(const T* s)
{
    const size_t n = std::char_traits<T>::length(s);
    if (n >= kMaxBufferSize)
        throw std::bad_alloc();
    return static_cast<uint32_t>(n);
}

using kiv::is_blank;
using kiv::is_c_space;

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

scanned_integer scan_integer(const char16_t* p, uint32_t n, int base);

// Windows' 32-bit strtoul: an overflowing magnitude gives 0xFFFFFFFF, a
// negative one is negated in 32 bits.
uint32_t to_ulong32(const scanned_integer& r);

} // namespace text_detail
} // namespace kiv
