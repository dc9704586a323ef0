/*
 * Implements the binary, text-archive, display, parse and compare operations of the byte string,
 * the UTF-16 string and QString, together with the line readers and the QString/text conversions
 * those operations use. Every operation receives its object as an untyped pointer, which Object
 * casts back to the concrete string type. The standard strings save and load their binary form
 * through the stream's string or wide-string methods. Their text element is built by
 * save_value_text and load_value_text from ToText and FromText, so the element holds the appended
 * display form, and loading reads it back as one line. QString passes through kiv::text in both
 * directions, which gives it the wide text's count-and-units binary form.
 */
#include "xtti/scalar_strings.h"

#include "xtti/scalar_ops.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <type_traits>

namespace kiv {

namespace {

// The units of the next line, after the leading blanks, as read_line takes them.
template <typename Line, typename Convert>
void ReadLine(text<char16_t>& t, Line& line, Convert convert)
{
    // Blanks, tabs, CRs and line feeds are skipped first, so empty lines before the text are not
    // returned as an empty line.
    t.skip_whitespace();
    const char16_t* units = t.c_str();
    uint32_t n = 0;
    // n counts up to the line feed but not including it; a CR before the line feed stays in the
    // line.
    while (n < t.size() && units[n] != u'\n')
        ++n;
    // Clearing first means old content never survives, even when the line is empty.
    line.clear();
    line.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        line.push_back(convert(units[i]));
    // The line feed is consumed too, so the next call starts on the next line; without one, n
    // equals the size and everything is consumed. E.g. "  ab\r\ncd": skip 2, n = 3, consume 4,
    // leaving "cd".
    t.consume(n < t.size() ? n + 1 : n);
}

} // namespace

void read_line(text<char16_t>& t, std::string& line)
{
    // Only the low byte survives: U+20AC becomes 0xAC and U+FF41 becomes 0x41.
    ReadLine(t, line, [](char16_t unit) { return static_cast<char>(unit & 0xFF); });
}

void read_line(text<char16_t>& t, std::u16string& line)
{
    // Units are copied unchanged.
    ReadLine(t, line, [](char16_t unit) { return unit; });
}

// Wraps QString's own UTF-16 buffer as a pointer and a count, without converting units.
text<char16_t> text_from_qstring(const QString& s)
{
    // The constructor stops at the first NUL unit.
    return text<char16_t>(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<uint32_t>(s.size()));
}

QString qstring_from_text(const text<char16_t>& t)
{
    // Not QString::fromUtf16: it takes a leading byte-order mark for a mark
    // and drops or obeys it, which would lose or swap stored units.
    const int n = static_cast<int>(std::min<uint32_t>(t.size(), INT_MAX));
    // Built from pointer and count, so every unit is taken as it is, NULs and mark-like units
    // included; the count is capped at INT_MAX because QString sizes are int.
    return QString(reinterpret_cast<const QChar*>(t.c_str()), n);
}

// text::read fills the text from its stream form: a 32-bit count, then the units.
istream& operator>>(istream& s, text<char16_t>& t)
{
    t.read(s);
    return s;
}

ostream& operator<<(ostream& s, const text<char16_t>& t)
{
    t.write(s);
    return s;
}

} // namespace kiv

namespace xtti {

namespace {

// Casts an operation's untyped object pointer back to the string; the caller must pass an object
// of exactly this type.
template <typename String>
String& Object(void* object)
{
    return *static_cast<String*>(object);
}

template <typename String>
const String& Object(const void* object)
{
    return *static_cast<const String*>(object);
}

// Character values as unsigned numbers of their width.
unsigned Unit(char c) { return static_cast<unsigned char>(c); }
unsigned Unit(char16_t c) { return c; }

} // namespace

// if constexpr picks write_string for the byte string and write_wstring otherwise, so each
// instantiation calls only the method that fits its type.
template <typename String>
void string_ops<String>::SaveBinary(kiv::ostream& stream, const void* object, const type_reg&)
{
    if constexpr (std::is_same<String, kiv::cstring>::value)
        stream.write_string(Object<String>(object));
    else
        stream.write_wstring(Object<String>(object));
}

template <typename String>
void string_ops<String>::LoadBinary(kiv::istream& stream, void* object, const type_reg&)
{
    if constexpr (std::is_same<String, kiv::cstring>::value)
        stream.read_string(Object<String>(object));
    else
        stream.read_wstring(Object<String>(object));
}

template <typename String>
void string_ops<String>::SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type)
{
    // The element content is what ToText appends, so it ends at the first NUL.
    save_value_text(stream, object, type, ToText);
}

template <typename String>
void string_ops<String>::LoadText(kiv::file_istream& stream, void* object, const type_reg& type)
{
    // Reads the content through FromText, i.e. one line after leading white space.
    load_value_text(stream, object, type, FromText);
}

template <typename String>
int32_t string_ops<String>::Compare(const void* left, const void* right, const type_reg&)
{
    const String& a = Object<String>(left);
    const String& b = Object<String>(right);
    // Unit makes the comparison unsigned, so the byte 0x80 orders after 0x7F even where char is
    // signed; a NUL is an ordinary unit here.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (Unit(a[i]) != Unit(b[i]))
            return Unit(a[i]) < Unit(b[i]) ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // With an equal common prefix the shorter string comes first: "a" before "a\0".
    return a.size() < b.size() ? -1 : 1;
}

template <typename String>
void string_ops<String>::ToText(kiv::text<char16_t>& text, const void* object, const type_reg&)
{
    // Up to the first NUL; bytes widen with their sign.
    text << Object<String>(object).c_str();
}

template <typename String>
void string_ops<String>::FromText(kiv::text<char16_t>& text, void* object, const type_reg&)
{
    // Reads one line from the read position and consumes it together with its line feed.
    kiv::read_line(text, Object<String>(object));
}

// Explicit instantiations for the two string types that the header declares extern.
template struct string_ops<kiv::cstring>;
template struct string_ops<kiv::wstring>;

// ---- QString -------------------------------------------------------------------

void qstring_ops::SaveBinary(kiv::ostream& stream, const void* object, const type_reg&)
{
    // Converted to a kiv::text first, so the saved units stop at the first NUL.
    kiv::text_from_qstring(Object<QString>(object)).write(stream);
}

void qstring_ops::LoadBinary(kiv::istream& stream, void* object, const type_reg&)
{
    kiv::text<char16_t> units(127);
    units.read(stream);
    // Assignment releases whatever data the QString held before; the tests expect an empty QString
    // when the count cannot be read.
    Object<QString>(object) = kiv::qstring_from_text(units);
}

// Does nothing, so saving writes no element text at all.
void qstring_ops::SaveText(kiv::file_ostream&, const void*, const type_reg&) {}

// Does nothing, so loading leaves the QString as it was.
void qstring_ops::LoadText(kiv::file_istream&, void*, const type_reg&) {}

int32_t qstring_ops::Compare(const void* left, const void* right, const type_reg&)
{
    // QString::compare returns a negative, zero or positive number, not necessarily -1 or 1.
    return Object<QString>(left).compare(Object<QString>(right), Qt::CaseSensitive);
}

void qstring_ops::ToText(kiv::text<char16_t>& text, const void* object, const type_reg&)
{
    // Assignment replaces the whole text and resets its read position to 0, unlike the standard
    // strings' ToText, which appends.
    text = kiv::text_from_qstring(Object<QString>(object));
}

void qstring_ops::FromText(kiv::text<char16_t>& text, void* object, const type_reg&)
{
    // Reads from the read position without consuming, so the caller's position stays where it was.
    Object<QString>(object) = kiv::qstring_from_text(text);
}

} // namespace xtti
