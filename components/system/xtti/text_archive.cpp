#include "xtti/text_archive.h"

#include "kivlib/text_units.h"
#include "xtti/identifier.h"
#include "xtti/stream_failure.h"
#include "xtti/text_archive_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace kiv {

namespace {

// Working texts start at this capacity and grow as needed.
constexpr uint32_t kWorkingCapacity = 127;
// Working room past this many units is given back once its element is done
// with: one outsized tag or content would otherwise keep it for as long as
// the stream lives.
constexpr size_t kKeptUnits = 4096;

struct entity {
    char16_t character;
    // What follows the ampersand.
    std::u16string_view name;
};

// In the order the unescaping tries them.
constexpr entity kEntities[] = {
    {u'<', u"lt;"}, {u'>', u"gt;"}, {u'"', u"quot;"}, {u'\'', u"apos;"}, {u'&', u"amp;"},
};

std::u16string_view view_of(const text<char16_t>& t) { return std::u16string_view(t.c_str(), t.size()); }

// The units of `t` replaced by the n units (none of them 0), in the room `t`
// has: written straight into its buffer, as a text lets its owner do.
void assign(text<char16_t>& t, const char16_t* units, size_t n)
{
    if (n >= UINT32_MAX)
        throw std::bad_alloc();
    t.clear();
    if (t.buffer_size() < n + 1)
        t.grow(static_cast<uint32_t>(n));
    std::copy(units, units + n, t.m_buffer);
    t.m_buffer[n] = 0;
    t.m_size = static_cast<uint32_t>(n);
}

void assign(text<char16_t>& t, const std::u16string& units) { assign(t, units.data(), units.size()); }

// Gives back room past kKeptUnits; an emptied working text or string stays
// ready with its first capacity.
void give_back(text<char16_t>& t)
{
    if (t.buffer_size() <= kKeptUnits)
        return;
    t.release();
    t.allocate(kWorkingCapacity + 1);
    t.m_buffer[0] = 0;
}

void give_back(std::u16string& units)
{
    if (units.capacity() <= kKeptUnits)
        return;
    std::u16string().swap(units);
    units.reserve(kWorkingCapacity);
}

// The units an unsigned decimal read from `units` may take: blanks, a sign
// and digits.
size_t number_extent(std::u16string_view units)
{
    size_t n = 0;
    while (n < units.size() && kiv::is_c_space(units[n]))
        ++n;
    if (n < units.size() && (units[n] == u'+' || units[n] == u'-'))
        ++n;
    while (n < units.size() && units[n] >= u'0' && units[n] <= u'9')
        ++n;
    return n;
}

// A unit of either width as a wide text holds it.
char16_t wide_unit(char c) { return kiv::widen_unit(c); }
char16_t wide_unit(char16_t unit) { return unit; }

// Whether the identifier, widened as a narrow text widens, is `units`.
bool same_name(std::u16string_view units, const std::string& identifier)
{
    if (units.size() != identifier.size())
        return false;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] != kiv::widen_unit(identifier[i]))
            return false;
    }
    return true;
}

// The units escaped into `escaped` (emptied first), up to a 0 unit, which
// ends a text.
void escape_into(const char16_t* units, uint32_t count, std::u16string& escaped)
{
    escaped.clear();
    // At least one unit each: a long text grows once, if at all, not step by
    // step. (Before C++20 a smaller reserve may shrink the room.)
    if (escaped.capacity() < count)
        escaped.reserve(count);
    for (uint32_t i = 0; i < count && units[i] != 0; ++i) {
        const entity* match = nullptr;
        for (const entity& e : kEntities) {
            if (e.character == units[i])
                match = &e;
        }
        if (match == nullptr) {
            escaped.push_back(units[i]);
            continue;
        }
        escaped.push_back(u'&');
        escaped.append(match->name);
    }
}

void unescape_into(std::u16string_view source, std::u16string& plain)
{
    plain.clear();
    // At most one unit each.
    if (plain.capacity() < source.size())
        plain.reserve(source.size());
    for (size_t i = 0; i < source.size();) {
        if (source[i] != u'&') {
            // The run up to the next ampersand in one step.
            const size_t next = std::min(source.find(u'&', i), source.size());
            plain.append(source.data() + i, next - i);
            i = next;
            continue;
        }
        ++i;
        for (const entity& e : kEntities) {
            if (source.substr(i, e.name.size()) == e.name) {
                plain.push_back(e.character);
                i += e.name.size();
                break;
            }
        }
    }
}

void append_indent(text<char16_t>& markup, int32_t depth)
{
    if (depth > 0)
        markup.append_fill(u' ', 4 * static_cast<uint32_t>(depth));
}

} // namespace

// ---- Escapes and names ------------------------------------------------------

text<char16_t> xml_escape(const char16_t* units, uint32_t count)
{
    std::u16string escaped;
    escape_into(units, count, escaped);
    text<char16_t> result(kWorkingCapacity);
    result << escaped;
    return result;
}

text<char16_t> xml_unescape(const char16_t* units, uint32_t count)
{
    const std::u16string_view source(units != nullptr ? units : u"", units != nullptr ? count : 0);
    std::u16string plain;
    unescape_into(source, plain);
    text<char16_t> result(kWorkingCapacity);
    result << plain;
    return result;
}

text<char16_t> element_name(const char* typeName)
{
    const text<char> identifier = xtti::MakeIdentifier(typeName);
    return text<char16_t>(identifier.c_str());
}

// ---- Reader -----------------------------------------------------------------

file_istream::file_istream(int handle, const char16_t* fileName, uint32_t exceptionMask, uint32_t version)
    : istream(version, false), m_tag(kWorkingCapacity), m_content(kWorkingCapacity),
      m_file(handle, fileName, exceptionMask, 1), m_number(kWorkingCapacity)
{
    // Room for a usual tag up front: growing to it would reallocate several times.
    m_units.reserve(kWorkingCapacity);
}

size_t WorkingRoomForTesting(const file_istream& stream)
{
    return stream.m_tag.buffer_size() + stream.m_content.buffer_size() + stream.m_units.capacity() +
           stream.m_plain.capacity() + stream.m_number.buffer_size() + stream.m_identifier.capacity() +
           stream.m_message.capacity();
}

bool file_istream::good() const { return m_file.state() == 0; }

void file_istream::fail(const char16_t* message) { m_file.setstate(file_stream::failed, false, message); }

void file_istream::read(void* destination, uint32_t n)
{
    if (destination != nullptr)
        std::memset(destination, 0, n);
    fail(u"binary read on a text archive");
}

int32_t file_istream::read_skip()
{
    fail(u"binary read on a text archive");
    return 0;
}

void file_istream::skip(int32_t) { fail(u"binary read on a text archive"); }

void file_istream::take_tag()
{
    if (m_pushedBack) {
        m_pushedBack = false;
        return;
    }
    give_back(m_tag);
    m_file.read_until(u"<", u">", m_units);
    assign(m_tag, m_units);
    give_back(m_units);
}

bool file_istream::next_tag()
{
    take_tag();
    if (m_tag.size() == 0) {
        fail(u"no start nor end tag found");
        return false;
    }
    m_tag.skip_whitespace();
    if (m_tag.size() == 0) {
        fail(u"empty tag found");
        return false;
    }
    if (is_end_tag()) {
        --m_tagDepth;
        return false;
    }
    ++m_tagDepth;
    return true;
}

void file_istream::read_start_tag(const char* typeName, uint32_t code)
{
    (void)typeName; // the element name is not compared: the code says the type
    const uint32_t expectedData = m_expectedData;
    m_expectedData = 0;
    read_any_start_tag();
    // The depth is already the element's, so a mismatch reports where it lies.
    if (!attribute_is(u"type=\"", code))
        throw tag_mismatch(m_tagDepth);
    if (expectedData != 0 && !attribute_is(u"data=\"", expectedData))
        throw tag_mismatch(m_tagDepth);
}

void file_istream::read_any_start_tag()
{
    take_tag();
    if (m_tag.size() == 0)
        fail(u"start tag not found");
    ++m_tagDepth;
}

void file_istream::read_end_tag(const char* typeName)
{
    const bool startTag = next_tag();
    const std::u16string_view tag = view_of(m_tag);
    xtti::MakeIdentifier(typeName, m_identifier);
    if (startTag || tag.empty() || !same_name(tag.substr(1), m_identifier))
        fail_with(u"missing end tag for ", typeName, u"");
}

void file_istream::read_content()
{
    give_back(m_content);
    m_file.read_until_char(u'<', m_units);
    unescape_into(m_units, m_plain);
    give_back(m_units);
    assign(m_content, m_plain);
    give_back(m_plain);
}

bool file_istream::attribute_is(std::u16string_view key, uint32_t expected)
{
    const size_t at = view_of(m_tag).find(key);
    if (at == std::u16string_view::npos)
        return false;
    uint32_t value = 0;
    read_number(view_of(m_tag).substr(at + key.size()), value);
    return value == expected;
}

void file_istream::read_number(std::u16string_view units, uint32_t& value)
{
    assign(m_number, units.data(), number_extent(units));
    m_number >> value;
    give_back(m_number);
}

std::u16string_view file_istream::attribute_value(const char16_t* name) const
{
    // Three searches one after the other: the first blank, the name, then "=\"".
    const std::u16string_view patterns[] = {u" ", name != nullptr ? name : u"", u"=\""};
    std::u16string_view rest = view_of(m_tag);
    for (const std::u16string_view pattern : patterns) {
        const size_t at = rest.find(pattern);
        if (at == std::u16string_view::npos)
            return {};
        rest.remove_prefix(at + pattern.size());
    }
    return rest;
}

bool file_istream::find_attribute(const char16_t* name, uint32_t& value)
{
    const std::u16string_view rest = attribute_value(name);
    if (rest.empty())
        return false;
    read_number(rest, value);
    return true;
}

void file_istream::get_attribute(const char16_t* name, uint32_t& value)
{
    if (!find_attribute(name, value))
        fail_with(u"attribute ", name, u" not found");
}

text<char16_t> file_istream::get_attribute(const char16_t* name)
{
    const std::u16string_view units = attribute_value(name);
    if (units.empty()) {
        fail_with(u"attribute ", name, u" not found");
        return text<char16_t>(kWorkingCapacity);
    }
    // The value runs to the next double quote; an empty value stays empty.
    const size_t quote = units.find(u'"');
    const size_t length = quote == std::u16string_view::npos ? units.size() : quote;
    return xml_unescape(units.data(), static_cast<uint32_t>(length));
}

std::u16string_view file_istream::tag_name_units() const
{
    const auto isDelimiter = [](char16_t unit) {
        return std::string_view(" \t\r\n/>").find(kiv::narrow_unit(unit)) != std::string_view::npos;
    };
    const std::u16string_view units = view_of(m_tag);
    size_t from = 0;
    while (from < units.size() && isDelimiter(units[from]))
        ++from;
    size_t n = 0;
    while (from + n < units.size() && !isDelimiter(units[from + n]))
        ++n;
    return units.substr(from, n);
}

text<char> file_istream::tag_name() const
{
    const std::u16string_view units = tag_name_units();
    text<char> name(static_cast<uint32_t>(units.size()));
    std::transform(units.begin(), units.end(), name.m_buffer, kiv::narrow_unit);
    name.m_buffer[units.size()] = 0;
    name.m_size = static_cast<uint32_t>(units.size());
    return name;
}

bool file_istream::tag_name_is(std::string_view name) const
{
    const std::u16string_view units = tag_name_units();
    return units.size() == name.size() && std::equal(units.begin(), units.end(), name.begin(),
                                                     [](char16_t unit, char c) { return kiv::narrow_unit(unit) == c; });
}

template <typename A>
void file_istream::fail_with(const char16_t* before, const A* argument, const char16_t* after)
{
    m_message = before;
    for (const A* at = argument; at != nullptr && *at != 0; ++at)
        m_message.push_back(wide_unit(*at));
    m_message += after;
    fail(m_message.c_str());
}

bool file_istream::is_end_tag() const { return m_tag.size() != 0 && m_tag.c_str()[0] == u'/'; }

void file_istream::push_back_tag()
{
    --m_tagDepth;
    m_pushedBack = true;
}

void file_istream::skip_to(int32_t level, const char* name)
{
    const std::string_view wanted(name != nullptr ? name : "");
    // A pushed-back end tag has not been read: stopping on it would leave it
    // for the next read, and a caller that skips again would stop on it again.
    if (m_pushedBack && is_end_tag())
        next_tag();
    while (m_tagDepth + 1 >= level) {
        if (m_tagDepth + 1 == level && is_end_tag()) {
            if (tag_name_is(wanted))
                return;
        }
        next_tag();
        // Without another tag the element can never end.
        if (m_tag.size() == 0)
            break;
    }
    fail_with(u"skipping ", name, u".  cannot resync stream");
}

// ---- Writer -----------------------------------------------------------------

file_ostream::file_ostream(int handle, const char16_t* fileName, uint32_t exceptionMask, uint32_t version)
    : ostream(version, false), m_content(kWorkingCapacity), m_pendingAttributes(kWorkingCapacity),
      m_markup(kWorkingCapacity), m_file(handle, fileName, exceptionMask, -1)
{
}

size_t WorkingRoomForTesting(const file_ostream& stream)
{
    return stream.m_content.buffer_size() + stream.m_pendingAttributes.buffer_size() + stream.m_markup.buffer_size() +
           stream.m_escaped.capacity() + stream.m_identifier.capacity();
}

void file_ostream::fail(const char16_t* message) { m_file.setstate(file_stream::failed, false, message); }

void file_ostream::write(const void*, uint32_t) { fail(u"binary write on a text archive"); }

int32_t file_ostream::begin_skip() { return 0; }

void file_ostream::end_skip(int32_t) {}

void file_ostream::write_markup()
{
    m_file.write_text(m_markup);
    give_back(m_markup);
}

void file_ostream::open_start_tag(const char* typeName)
{
    m_markup.clear();
    if (!m_file.m_atLineStart)
        m_markup << u"\n";
    append_indent(m_markup, m_file.m_depth);
    xtti::MakeIdentifier(typeName, m_identifier);
    m_markup << u"<" << m_identifier.c_str() << m_pendingAttributes.c_str();
    m_pendingAttributes.clear();
    give_back(m_pendingAttributes);
    write_markup();
    ++m_file.m_depth;
    m_file.m_atLineStart = false;
}

void file_ostream::write_start_tag(const char* typeName, uint32_t code)
{
    open_start_tag(typeName);
    write_attribute(u"type", code);
}

void file_ostream::attribute_markup(const char16_t* name, const char16_t* value)
{
    m_markup.clear();
    m_markup << u" " << name << u"=\"";
    escape_into(value, value != nullptr ? static_cast<uint32_t>(std::char_traits<char16_t>::length(value)) : 0, m_escaped);
    m_markup << m_escaped << u"\"";
    give_back(m_escaped);
}

void file_ostream::attribute_markup(const char16_t* name, uint32_t value)
{
    m_markup.clear();
    m_markup << u" " << name << u"=\"" << value << u"\"";
}

void file_ostream::add_attribute(const char16_t* name, const char16_t* value)
{
    attribute_markup(name, value);
    m_pendingAttributes << m_markup.c_str();
    give_back(m_markup);
}

void file_ostream::add_attribute(const char16_t* name, uint32_t value)
{
    attribute_markup(name, value);
    m_pendingAttributes << m_markup.c_str();
    give_back(m_markup);
}

void file_ostream::write_attribute(const char16_t* name, const char16_t* value)
{
    attribute_markup(name, value);
    write_markup();
    m_file.m_atLineStart = false;
}

void file_ostream::write_attribute(const char16_t* name, uint32_t value)
{
    attribute_markup(name, value);
    write_markup();
    m_file.m_atLineStart = false;
}

void file_ostream::close_start_tag()
{
    m_file.write_text(u">", 1);
    m_file.m_atLineStart = false;
    m_content.clear();
    give_back(m_content);
}

void file_ostream::write_content(const text<char16_t>& content)
{
    escape_into(content.c_str(), content.size(), m_escaped);
    m_file.write_text(m_escaped.data(), static_cast<uint32_t>(m_escaped.size()));
    give_back(m_escaped);
    m_file.m_atLineStart = false;
}

void file_ostream::write_end_tag(const char* typeName)
{
    --m_file.m_depth;
    m_markup.clear();
    if (m_file.m_atLineStart)
        append_indent(m_markup, m_file.m_depth);
    xtti::MakeIdentifier(typeName, m_identifier);
    m_markup << u"</" << m_identifier.c_str() << u">\n";
    write_markup();
    m_file.m_atLineStart = true;
}

} // namespace kiv
