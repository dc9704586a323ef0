#pragma once
// Reading a wide text unit by unit, for the value types' parses.

#include "kivlib/text.h"

#include <cstdint>

namespace xtti {
namespace value_text {

// The unit at the read position, 0 when the text is used up.
inline char16_t Peek(const kiv::text<char16_t>& t)
{
    return t.size() != 0 ? t.c_str()[0] : char16_t(0);
}

inline bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

} // namespace value_text
} // namespace xtti
