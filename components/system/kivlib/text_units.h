#pragma once
// How kiv::text treats single units, for code that reads or compares texts
// as a text does: a byte widens with its sign (0x80 to 0xFF become 0xFF80 to
// 0xFFFF), a unit above 127 narrows to the byte 0xFF, and its number parses
// pass over the C locale's white space.

#include <cstdint>

namespace kiv {

inline char16_t widen_unit(char c) { return static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c))); }
inline char narrow_unit(char16_t u) { return u < 128 ? static_cast<char>(u) : static_cast<char>(0xFF); }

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

} // namespace kiv
