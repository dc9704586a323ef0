#pragma once
// UTF-16 to UTF-8, the form Linux file names, arguments and the standard error
// stream take. A lone surrogate becomes U+FFFD.

#include <cstddef>
#include <string>

namespace kiv {

std::string to_utf8(const char16_t* text, size_t length);
// A null text gives an empty string.
std::string to_utf8(const char16_t* text);
inline std::string to_utf8(const std::u16string& text) { return to_utf8(text.data(), text.size()); }

} // namespace kiv
