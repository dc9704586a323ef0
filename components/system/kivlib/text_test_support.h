#pragma once
// Test support: the two widths of kiv::text and their contents from the read
// position on as standard strings, which is what the text tests compare.

#include "kivlib/text.h"

#include <string>

namespace kiv {
namespace test_support {

using narrow = kiv::text<char>;
using wide = kiv::text<char16_t>;

inline std::string str(const narrow& t) { return std::string(t.c_str(), t.size()); }
inline std::u16string str(const wide& t) { return std::u16string(t.c_str(), t.size()); }

} // namespace test_support
} // namespace kiv
