/*
 * Tests the text archive's escaping, its element names, the writer's layout, round trips through a
 * file and the working room the streams keep. The writer tests save through ts::WrittenText into a
 * file in a temporary directory and compare its UTF-16 units with expected lines joined by Lines.
 * The round-trip tests open that file again and load with the registered types' LoadText in the
 * order they were saved. The working-room tests use no file: handle -1, with memory attached to
 * the stream's core, and WorkingRoomForTesting measured after an outsized element and again after
 * a small one.
 */
#include "xtti/text_archive.h"

#include "xtti/file_stream_internal.h"
#include "xtti/text_archive_internal.h"
#include "xtti/text_test_support.h"
#include "xtti/text_types_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kiv::file_istream;
using kiv::file_ostream;
using kiv::test_support::file_handle;
using kiv::test_support::temp_dir;
using kiv::test_support::Str;
namespace ts = kiv::test_support;

// Joins the pieces unchanged; each expected line carries its own "\n", so the result ends with a
// line feed just as the writer's output does.
std::u16string Lines(std::initializer_list<const char16_t*> lines)
{
    std::u16string all;
    for (const char16_t* line : lines)
        all += line;
    return all;
}

// ---- Escapes ------------------------------------------------------------------

struct EscapeCase {
    char16_t character;
    const char16_t* escaped;
};

// Each markup character with its entity, checked in both directions by the first test.
const EscapeCase kEscapes[] = {
    {u'"', u"&quot;"}, {u'&', u"&amp;"}, {u'\'', u"&apos;"}, {u'<', u"&lt;"}, {u'>', u"&gt;"},
};

TEST(XmlEscape, TheFiveMarkupCharactersBothWays)
{
    for (const EscapeCase& c : kEscapes) {
        // The "a" and "b" around the character check that the units on both sides of an entity are
        // copied unchanged.
        const std::u16string plain = std::u16string(u"a") + c.character + u"b";
        const std::u16string escaped = std::u16string(u"a") + c.escaped + u"b";
        // All five characters are ASCII, so narrowing to char shows each one as it is in the
        // trace.
        SCOPED_TRACE(std::string(1, static_cast<char>(c.character)));
        EXPECT_EQ(Str(kiv::xml_escape(plain.data(), static_cast<uint32_t>(plain.size()))), escaped);
        EXPECT_EQ(Str(kiv::xml_unescape(escaped.data(), static_cast<uint32_t>(escaped.size()))), plain);
    }
}

TEST(XmlEscape, AllFiveTogetherSurviveTheRoundTrip)
{
    const kiv::text<char16_t> plain(u"<a href=\"x\">Tom & Jerry's</a> \u00E9\u20AC");
    const kiv::text<char16_t> escaped = kiv::xml_escape(plain);
    // The non-ASCII units pass through unchanged; only the five markup characters are replaced.
    EXPECT_EQ(Str(escaped), u"&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt; \u00E9\u20AC");
    EXPECT_EQ(Str(kiv::xml_unescape(escaped)), Str(plain));
}

TEST(XmlEscape, AnEscapedEntityEscapesOnceAndUnescapesOnce)
{
    // Only the ampersand is escaped: 1 unit becomes 5, so the 4 units of "&lt;" become 8.
    const kiv::text<char16_t> escaped = kiv::xml_escape(kiv::text<char16_t>(u"&lt;"));
    EXPECT_EQ(Str(escaped), u"&amp;lt;");
    EXPECT_EQ(escaped.size(), 8u);
    // Unescaping resolves only the outer &amp;, giving back the text "&lt;" rather than "<", so
    // one escape and one unescape cancel exactly.
    EXPECT_EQ(Str(kiv::xml_unescape(escaped)), u"&lt;");
}

// In "&&amp;" the first ampersand is dropped and the rest, "&amp;", resolves to a single "&".
TEST(XmlUnescape, AnUnknownEntityLosesOnlyItsAmpersand)
{
    const struct {
        const char16_t* escaped;
        const char16_t* plain;
    } cases[] = {
        {u"a&nbsp;b", u"anbsp;b"},
        {u"&lt", u"lt"},       // no semicolon: no entity
        {u"x&", u"x"},         // at the very end
        {u"&&amp;", u"&"},     // the first ampersand starts nothing
        {u"&LT;", u"LT;"},     // names are case-sensitive
    };
    for (const auto& c : cases) {
        // The escaped lengths 8, 3, 2, 6 and 4 are all different, so the traced length identifies
        // the failing case.
        SCOPED_TRACE(std::u16string(c.escaped).size());
        EXPECT_EQ(Str(kiv::xml_unescape(kiv::text<char16_t>(c.escaped))), c.plain);
    }
}

// ---- Element names ---------------------------------------------------------------

TEST(ElementName, IsTheIdentifierOfTheTypeName)
{
    const struct {
        const char* typeName;
        const char16_t* element;
    } cases[] = {
        {"unsigned int", u"unsigned_int"},
        {"Vek::Guid", u"Vek_Guid"},
        {"std::vector< unsigned char>", u"std_vectorTunsigned_charT"},
        {"null_element", u"null_element"},
    };
    // The expected names show "::" and the blank inside "unsigned char" becoming "_", and the
    // angle brackets becoming "T".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeName);
        EXPECT_EQ(Str(kiv::element_name(c.typeName)), c.element);
    }
}

// ---- Writing ---------------------------------------------------------------------

class TextArchiveTest : public ::testing::Test {
protected:
    // Stops the test before any write when the temporary directory could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.ok()); }

    // Writes with `save` into a fresh file and gives its units.
    template <typename Save>
    std::u16string Written(Save save)
    {
        const std::u16string units = ts::WrittenText(m_dir, "out.txt", save);
        // Every unit takes two bytes, so an odd byte count would mean a torn unit at the end.
        EXPECT_EQ(temp_dir::read_file(m_dir.path("out.txt")).size() % 2, 0u);
        return units;
    }

    temp_dir m_dir;
};

TEST_F(TextArchiveTest, DateIsWrittenAsFiveIndentedLines)
{
    const ts::date day{14, 3, 2021};
    // The class element at depth 0, three members indented four blanks with data, name and type in
    // that order, and the end tag; the enum member also carries val with the number and has the
    // name as content.
    const std::u16string expected = Lines({
        u"<Date type=\"40\">\n",
        u"    <unsigned_int data=\"17\" name=\"day\" type=\"22\">14</unsigned_int>\n",
        u"    <Month data=\"18\" name=\"month\" type=\"39\" val=\"3\">March</Month>\n",
        u"    <unsigned_int data=\"19\" name=\"year\" type=\"22\">2021</unsigned_int>\n",
        u"</Date>\n",
    });
    EXPECT_EQ(Written([&](file_ostream& out) { ts::kDate.SaveText(out, &day, ts::kDate); }), expected);
}

TEST_F(TextArchiveTest, FileHoldsLittleEndianUnitsWithoutMark)
{
    const uint32_t value = 7;
    Written([&](file_ostream& out) { ts::kUnsignedInt.SaveText(out, &value, ts::kUnsignedInt); });
    const std::vector<uint8_t> bytes = temp_dir::read_file(m_dir.path("out.txt"));
    // Low byte first and '<' at byte 0, so no byte-order mark precedes the first element.
    const std::vector<uint8_t> head = {
        0x3C, 0x00, // <
        0x75, 0x00, // u
        0x6E, 0x00, // n
    };
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.size()), head);
    const std::vector<uint8_t> tail = {
        0x3E, 0x00, // >
        0x0A, 0x00, // line feed, the last unit
    };
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - tail.size(), bytes.end()), tail);
}

TEST_F(TextArchiveTest, GuidWithDefaultsHasAnEmptyDeviceElementOnOneLine)
{
    // An all-zero address: the device element carries it as an attribute and, holding no nested
    // element, closes on its own line.
    const ts::guid id{35, 0, {{0, 0, 0, 0, 0, 0}}};
    const std::u16string expected = Lines({
        u"<Vek_Guid type=\"1149\">\n",
        u"    <unsigned_int data=\"2440\" name=\"m_nodeType\" type=\"22\">35</unsigned_int>\n",
        u"    <unsigned_int data=\"2441\" name=\"m_nodeIndex\" type=\"22\">0</unsigned_int>\n",
        u"    <Vek_DeviceId data=\"2498\" name=\"m_deviceId\" type=\"1177\" address=\"000000000000\"></Vek_DeviceId>\n",
        u"</Vek_Guid>\n",
    });
    EXPECT_EQ(Written([&](file_ostream& out) { ts::kGuid.SaveText(out, &id, ts::kGuid); }), expected);
}

TEST_F(TextArchiveTest, ContentAndTextAttributesAreEscaped)
{
    const std::u16string written = Written([](file_ostream& out) {
        // Queued before open_start_tag, so name comes before note, which write_attribute adds to
        // the open tag afterwards.
        out.add_attribute(u"name", u"a\"b");
        out.open_start_tag("std::map< int, int >");
        out.write_attribute(u"note", u"<&'>");
        out.close_start_tag();
        out.write_content(kiv::text<char16_t>(u"x < y && y > z"));
        out.write_end_tag("std::map< int, int >");
    });
    EXPECT_EQ(written, u"<std_mapTint_intT name=\"a&quot;b\" note=\"&lt;&amp;&apos;&gt;\">"
                       u"x &lt; y &amp;&amp; y &gt; z</std_mapTint_intT>\n");
}

TEST_F(TextArchiveTest, StartTagAfterContentOnTheSameLineStartsANewOne)
{
    // The Inner start tag follows content on the Outer line, so it begins with a line feed and one
    // level of indentation; Outer held a nested element, so its end tag gets a line of its own.
    const std::u16string written = Written([](file_ostream& out) {
        out.write_start_tag("Outer", 1);
        out.close_start_tag();
        out.write_content(kiv::text<char16_t>(u"text"));
        out.write_start_tag("Inner", 2);
        out.close_start_tag();
        out.write_end_tag("Inner");
        out.write_end_tag("Outer");
    });
    EXPECT_EQ(written, Lines({
                           u"<Outer type=\"1\">text\n",
                           u"    <Inner type=\"2\"></Inner>\n",
                           u"</Outer>\n",
                       }));
}

// ---- Round trip ------------------------------------------------------------------

TEST_F(TextArchiveTest, WrittenObjectsReadBack)
{
    const ts::date day{14, 3, 2021};
    const ts::guid id{35, 7, {{0x00, 0x1A, 0x2B, 0xFF, 0x80, 0x09}}};
    // Two objects one after the other in one file; the reader loads them in the same order.
    Written([&](file_ostream& out) {
        ts::kDate.SaveText(out, &day, ts::kDate);
        ts::kGuid.SaveText(out, &id, ts::kGuid);
    });

    file_handle fd(ts::OpenForReading(m_dir.path("out.txt")));
    file_istream in(fd.get(), u"out.txt", 0);
    // Starting values differ from the written ones (zeros, an address of ones), so each field
    // check proves the field was read.
    ts::date dayRead{0, 0, 0};
    ts::guid idRead{0, 0, {{1, 1, 1, 1, 1, 1}}};
    ts::kDate.LoadText(in, &dayRead, ts::kDate);
    ts::kGuid.LoadText(in, &idRead, ts::kGuid);

    EXPECT_TRUE(in.good()) << std::string(kiv::text<char>(in.core().failure_text_for_testing().c_str()).c_str());
    // Zero means every start tag read was matched by an end tag.
    EXPECT_EQ(in.m_tagDepth, 0);
    EXPECT_EQ(dayRead.m_day, 14u);
    EXPECT_EQ(dayRead.m_month, 3u);
    EXPECT_EQ(dayRead.m_year, 2021u);
    EXPECT_EQ(idRead.m_nodeType, 35u);
    EXPECT_EQ(idRead.m_nodeIndex, 7u);
    EXPECT_EQ(std::vector<uint8_t>(idRead.m_deviceId.m_address, idRead.m_deviceId.m_address + 6),
              std::vector<uint8_t>(id.m_deviceId.m_address, id.m_deviceId.m_address + 6));
}

TEST_F(TextArchiveTest, TextAttributesReadBackUnchanged)
{
    // An escapable value, an empty one and non-ASCII units, under the names v0 to v3.
    const char16_t* const values[] = {u"plain", u"<&\"'>", u"", u"\u00E9\u20AC"};
    Written([&](file_ostream& out) {
        out.open_start_tag("a");
        for (size_t i = 0; i < 4; ++i) {
            const std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i));
            out.write_attribute(name.c_str(), values[i]);
        }
        out.close_start_tag();
        out.write_end_tag("a");
    });
    file_handle fd(ts::OpenForReading(m_dir.path("out.txt")));
    file_istream in(fd.get(), u"out.txt", 0);
    // The element has no type attribute, so the start tag is read without comparing anything.
    in.read_any_start_tag();
    for (size_t i = 0; i < 4; ++i) {
        const std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        EXPECT_EQ(Str(in.get_attribute(name.c_str())), values[i]) << i;
    }
    EXPECT_TRUE(in.good());
}

// ---- Working room ----------------------------------------------------------------

// Units far past the room a stream keeps between elements, and a bound that
// the room kept stays well under.
constexpr size_t kOutsized = 100000;
// 25000 units.
constexpr size_t kKeptBound = kOutsized / 4;

TEST(TextArchiveWorkingRoom, ReaderGivesBackWhatAnOutsizedTagAndContentTook)
{
    const std::u16string big(kOutsized, u'x');
    // Element a holds a 100000-unit attribute and 100000 units of content, then a small element b
    // follows.
    const std::vector<uint8_t> file = ts::Utf16LeBytes(u"<a type=\"1\" note=\"" + big + u"\">" + big +
                                                       u"</a>\n<b type=\"2\">7</b>\n");
    // No file behind handle -1; ReadMemoryForTesting gives the core the bytes to read instead.
    file_istream in(-1, u"in", 0);
    kiv::ReadMemoryForTesting(in.core(), file.data(), file.size());

    in.read_start_tag("a", 1);
    EXPECT_EQ(Str(in.get_attribute(u"note")), big);
    in.read_content();
    EXPECT_EQ(Str(in.m_content), big);
    // While a's content is still held, the room exceeds the outsized length.
    EXPECT_GT(kiv::WorkingRoomForTesting(in), kOutsized);
    in.read_end_tag("a");
    in.read_start_tag("b", 2);
    in.read_content();
    in.read_end_tag("b");

    EXPECT_TRUE(in.good()) << std::string(kiv::text<char>(in.core().failure_text_for_testing().c_str()).c_str());
    EXPECT_EQ(Str(in.m_content), u"7");
    // After the small element b the room has fallen under 25000 units.
    EXPECT_LT(kiv::WorkingRoomForTesting(in), kKeptBound);
}

TEST(TextArchiveWorkingRoom, WriterGivesBackWhatAnOutsizedAttributeAndContentTook)
{
    // Each ampersand escapes to five units.
    const std::u16string big(kOutsized, u'&');
    // 500000 units, the form every ampersand takes in the attributes and the content.
    std::u16string escaped;
    for (size_t i = 0; i < kOutsized; ++i)
        escaped += u"&amp;";
    std::vector<uint8_t> sink;
    file_ostream out(-1, u"out", 0);
    kiv::WriteMemoryForTesting(out.core(), sink);

    // Queued before write_start_tag, so note precedes type in the expected tag, and extra follows
    // it.
    out.add_attribute(u"note", big.c_str());
    out.write_start_tag("a", 1);
    out.write_attribute(u"extra", big.c_str());
    out.close_start_tag();
    // close_start_tag emptied m_content, so it now holds just big.
    out.m_content << big;
    out.write_content(out.m_content);
    out.write_end_tag("a");
    // Right after a, the room still held exceeds the outsized length; writing b brings it under
    // the bound.
    EXPECT_GT(kiv::WorkingRoomForTesting(out), kOutsized);
    out.write_start_tag("b", 2);
    out.close_start_tag();
    out.m_content << u"7";
    out.write_content(out.m_content);
    out.write_end_tag("b");

    // No state bit set, so every write reached the sink.
    EXPECT_EQ(out.core().state(), 0u);
    EXPECT_LT(kiv::WorkingRoomForTesting(out), kKeptBound);
    const std::u16string expected = u"<a note=\"" + escaped + u"\" type=\"1\" extra=\"" + escaped + u"\">" + escaped +
                                    u"</a>\n<b type=\"2\">7</b>\n";
    // The whole sink must match the little-endian units of the expected text, byte for byte.
    EXPECT_TRUE(sink == ts::Utf16LeBytes(expected));
}

} // namespace
