#pragma once
// The text object archive: registered objects as an XML-like UTF-16 file, one
// element per value. A start tag names the type by its identifier and carries
// its code (type="..."); class members also carry their data code and name.
// Values are escaped element content, four blanks indent each nesting level,
// and lines end with a single line feed.
//
//     <Date type="40">
//         <unsigned_int data="17" name="day" type="22">14</unsigned_int>
//     </Date>
//
// Every type's SaveText and LoadText are built on the element operations of
// the writer (kiv::file_ostream) and the reader (kiv::file_istream). The
// streams take an open file; opening and closing it is the caller's.

#include "kivlib/stream.h"
#include "kivlib/text.h"
#include "xtti/file_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// The five mark-up characters as entities (&quot; &amp; &apos; &lt; &gt;);
// every other unit is copied.
text<char16_t> xml_escape(const char16_t* units, uint32_t count);
inline text<char16_t> xml_escape(const text<char16_t>& t) { return xml_escape(t.c_str(), t.size()); }
// The entities back to their characters. An ampersand that starts none of
// them is dropped and what follows it is read as plain text.
text<char16_t> xml_unescape(const char16_t* units, uint32_t count);
inline text<char16_t> xml_unescape(const text<char16_t>& t) { return xml_unescape(t.c_str(), t.size()); }

// The element name of a registered type name: its identifier
// (xtti::MakeIdentifier), widened. "unsigned int" gives unsigned_int.
text<char16_t> element_name(const char* typeName);

// The reader. It compares the type (and the expected data code) of every
// start tag with what the caller expects and throws kiv::tag_mismatch with the
// element's depth when they differ; look-ahead, push-back and skip_to let a
// class reader resynchronise after that.
//
// fail() records the text and sets the failure bit, which throws
// kiv::archive_failure when the bit is in the exception mask; either way the
// stream reads nothing more.
class file_istream : public istream {
public:
    // Lines are counted from 1 for the messages.
    file_istream(int handle, const char16_t* fileName, uint32_t exceptionMask, uint32_t version = 0);

    // No state bit set.
    bool good() const override;
    void fail(const char16_t* message) override;
    // The binary operations have no place in a text file: they fail the stream.
    void read(void* destination, uint32_t n) override;
    int32_t read_skip() override;
    void skip(int32_t n) override;

    // Reads the next tag: true for a start tag, false for an end tag or when
    // no tag could be read (then the stream has failed).
    bool next_tag();
    // Reads a start tag whose type attribute must be `code` and, when the
    // class reader set m_expectedData, whose data attribute must be that;
    // consumes m_expectedData. The element name is not compared.
    void read_start_tag(const char* typeName, uint32_t code);
    // Reads a start tag without comparing anything.
    void read_any_start_tag();
    // Fails with "missing end tag for <typeName>" unless the next tag is the
    // end tag of typeName's element.
    void read_end_tag(const char* typeName);
    // m_content becomes the unescaped units up to the next "<".
    void read_content();

    // The unsigned value of the attribute in the current tag; false (value
    // unchanged) when there is none.
    bool find_attribute(const char16_t* name, uint32_t& value);
    // The same, failing with "attribute <name> not found" when there is none.
    void get_attribute(const char16_t* name, uint32_t& value);
    // The attribute's text value, unescaped; empty (and the stream failed)
    // when there is none.
    text<char16_t> get_attribute(const char16_t* name);

    // The element name of the current tag (narrow; units above 127 become 255).
    text<char> tag_name() const;
    bool is_end_tag() const;
    // The next tag read takes the current start tag again.
    void push_back_tag();
    // Reads on until the element of nesting level `level` named `name`,
    // whose start tag is current, has ended; fails with "skipping <name>.
    // cannot resync stream" when its enclosing element ends first. It always
    // reads: a pushed-back end tag is taken before anything is compared.
    void skip_to(int32_t level, const char* name);

    file_stream& core() { return m_file; }
    const file_stream& core() const { return m_file; }

    // The units between "<" and ">" of the current tag.
    text<char16_t> m_tag;
    // The last element content read, entities resolved.
    text<char16_t> m_content;
    // The data code the next start tag must carry; 0: none.
    uint32_t m_expectedData = 0;
    // Start tags read minus end tags read.
    int32_t m_tagDepth = 0;
    // The next tag read takes m_tag again.
    bool m_pushedBack = false;

private:
    // text_archive_internal.h
    friend size_t WorkingRoomForTesting(const file_istream&);

    // m_tag for a tag reading: the pushed-back tag or the next one in the file.
    void take_tag();
    // The current tag from the value of attribute `name` on; empty when the
    // tag has no such attribute.
    std::u16string_view attribute_value(const char16_t* name) const;
    // Whether the unsigned decimal after the first `key` in the tag is `expected`.
    bool attribute_is(std::u16string_view key, uint32_t expected);
    // The unsigned decimal at the start of the units, as a text reads it.
    void read_number(std::u16string_view units, uint32_t& value);
    // The units of tag_name(), before they are narrowed.
    std::u16string_view tag_name_units() const;
    // Whether tag_name() is `name`.
    bool tag_name_is(std::string_view name) const;
    // Fails with the three parts one after the other.
    template <typename A>
    void fail_with(const char16_t* before, const A* argument, const char16_t* after);

    file_stream m_file;
    // Working room kept from one tag to the next, but for an outsized one: the
    // units read, unescaped, a number's units, an element name and a failure
    // message.
    std::u16string m_units;
    std::u16string m_plain;
    text<char16_t> m_number;
    std::string m_identifier;
    std::u16string m_message;
};

// The writer. Each operation is one write to the file; once a state bit is
// set nothing more is written. fail() works as the reader's.
class file_ostream : public ostream {
public:
    // The first element is written at depth 0 and not preceded by a line feed.
    file_ostream(int handle, const char16_t* fileName, uint32_t exceptionMask, uint32_t version = 0);

    void fail(const char16_t* message) override;
    // The binary operations have no place in a text file: they fail the stream.
    void write(const void* source, uint32_t n) override;
    int32_t begin_skip() override;
    void end_skip(int32_t position) override;

    // A line feed unless at the start of a line, the indentation, "<", the
    // element name and the queued attributes; one level deeper.
    void open_start_tag(const char* typeName);
    // open_start_tag, then the type attribute with the code.
    void write_start_tag(const char* typeName, uint32_t code);
    // Queue an attribute for the next start tag (the class writer's data and name).
    void add_attribute(const char16_t* name, const char16_t* value);
    void add_attribute(const char16_t* name, uint32_t value);
    // Write an attribute into the start tag open now.
    void write_attribute(const char16_t* name, const char16_t* value);
    void write_attribute(const char16_t* name, uint32_t value);
    // ">"; empties m_content.
    void close_start_tag();
    void write_content(const text<char16_t>& content);
    // One level up: the indentation when the element held nested ones, the
    // end tag and a line feed.
    void write_end_tag(const char* typeName);

    file_stream& core() { return m_file; }
    const file_stream& core() const { return m_file; }

    // The content of the element being written: value types append their
    // text here and pass it to write_content.
    text<char16_t> m_content;
    // Attributes queued by add_attribute, emitted by the next open_start_tag.
    text<char16_t> m_pendingAttributes;

private:
    // text_archive_internal.h
    friend size_t WorkingRoomForTesting(const file_ostream&);

    // m_markup becomes " name=\"value\"", the value escaped.
    void attribute_markup(const char16_t* name, const char16_t* value);
    void attribute_markup(const char16_t* name, uint32_t value);
    // Writes m_markup, then gives back its room when outsized.
    void write_markup();

    // Working room kept from one write to the next, but for an outsized one.
    text<char16_t> m_markup;
    file_stream m_file;
    std::u16string m_escaped;
    std::string m_identifier;
};

} // namespace kiv
