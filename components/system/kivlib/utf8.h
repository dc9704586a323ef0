#pragma once
// UTF-16 and UTF-8, the form Linux file names, arguments and the standard
// error stream take. Encoding turns a lone surrogate into U+FFFD; decoding
// turns each byte that does not belong to a well-formed sequence into U+FFFD.

#include <cstddef>
#include <string>

namespace kiv {

std::string to_utf8(const char16_t* text, size_t length);
// A null text gives an empty string.
std::string to_utf8(const char16_t* text);
inline std::string to_utf8(const std::u16string& text) { return to_utf8(text.data(), text.size()); }

// Well-formed means shortest form, at most U+10FFFF and no surrogate; a
// sequence cut short by the end is not well-formed either.
std::u16string from_utf8(const char* text, size_t length);
inline std::u16string from_utf8(const std::string& text) { return from_utf8(text.data(), text.size()); }

} // namespace kiv
