#pragma once
// The type operations of the three string types: "kiv::cstring" (a standard
// string of bytes), "kiv::wstring" (a standard string of UTF-16 units) and
// "QString". Both standard strings may hold any character, NUL included; the
// binary archive keeps all of them, while the text archive keeps the first
// line, up to the first NUL, without its leading white space. A QString has
// no text archive element at all.

#include "kivlib/stream.h"
#include "kivlib/string.h"
#include "kivlib/text.h"
#include "xtti/object_ops.h"
#include "xtti/type_reg.h"

#include <cstdint>
#include <string>

class QString;

namespace kiv {

// The framework's narrow string.
using cstring = string<char>;

// The line readers of the string types: skip blanks, tabs, carriage returns
// and line feeds, then take the units up to the next line feed (or the end)
// and consume them and the line feed. A carriage return before the line feed
// stays. The narrow form keeps each unit's low 8 bits.
void read_line(text<char16_t>& t, std::string& line);
void read_line(text<char16_t>& t, std::u16string& line);

// A new text (buffer of at least 64 units) holding the string's units up to
// its first NUL unit.
text<char16_t> text_from_qstring(const QString& s);
// The text's units from its read position, taken as they are (a leading
// byte-order mark included).
QString qstring_from_text(const text<char16_t>& t);

// The wide text's stream form (text::read and text::write) as operators.
istream& operator>>(istream& s, text<char16_t>& t);
ostream& operator<<(ostream& s, const text<char16_t>& t);

} // namespace kiv

namespace xtti {

// All fourteen operations but Element of a standard string type: String is
// kiv::cstring or kiv::wstring. The object slots are the string's own
// constructors, destructor and assignment.
template <typename String>
struct string_ops : object_ops<String> {
    // 32-bit length, then the bytes (or the big-endian units).
    static void SaveBinary(kiv::ostream& stream, const void* object, const type_reg& type);
    // Empty when the length cannot be read.
    static void LoadBinary(kiv::istream& stream, void* object, const type_reg& type);
    // The element's content is the string up to its first NUL (bytes widened
    // with their sign); loading takes its first line.
    static void SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type);
    static void LoadText(kiv::file_istream& stream, void* object, const type_reg& type);
    // The characters as unsigned numbers over the common length, then the
    // shorter string first: -1, 0 or 1.
    static int32_t Compare(const void* left, const void* right, const type_reg& type);
    // Appends the content form.
    static void ToText(kiv::text<char16_t>& text, const void* object, const type_reg& type);
    // The line reader from the text's read position.
    static void FromText(kiv::text<char16_t>& text, void* object, const type_reg& type);
};

extern template struct string_ops<kiv::cstring>;
extern template struct string_ops<kiv::wstring>;

// The operations of "QString". Copies share the string's data. The object
// slots are QString's own constructors, destructor and assignment: code that
// names them includes <QString>.
struct qstring_ops : object_ops<QString> {
    // The wide text's stream form: 32-bit count, then the big-endian units.
    static void SaveBinary(kiv::ostream& stream, const void* object, const type_reg& type);
    // A NUL unit among the stored units ends the string there.
    static void LoadBinary(kiv::istream& stream, void* object, const type_reg& type);
    // A QString has no element: both do nothing.
    static void SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type);
    static void LoadText(kiv::file_istream& stream, void* object, const type_reg& type);
    // Case-sensitive.
    static int32_t Compare(const void* left, const void* right, const type_reg& type);
    // Replaces the text's whole content with the string (it does not append).
    static void ToText(kiv::text<char16_t>& text, const void* object, const type_reg& type);
    // The whole text from its read position; the position does not move.
    static void FromText(kiv::text<char16_t>& text, void* object, const type_reg& type);
};

} // namespace xtti
