/*
 * Turns a type's registered name into an identifier in a single left-to-right scan. Two flags
 * carry the state between characters: whether blanks were skipped, and whether the last output was
 * a separator. Underscores are inserted only between two plain characters. Output never grows
 * beyond the input.
 */
#include "xtti/identifier.h"

#include <cstring>
#include <string>

namespace xtti {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The one character that stands for a separator sign, or 0 for any other.
char SeparatorFor(char c)
{
    switch (c) {
    case '(':
    case ')':
        return '0';
    case ',':
        return '_';
    case '*':
        return 'P';
    case '&':
        return 'R';
    case '<':
    case '>':
        return 'T';
    case '[':
    case ']':
        return 'I';
    default:
        return 0;
    }
}

} // namespace

void MakeIdentifier(const char* name, std::string& out)
{
    static const char kComma[] = "XCOMMA ";
    const size_t commaLength = sizeof kComma - 1;
    const size_t length = name == nullptr ? 0 : std::strlen(name);
    out.clear();
    bool blankSeen = false;
    // Starts true so that blanks at the front add no underscore.
    bool afterSeparator = true;
    for (size_t i = 0; i < length;) {
        const char c = name[i];
        if (IsBlank(c)) {
            blankSeen = true;
            ++i;
        } else if (c == ':' && name[i + 1] == ':') {
            out += '_';
            afterSeparator = true;
            blankSeen = false;
            i += 2;
        } else if (blankSeen && std::strncmp(name + i, kComma, commaLength) == 0) {
            out += '_';
            afterSeparator = true;
            i += commaLength;
        } else if (const char sign = SeparatorFor(c)) {
            out += sign;
            afterSeparator = true;
            blankSeen = false;
            ++i;
        } else {
            // Blanks before a sign or after a separator vanish; "a  b" gives a_b.
            if (blankSeen && !afterSeparator)
                out += '_';
            out += c;
            blankSeen = false;
            afterSeparator = false;
            ++i;
        }
    }
}

kiv::text<char> MakeIdentifier(const char* name)
{
    std::string out;
    MakeIdentifier(name, out);
    const size_t length = name == nullptr ? 0 : std::strlen(name);
    // Sized by the name's length, which bounds the result.
    kiv::text<char> identifier(static_cast<uint32_t>(length));
    identifier << out;
    return identifier;
}

} // namespace xtti
