/*
 * Tests the text reader, file_istream, which loads elements from tagged UTF-16 text. Each fixture
 * test opens a reader on a string through file_reader, optionally with a mask of stream states. It
 * then drives the reader either through a type descriptor's LoadText or through its tag steps:
 * read_start_tag, get_attribute, read_content, read_end_tag, next_tag, push_back_tag and skip_to.
 * Tests check the tag depth, the expected data code and the first failure text. Failures in the
 * mask throw, and ArchiveFailureOf captures a message naming the file and line, while a wrong type
 * or data code throws tag_mismatch carrying the depth.
 */
#include "xtti/text_archive.h"

#include "xtti/stream_failure.h"
#include "xtti/text_test_support.h"
#include "xtti/text_types_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kiv::file_istream;
using kiv::file_stream;
using kiv::test_support::file_reader;
using kiv::test_support::temp_dir;
using kiv::test_support::ArchiveFailureOf;
using kiv::test_support::Narrow;
using kiv::test_support::Str;
namespace ts = kiv::test_support;

// A Date element with type 40 whose three members each carry a data code (17, 18, 19), a name and
// a type, and the Month member also a val; the mismatch cases below reuse its lines with one code
// changed.
const char16_t kDateFile[] =
    u"<Date type=\"40\">\n"
    u"    <unsigned_int data=\"17\" name=\"day\" type=\"22\">14</unsigned_int>\n"
    u"    <Month data=\"18\" name=\"month\" type=\"39\" val=\"3\">March</Month>\n"
    u"    <unsigned_int data=\"19\" name=\"year\" type=\"22\">2021</unsigned_int>\n"
    u"</Date>\n";

class TextReaderTest : public ::testing::Test {
protected:
    // Every test reads from a file in this directory, so the test stops here before Reader is used
    // if it could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.ok()); }

    // A reader of a file holding `text`.
    file_istream& Reader(const std::u16string& text, uint32_t mask = 0) { return m_in.open(text, mask); }

    // Tests compare this with the first failure met, since a later fail keeps the first text (see
    // FailKeepsTheFirstText).
    std::u16string FailureText() const { return m_in.failure_text(); }

    temp_dir m_dir;
    // Built from m_dir, which is declared first and so is constructed before it.
    file_reader m_in{m_dir};
};

// ---- Reading the example ----------------------------------------------------------

TEST_F(TextReaderTest, DateExampleLoads)
{
    file_istream& in = Reader(kDateFile);
    ts::date day{0, 0, 0};
    ts::kDate.LoadText(in, &day, ts::kDate);
    EXPECT_TRUE(in.good()) << std::string(kiv::text<char>(FailureText().c_str()).c_str());
    EXPECT_EQ(day.m_day, 14u);
    EXPECT_EQ(day.m_month, 3u);
    EXPECT_EQ(day.m_year, 2021u);
    // Once the whole element has loaded, the depth is back to 0 and the last expected data code
    // has been used up.
    EXPECT_EQ(in.m_tagDepth, 0);
    EXPECT_EQ(in.m_expectedData, 0u);
}

TEST_F(TextReaderTest, AttributesOfTheDayStartTag)
{
    file_istream& in = Reader(kDateFile);
    in.read_start_tag("Date", 40);
    // Setting the expected data code before a member's start tag makes read_start_tag compare it
    // with the tag's data attribute; reading the tag then clears it (next check).
    in.m_expectedData = 17;
    // The name is given with a space while the file says unsigned_int; only the type code 22 is
    // compared (see ElementNameIsNotCompared).
    in.read_start_tag("unsigned int", 22);
    EXPECT_EQ(in.m_expectedData, 0u);
    EXPECT_EQ(in.m_tagDepth, 2);

    uint32_t type = 0, data = 0;
    in.get_attribute(u"type", type);
    in.get_attribute(u"data", data);
    EXPECT_EQ(type, 22u);
    EXPECT_EQ(data, 17u);
    EXPECT_EQ(Str(in.get_attribute(u"name")), u"day");
    EXPECT_EQ(Narrow(in.tag_name()), "unsigned_int");
    EXPECT_FALSE(in.is_end_tag());

    uint32_t size = 99;
    // find_attribute reports a missing attribute by returning false, leaves the value untouched
    // and does not fail the stream.
    EXPECT_FALSE(in.find_attribute(u"size", size));
    EXPECT_EQ(size, 99u);
    EXPECT_TRUE(in.good());
    // get_attribute, by contrast, fails the stream when the attribute is missing, again leaving
    // the value as it was.
    in.get_attribute(u"size", size);
    EXPECT_EQ(size, 99u);
    EXPECT_FALSE(in.good());
    EXPECT_EQ(FailureText(), u"attribute size not found");
}

TEST_F(TextReaderTest, AttributeNumbersReadAsATextReadsThem)
{
    const struct {
        const char16_t* value;
        uint32_t number;
    } cases[] = {
        {u"12", 12},
        {u" \t\r\n\v\f+12", 12},  // blanks, then a sign
        {u"-1", 0xFFFFFFFFu},        // negated in 32 bits
        {u"99999999999", 0xFFFFFFFFu}, // saturates
        {u"12x3", 12},               // up to the first other unit
        {u"x3", 0},                  // none: 0
        {u"", 0},                    // the closing quote follows
    };
    // Each case puts the same text in size and in type, so the two readings must give the same
    // number; the data code is a fixed 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(kiv::text<char>(c.value)));
        const std::u16string file = u"<Element size=\"" + std::u16string(c.value) + u"\" type=\"" +
                                    std::u16string(c.value) + u"\" data=\"1\">";
        file_istream& in = Reader(file);
        in.read_any_start_tag();
        uint32_t size = 99;
        EXPECT_TRUE(in.find_attribute(u"size", size));
        EXPECT_EQ(size, c.number);
        // The type and data codes are read the same way.
        in.push_back_tag();
        // Matches data="1", so only the type code decides whether the start tag is accepted.
        in.m_expectedData = 1;
        EXPECT_NO_THROW(in.read_start_tag("Element", c.number));
        in.push_back_tag();
        // The type read from the same text must equal c.number exactly; for "-1" the type is
        // 0xFFFFFFFF, so c.number + 1 wraps to 0 and the tag mismatches, and a mismatch leaves the
        // stream good.
        EXPECT_THROW(in.read_start_tag("Element", c.number + 1), kiv::tag_mismatch);
        EXPECT_TRUE(in.good());
    }
}

TEST_F(TextReaderTest, ContentKeepsTrailingBlanksAndNumbersSkipLeadingOnes)
{
    file_istream& in = Reader(u"<unsigned_int type=\"22\">  7 \n</unsigned_int>");
    in.read_start_tag("unsigned int", 22);
    // The content runs up to the end tag and keeps every blank, leading and trailing.
    in.read_content();
    EXPECT_EQ(Str(in.m_content), u"  7 \n");
    uint32_t value = 0;
    // Extraction skips the leading blanks and stops at the first one after the digits.
    in.m_content >> value;
    EXPECT_EQ(value, 7u);
    in.read_end_tag("unsigned int");
    EXPECT_TRUE(in.good());
}

TEST_F(TextReaderTest, ContentIsUnescaped)
{
    file_istream& in = Reader(u"<s type=\"5\">a &lt;b&gt; &amp;&quot;&apos;&nbsp;</s>");
    in.read_start_tag("s", 5);
    in.read_content();
    // The five entities lt, gt, amp, quot and apos are replaced; for &nbsp; the expected result
    // keeps only the text after its ampersand.
    EXPECT_EQ(Str(in.m_content), u"a <b> &\"'nbsp;");
}

TEST_F(TextReaderTest, ExtraBlanksAfterTheOpeningSignStillPass)
{
    // Blanks between the opening sign and the name are skipped, as tag_name skips them.
    file_istream& in = Reader(u"<   unsigned_int type=\"22\">5</unsigned_int>");
    uint32_t value = 0;
    ts::kUnsignedInt.LoadText(in, &value, ts::kUnsignedInt);
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(in.good());
}

// ---- End tags ---------------------------------------------------------------------

struct EndTagCase {
    const char16_t* ending;
    // Compared with FailureText, which keeps the first failure met.
    const char16_t* failure; // the first failure text; null: none
};

// Each ending follows "<unsigned_int type="22">5"; the value 5 is stored before the end tag is
// checked, so it is expected in every case.
const EndTagCase kEndTags[] = {
    {u"</unsigned_int>", nullptr},
    {u"</unsigned_int>\n", nullptr},
    {u"\n  </unsigned_int>", nullptr},                   // content may hold the line break
    {u"</unsigned_int >", u"missing end tag for unsigned int"}, // compared whole
    {u"</ unsigned_int>", u"missing end tag for unsigned int"},
    {u"</unsigned_intx>", u"missing end tag for unsigned int"},
    {u"</Date>", u"missing end tag for unsigned int"},
    {u"<unsigned_int type=\"22\">", u"missing end tag for unsigned int"}, // a start tag came
    {u"< \t\n>", u"empty tag found"},
    {u"", u"end of file"}, // the content read runs into the end
};

TEST_F(TextReaderTest, EndTagMustNameTheElement)
{
    for (const EndTagCase& c : kEndTags) {
        SCOPED_TRACE(std::string(kiv::text<char>(c.ending).c_str()));
        file_istream& in = Reader(std::u16string(u"<unsigned_int type=\"22\">5") + c.ending);
        uint32_t value = 0;
        ts::kUnsignedInt.LoadText(in, &value, ts::kUnsignedInt);
        EXPECT_EQ(value, 5u);
        if (c.failure == nullptr) {
            EXPECT_TRUE(in.good());
            // A clean ending closes the only open element, bringing the depth back to 0.
            EXPECT_EQ(in.m_tagDepth, 0);
        } else {
            EXPECT_FALSE(in.good());
            // The empty ending fails with "end of file" because the content reading runs into the
            // end before any end tag.
            EXPECT_EQ(FailureText(), c.failure);
        }
    }
}

TEST_F(TextReaderTest, FailureInTheMaskThrowsWithTheLine)
{
    file_istream& in = Reader(u"<Date type=\"40\">\n"
                              u"    <unsigned_int data=\"17\" name=\"day\" type=\"22\">14</unsigned_int>\n"
                              u"    <unsigned_int data=\"18\" name=\"day\" type=\"22\">14</Month>\n",
                              file_stream::failed);
    in.read_start_tag("Date", 40);
    uint32_t value = 0;
    ts::kUnsignedInt.LoadText(in, &value, ts::kUnsignedInt);
    EXPECT_EQ(ArchiveFailureOf([&] { ts::kUnsignedInt.LoadText(in, &value, ts::kUnsignedInt); }),
              u"Error file 'in.txt', line 3: missing end tag for unsigned int");
}

// ---- Type and data mismatches -------------------------------------------------------

struct MismatchCase {
    const char* what;
    const char16_t* file;
    // The tag depth at the mismatch, checked both on the exception and on the reader.
    int32_t depth;
};

// Class-level faults mismatch at depth 1 and member-level faults at depth 2; a missing type or
// data attribute counts as a mismatch, as does reaching the end where a member should start.
const MismatchCase kMismatches[] = {
    {"class type", u"<Date type=\"41\">", 1},
    {"no type attribute", u"<Date>", 1},
    {"end tag in place of a start tag", u"</Date>", 1},
    {"member type",
     u"<Date type=\"40\">\n"
     u"    <unsigned_int data=\"17\" name=\"day\" type=\"22\">14</unsigned_int>\n"
     u"    <Month data=\"18\" name=\"month\" type=\"38\" val=\"3\">March</Month>\n",
     2},
    {"member data code",
     u"<Date type=\"40\">\n"
     u"    <unsigned_int data=\"19\" name=\"year\" type=\"22\">2021</unsigned_int>\n",
     2},
    {"member without data attribute",
     u"<Date type=\"40\">\n"
     u"    <unsigned_int name=\"day\" type=\"22\">14</unsigned_int>\n",
     2},
    {"file ends where a member should start", u"<Date type=\"40\">\n", 2},
};

TEST_F(TextReaderTest, WrongTypeOrDataCodeThrowsTagMismatchWithTheDepth)
{
    for (const MismatchCase& c : kMismatches) {
        SCOPED_TRACE(c.what);
        file_istream& in = Reader(c.file);
        ts::date day{1, 1, 1};
        try {
            ts::kDate.LoadText(in, &day, ts::kDate);
            ADD_FAILURE() << "no mismatch";
        } catch (const kiv::tag_mismatch& e) {
            EXPECT_EQ(e.depth(), c.depth);
            EXPECT_EQ(in.m_tagDepth, c.depth);
            // The exception's text is generic; only the depth tells where the mismatch happened.
            EXPECT_EQ(Str(e.what()), u"runtime exception");
        }
        // Every start-tag reading consumes the expected data code.
        EXPECT_EQ(in.m_expectedData, 0u);
    }
}

TEST_F(TextReaderTest, ElementNameIsNotCompared)
{
    // The end tag names another element, but only the start tag is read here, and its name is not
    // compared.
    file_istream& in = Reader(u"<anything type=\"22\">9</unsigned_int>");
    in.read_start_tag("unsigned int", 22);
    EXPECT_TRUE(in.good());
}

// ---- Unexpected end -----------------------------------------------------------------

TEST_F(TextReaderTest, UnexpectedEndInsideAMember)
{
    // The file stops inside the day member's content, before its end tag.
    const std::u16string truncated = u"<Date type=\"40\">\n"
                                     u"    <unsigned_int data=\"17\" name=\"day\" type=\"22\">14";
    {
        file_istream& in = Reader(truncated);
        ts::date day{0, 0, 0};
        // Without a mask the reading runs dry and the next member cannot match.
        EXPECT_THROW(ts::kDate.LoadText(in, &day, ts::kDate), kiv::tag_mismatch);
        // The day value is stored before the reading runs dry.
        EXPECT_EQ(day.m_day, 14u);
        EXPECT_FALSE(in.good());
        // The first failure kept is the end of the file, not the mismatch thrown afterwards.
        EXPECT_EQ(FailureText(), u"end of file");
    }
    {
        file_istream& in = Reader(truncated, file_stream::failed | file_stream::partial_unit | file_stream::end_of_file);
        ts::date day{0, 0, 0};
        EXPECT_EQ(ArchiveFailureOf([&] { ts::kDate.LoadText(in, &day, ts::kDate); }),
                  u"Error file 'in.txt', line 2: end of file");
    }
}

TEST_F(TextReaderTest, NextTagFailures)
{
    const struct {
        const char16_t* file;
        const char16_t* failure;
    } cases[] = {
        {u"", u"end of file"},
        {u"   \n", u"end of file"},
        {u"<\r\n\t >", u"empty tag found"},
        {u"text without tags", u"end of file"},
    };
    for (const auto& c : cases) {
        file_istream& in = Reader(c.file);
        // next_tag returns false on failure and the depth stays 0; text with no opening sign ends
        // as end of file, and a tag holding only blanks is an empty tag.
        EXPECT_FALSE(in.next_tag());
        EXPECT_EQ(in.m_tagDepth, 0);
        EXPECT_FALSE(in.good());
        EXPECT_EQ(FailureText(), c.failure);
    }
}

TEST_F(TextReaderTest, NoTagFoundIsReportedWhenTheEndDoesNotThrow)
{
    // The end-of-file state is not in the mask, so reaching the end does not throw; what throws is
    // the failure next_tag reports afterwards.
    file_istream& in = Reader(u"", file_stream::failed);
    EXPECT_EQ(ArchiveFailureOf([&] { in.next_tag(); }), u"Error file 'in.txt', line 1: no start nor end tag found");
}

TEST_F(TextReaderTest, StartTagNotFound)
{
    file_istream& in = Reader(u"", file_stream::failed);
    // The same holds for read_any_start_tag, whose own text is the one thrown.
    EXPECT_EQ(ArchiveFailureOf([&] { in.read_any_start_tag(); }), u"Error file 'in.txt', line 1: start tag not found");
}

// ---- Look-ahead, push-back and skipping ---------------------------------------------------

TEST_F(TextReaderTest, NextTagTellsStartFromEndAndTracksTheDepth)
{
    // next_tag returns true for a start tag and raises the depth, false for an end tag and lowers
    // it: here 1, 2, 1, then 0.
    file_istream& in = Reader(u"<a type=\"1\">\n  <b type=\"2\">x</b>\n</a>");
    EXPECT_TRUE(in.next_tag());
    EXPECT_EQ(in.m_tagDepth, 1);
    EXPECT_TRUE(in.next_tag());
    EXPECT_EQ(in.m_tagDepth, 2);
    EXPECT_FALSE(in.next_tag());
    EXPECT_TRUE(in.is_end_tag());
    // After an end tag, tag_name gives the name inside it.
    EXPECT_EQ(Narrow(in.tag_name()), "b");
    EXPECT_EQ(in.m_tagDepth, 1);
    EXPECT_FALSE(in.next_tag());
    EXPECT_EQ(in.m_tagDepth, 0);
    EXPECT_TRUE(in.good());
}

TEST_F(TextReaderTest, PushedBackTagIsTakenAgainWithoutReading)
{
    file_istream& in = Reader(u"<unsigned_int type=\"22\">12</unsigned_int>");
    in.read_any_start_tag();
    uint32_t type = 0;
    in.get_attribute(u"type", type);
    EXPECT_EQ(type, 22u);
    EXPECT_EQ(in.m_tagDepth, 1);
    // Pushing back keeps the tag for the next reading and lowers the depth by one.
    in.push_back_tag();
    EXPECT_EQ(in.m_tagDepth, 0);

    // The content that follows is still there: the file did not move.
    uint32_t value = 0;
    // LoadText takes the pushed-back tag again without reading, so the content 12 still follows
    // it.
    ts::kUnsignedInt.LoadText(in, &value, ts::kUnsignedInt);
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(in.m_tagDepth, 0);
    EXPECT_TRUE(in.good());
}

TEST_F(TextReaderTest, PushedBackTagIsCheckedAgain)
{
    file_istream& in = Reader(u"<unsigned_int type=\"22\">12</unsigned_int>");
    in.read_any_start_tag();
    in.push_back_tag();
    try {
        // The retaken tag is checked against the new type 21 and counts in the depth again, so the
        // mismatch is at depth 1.
        in.read_start_tag("int", 21);
        ADD_FAILURE() << "no mismatch";
    } catch (const kiv::tag_mismatch& e) {
        EXPECT_EQ(e.depth(), 1);
    }
    // After a mismatch the class reader pushes back and takes the tag again.
    in.push_back_tag();
    // The pushed-back start tag is returned once more, raising the depth back to 1.
    EXPECT_TRUE(in.next_tag());
    EXPECT_EQ(in.m_tagDepth, 1);
}

// One Skipped element nests inside another, so a skip must count nesting and stop at the outer
// one's own end tag, not the first </Skipped>.
const char16_t kNested[] = u"<Outer type=\"1\">\n"
                           u"    <Skipped type=\"2\">\n"
                           u"        <Skipped type=\"2\">inner</Skipped>\n"
                           u"        <Other type=\"3\">o</Other>\n"
                           u"    </Skipped>\n"
                           u"    <Next type=\"4\">n</Next>\n"
                           u"</Outer>\n";

TEST_F(TextReaderTest, SkipReadsToTheElementsOwnEndTag)
{
    // Whether the tag is current (depth 2) or pushed back (depth 1, tag kept), skipping to level 2
    // must end just after the outer </Skipped>, at depth 1.
    for (const bool pushedBack : {false, true}) {
        SCOPED_TRACE(pushedBack ? "pushed back" : "current");
        file_istream& in = Reader(kNested);
        in.read_start_tag("Outer", 1);
        in.read_any_start_tag();
        const int32_t level = in.m_tagDepth;
        EXPECT_EQ(level, 2);
        if (pushedBack)
            in.push_back_tag();
        in.skip_to(level, Narrow(in.tag_name()).c_str());
        EXPECT_TRUE(in.good());
        EXPECT_EQ(in.m_tagDepth, 1);

        in.read_start_tag("Next", 4);
        in.read_content();
        EXPECT_EQ(Str(in.m_content), u"n");
        in.read_end_tag("Next");
        in.read_end_tag("Outer");
        EXPECT_TRUE(in.good());
        EXPECT_EQ(in.m_tagDepth, 0);
    }
}

TEST_F(TextReaderTest, SkipFailsWhenTheEnclosingElementEndsFirst)
{
    file_istream& in = Reader(kNested, file_stream::failed);
    in.read_start_tag("Outer", 1);
    in.read_any_start_tag();
    EXPECT_EQ(ArchiveFailureOf([&] { in.skip_to(in.m_tagDepth, "Missing"); }),
              u"Error file 'in.txt', line 7: skipping Missing.  cannot resync stream");
    EXPECT_EQ(in.m_tagDepth, 0);
}

TEST_F(TextReaderTest, SkipStopsAtTheEndOfTheFile)
{
    file_istream& in = Reader(u"<Outer type=\"1\">\n    <Skipped type=\"2\">\n        <Other type=\"3\">o</Other>\n");
    in.read_start_tag("Outer", 1);
    in.read_any_start_tag();
    // The file ends inside Skipped, so the failure is the end of the file rather than a failed
    // resync.
    in.skip_to(in.m_tagDepth, "Skipped");
    EXPECT_FALSE(in.good());
    EXPECT_EQ(FailureText(), u"end of file");
}

TEST_F(TextReaderTest, SkipReadsAPushedBackEndTagAndFailsBeyondIt)
{
    // An end tag where an element's start tag was looked for: stopping on it
    // unread would leave it for the next reading, which would skip again.
    file_istream& in = Reader(u"<Outer type=\"1\">\n"
                              u"</Skipped type=\"5\">\n"
                              u"<Next type=\"4\">n</Next>\n");
    in.read_start_tag("Outer", 1);
    in.read_any_start_tag();
    in.push_back_tag();
    // The level is one above the current depth because pushing back lowered it; the pushed-back
    // tag is consumed by the skip, as m_pushedBack shows.
    in.skip_to(in.m_tagDepth + 1, Narrow(in.tag_name()).c_str());
    EXPECT_FALSE(in.m_pushedBack);
    EXPECT_EQ(in.m_tagDepth, 0);
    EXPECT_EQ(FailureText(), u"skipping Skipped.  cannot resync stream");
}

TEST_F(TextReaderTest, SkipStopsOnlyAtTheWholeName)
{
    // Elements A to D each close with a differently named end tag, so the start tag read after a
    // skip shows which end tag the skip stopped on.
    const char16_t kEnds[] = u"<Outer type=\"1\">\n"
                             u"<A type=\"2\">\n</Skip>\n"
                             u"<B type=\"2\">\n</Skipped>\n"
                             u"<C type=\"2\">\n</x\u00E9\u20ACy>\n"
                             u"<D type=\"2\">\n</Skippe>\n"
                             u"<E type=\"2\">\n</E>\n</Outer>\n";
    const struct {
        const char* name;
        const char* next; // the start tag after the one skipped to; null: the skip fails
    } cases[] = {
        {"Skip", "B"},
        {"Skipped", "C"},
        {"x\xFF\xFFy", "D"}, // units above 127 compare as 255
        {"Skippe", "E"},
        {"Skipp", nullptr},
    };
    // For example, "Skipp" is a prefix of Skippe and Skipped but equals neither, so the skip runs
    // on to </Outer> and fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        file_istream& in = Reader(kEnds);
        in.read_start_tag("Outer", 1);
        in.read_any_start_tag();
        in.skip_to(in.m_tagDepth, c.name);
        if (c.next == nullptr) {
            EXPECT_EQ(FailureText(), u"skipping Skipp.  cannot resync stream");
            continue;
        }
        EXPECT_TRUE(in.good());
        in.read_any_start_tag();
        EXPECT_EQ(Narrow(in.tag_name()), c.next);
    }
}

// ---- Tag names ------------------------------------------------------------------

TEST(TagName, IsTheFirstWordOfTheTag)
{
    const struct {
        const char16_t* tag;
        const char* name;
        bool endTag;
    } cases[] = {
        {u"Date type=\"40\"", "Date", false},
        {u"/Date", "Date", true},
        {u" \t\r\nunsigned_int data=\"1\"", "unsigned_int", false},
        {u"//>a b", "a", true},
        {u"x\u00E9\u20ACy type=\"1\"", "x\xFF\xFFy", false}, // units above 127 become 255
        {u"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built directly rather than through the fixture, with m_tag set by hand so that tag_name
        // and is_end_tag work only on that text.
        file_istream in(-1, u"none", 0);
        in.m_tag = kiv::text<char16_t>(c.tag);
        EXPECT_EQ(Narrow(in.tag_name()), c.name);
        // One slash makes an end tag, and the slash and '>' before the first word are not part of
        // the name; an empty tag gives an empty name and is not an end tag.
        EXPECT_EQ(in.is_end_tag(), c.endTag);
    }
}

// ---- The stream interface ------------------------------------------------------------

TEST(TextReaderInterface, BinaryReadsFailTheStream)
{
    // The fourth argument becomes m_version, and such a reader is not tagged.
    file_istream in(-1, u"none", 0, 5);
    EXPECT_EQ(in.m_version, 5u);
    EXPECT_FALSE(in.m_tagged);
    EXPECT_TRUE(in.good());
    uint8_t bytes[4] = {1, 2, 3, 4};
    // A binary read on the text reader fails the stream and zeroes the buffer.
    in.read(bytes, sizeof bytes);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
    EXPECT_FALSE(in.good());
}

TEST(TextReaderInterface, FailKeepsTheFirstText)
{
    file_istream in(-1, u"none", 0);
    in.fail(u"first");
    in.fail(u"second");
    EXPECT_FALSE(in.good());
    // The second fail leaves the first text in place, and the state holds only failed.
    EXPECT_EQ(Str(in.core().failure_text_for_testing()), u"first");
    EXPECT_EQ(in.core().state(), file_stream::failed);
}

} // namespace
