#include "xtti/text_archive.h"

#include "xtti/identifier.h"
#include "xtti/stream_failure.h"

#include <cstring>
#include <string>
#include <string_view>

namespace kiv {

namespace {

// Working texts start at this capacity and grow as needed.
constexpr uint32_t kWorkingCapacity = 127;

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

// A wide message with its %1 filled.
template <typename A>
text<char16_t> message_with(const char16_t* pattern, const A& argument)
{
    text<char16_t> message(pattern);
    message.arg(argument);
    return message;
}

// Whether the unsigned decimal after the first `key` in the tag is `expected`.
bool attribute_is(const text<char16_t>& tag, std::u16string_view key, uint32_t expected)
{
    const std::u16string_view units = view_of(tag);
    const size_t at = units.find(key);
    if (at == std::u16string_view::npos)
        return false;
    const size_t from = at + key.size();
    text<char16_t> rest(units.data() + from, static_cast<uint32_t>(units.size() - from));
    uint32_t value = 0;
    rest >> value;
    return value == expected;
}

void append_indent(text<char16_t>& markup, int32_t depth)
{
    if (depth > 0)
        markup.append_fill(u' ', 4 * static_cast<uint32_t>(depth));
}

// " name=\"value\"", the value escaped.
text<char16_t> attribute_text(const char16_t* name, const char16_t* value)
{
    text<char16_t> markup(kWorkingCapacity);
    markup << u" " << name << u"=\"";
    const text<char16_t> raw(value);
    markup << xml_escape(raw).c_str() << u"\"";
    return markup;
}

text<char16_t> attribute_text(const char16_t* name, uint32_t value)
{
    text<char16_t> markup(kWorkingCapacity);
    markup << u" " << name << u"=\"" << value << u"\"";
    return markup;
}

} // namespace

// ---- Escapes and names ------------------------------------------------------

text<char16_t> xml_escape(const char16_t* units, uint32_t count)
{
    std::u16string escaped;
    escaped.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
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
    text<char16_t> result(kWorkingCapacity);
    result << escaped;
    return result;
}

text<char16_t> xml_unescape(const char16_t* units, uint32_t count)
{
    const std::u16string_view source(units != nullptr ? units : u"", units != nullptr ? count : 0);
    std::u16string plain;
    plain.reserve(source.size());
    for (size_t i = 0; i < source.size();) {
        if (source[i] != u'&') {
            plain.push_back(source[i++]);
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
      m_file(handle, fileName, exceptionMask, 1)
{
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
    m_tag = m_file.read_until(u"<", u">");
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
    if (!attribute_is(m_tag, u"type=\"", code))
        throw tag_mismatch(m_tagDepth);
    if (expectedData != 0 && !attribute_is(m_tag, u"data=\"", expectedData))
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
    const text<char16_t> expected = element_name(typeName);
    if (startTag || tag.empty() || tag.substr(1) != view_of(expected))
        fail(message_with(u"missing end tag for %1", typeName).c_str());
}

void file_istream::read_content() { m_content = xml_unescape(m_file.read_until_char(u'<')); }

text<char16_t> file_istream::attribute_value(const char16_t* name) const
{
    // Three searches one after the other: the first blank, the name, then "=\"".
    text<char16_t> rest(m_tag);
    rest.skip_past(u" ");
    rest.skip_past(name);
    rest.skip_past(u"=\"");
    return rest;
}

bool file_istream::find_attribute(const char16_t* name, uint32_t& value)
{
    text<char16_t> rest = attribute_value(name);
    if (rest.size() == 0)
        return false;
    rest >> value;
    return true;
}

void file_istream::get_attribute(const char16_t* name, uint32_t& value)
{
    if (!find_attribute(name, value))
        fail(message_with(u"attribute %1 not found", text<char16_t>(name)).c_str());
}

text<char16_t> file_istream::get_attribute(const char16_t* name)
{
    const text<char16_t> rest = attribute_value(name);
    if (rest.size() == 0) {
        fail(message_with(u"attribute %1 not found", text<char16_t>(name)).c_str());
        return text<char16_t>(kWorkingCapacity);
    }
    // The value runs to the next double quote; an empty value stays empty.
    const std::u16string_view units = view_of(rest);
    const size_t quote = units.find(u'"');
    const size_t length = quote == std::u16string_view::npos ? units.size() : quote;
    return xml_unescape(units.data(), static_cast<uint32_t>(length));
}

text<char> file_istream::tag_name() const
{
    text<char> narrow(m_tag.c_str());
    return narrow.next_token(" \t\r\n/>");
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
            const text<char> current = tag_name();
            if (std::string_view(current.c_str(), current.size()) == wanted)
                return;
        }
        next_tag();
        // Without another tag the element can never end.
        if (m_tag.size() == 0)
            break;
    }
    fail(message_with(u"skipping %1.  cannot resync stream", name).c_str());
}

// ---- Writer -----------------------------------------------------------------

file_ostream::file_ostream(int handle, const char16_t* fileName, uint32_t exceptionMask, uint32_t version)
    : ostream(version, false), m_content(kWorkingCapacity), m_pendingAttributes(kWorkingCapacity),
      m_file(handle, fileName, exceptionMask, -1)
{
}

void file_ostream::fail(const char16_t* message) { m_file.setstate(file_stream::failed, false, message); }

void file_ostream::write(const void*, uint32_t) { fail(u"binary write on a text archive"); }

int32_t file_ostream::begin_skip() { return 0; }

void file_ostream::end_skip(int32_t) {}

void file_ostream::open_start_tag(const char* typeName)
{
    text<char16_t> markup(kWorkingCapacity);
    if (!m_file.m_atLineStart)
        markup << u"\n";
    append_indent(markup, m_file.m_depth);
    markup << u"<" << element_name(typeName).c_str() << m_pendingAttributes.c_str();
    m_pendingAttributes.clear();
    m_file.write_text(markup);
    ++m_file.m_depth;
    m_file.m_atLineStart = false;
}

void file_ostream::write_start_tag(const char* typeName, uint32_t code)
{
    open_start_tag(typeName);
    write_attribute(u"type", code);
}

void file_ostream::add_attribute(const char16_t* name, const char16_t* value)
{
    m_pendingAttributes << attribute_text(name, value).c_str();
}

void file_ostream::add_attribute(const char16_t* name, uint32_t value)
{
    m_pendingAttributes << attribute_text(name, value).c_str();
}

void file_ostream::write_attribute(const char16_t* name, const char16_t* value)
{
    m_file.write_text(attribute_text(name, value));
    m_file.m_atLineStart = false;
}

void file_ostream::write_attribute(const char16_t* name, uint32_t value)
{
    m_file.write_text(attribute_text(name, value));
    m_file.m_atLineStart = false;
}

void file_ostream::close_start_tag()
{
    m_file.write_text(u">", 1);
    m_file.m_atLineStart = false;
    m_content.clear();
}

void file_ostream::write_content(const text<char16_t>& content)
{
    m_file.write_text(xml_escape(content));
    m_file.m_atLineStart = false;
}

void file_ostream::write_end_tag(const char* typeName)
{
    --m_file.m_depth;
    text<char16_t> markup(kWorkingCapacity);
    if (m_file.m_atLineStart)
        append_indent(markup, m_file.m_depth);
    markup << u"</" << element_name(typeName).c_str() << u">\n";
    m_file.write_text(markup);
    m_file.m_atLineStart = true;
}

} // namespace kiv
