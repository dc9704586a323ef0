#pragma once
// The identifier the text archive names elements with, made from a type's
// registered name: "std::vector< unsigned char>" gives std_vectorTunsigned_charT.

#include "kivlib/text.h"

#include <string>

namespace xtti {

// Blanks vanish, except that blanks between two plain characters become one
// underscore; "::" and "," become _, parentheses 0, * P, & R, < and > T,
// [ and ] I; the word XCOMMA after a blank stands for a comma. The result is
// never longer than the name; a null name gives an empty text.
kiv::text<char> MakeIdentifier(const char* name);
// The same into `out`, which keeps its room from one name to the next.
void MakeIdentifier(const char* name, std::string& out);

} // namespace xtti
