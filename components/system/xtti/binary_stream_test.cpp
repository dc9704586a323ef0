// The string and tag operations the archive's type operations share, over
// the memory streams of binary_test_support.h.

#include "kivlib/stream.h"
#include "xtti/binary_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using Bytes = std::vector<uint8_t>;

// Writes one narrow and one wide string, compares the exact bytes, then reads the same bytes back
// into strings that already hold text.
TEST(BinaryStringStream, StringsAreACountThenTheirBytesOrUnits)
{
    memory_ostream stream(false);
    stream.write_string("AB\xE9");
    // The wide count is 3 units, not 6 bytes, and each unit goes high byte first, so U+20AC
    // becomes 0x20 0xAC; the unpaired 0xD83D is written unchanged rather than rejected or
    // replaced.
    stream.write_wstring(u"A\u20AC\xD83D");
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x03, // 3 bytes
        0x41, 0x42, 0xE9,       // "AB", 0xE9
        0x00, 0x00, 0x00, 0x03, // 3 units
        0x00, 0x41,             // A
        0x20, 0xAC,             // U+20AC
        0xD8, 0x3D,             // a lone high surrogate, kept as it is
    };
    EXPECT_EQ(stream.m_bytes, expected);

    memory_istream in(expected, false);
    // Both targets start out non-empty, so the checks show that a read replaces the contents
    // instead of appending to them.
    std::string bytes = "old";
    std::u16string units = u"old";
    in.read_string(bytes);
    in.read_wstring(units);
    EXPECT_EQ(bytes, "AB\xE9");
    EXPECT_EQ(units, u"A\u20AC\xD83D");
    EXPECT_TRUE(in.good());
    // at_end shows the two reads consumed exactly the 17 bytes that were written, with nothing
    // left over.
    EXPECT_TRUE(in.at_end());
}

// A null source with a nonzero length writes the same four zero bytes as a zero length or an empty
// string.
TEST(BinaryStringStream, NothingToWriteIsTheCountZeroAlone)
{
    const Bytes zero = {0x00, 0x00, 0x00, 0x00};
    const struct {
        const char* what;
        void (*write)(kiv::ostream&);
    } cases[] = {
        {"empty string", [](kiv::ostream& s) { s.write_string(std::string()); }},
        {"empty wide string", [](kiv::ostream& s) { s.write_wstring(std::u16string()); }},
        {"null bytes", [](kiv::ostream& s) { s.write_bytes(nullptr, 5); }},
        {"no bytes", [](kiv::ostream& s) { s.write_bytes("abc", 0); }},
        {"null units", [](kiv::ostream& s) { s.write_units(nullptr, 5); }},
        {"no units", [](kiv::ostream& s) { s.write_units(u"abc", 0); }},
    };
    for (const auto& c : cases) {
        // Tagged this time, yet the expected bytes are still only the count: no tag is written
        // ahead of a string.
        memory_ostream stream(true);
        c.write(stream);
        EXPECT_EQ(stream.m_bytes, zero) << c.what;
    }
    // Eight zero bytes are two zero counts, one consumed by each read.
    memory_istream in(Bytes{0, 0, 0, 0, 0, 0, 0, 0}, false);
    std::string bytes = "old";
    std::u16string units = u"old";
    in.read_string(bytes);
    in.read_wstring(units);
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(units.empty());
    EXPECT_TRUE(in.at_end());
}

TEST(BinaryStringStream, AStringThatFailsToReadKeepsWhatArrivedBeforeTheFailure)
{
    const struct {
        const char* what;
        Bytes bytes;
        std::string text;
        std::u16string units;
    } cases[] = {
        {"no count", {0x00, 0x00}, "", u""},
        {"count past the data", {0x00, 0x00, 0x00, 0x05, 0x41, 0x42}, "AB", u"\x4142"},
        // A damaged count must not make the reader claim 4 GiB first.
        {"damaged count", {0xFF, 0xFF, 0xFF, 0xFF, 0x41}, "A", u""},
    };
    // With count 5 and two bytes, the narrow read keeps "AB" while the wide read joins 0x41 0x42
    // into the single unit 0x4142; with count 0xFFFFFFFF and one byte, only the narrow read has
    // anything to keep.
    for (const auto& c : cases) {
        memory_istream narrow(c.bytes, false);
        std::string text = "old";
        narrow.read_string(text);
        EXPECT_EQ(text, c.text) << c.what;
        // A capacity under 1 MiB shows the reader grew with the data instead of reserving for the
        // stored count.
        EXPECT_LT(text.capacity(), 1u << 20) << c.what;
        EXPECT_FALSE(narrow.good()) << c.what;
        // The short read is reported once, not once for each missing byte.
        EXPECT_EQ(narrow.m_failures, 1) << c.what;

        memory_istream wide(c.bytes, false);
        std::u16string units = u"old";
        wide.read_wstring(units);
        EXPECT_EQ(units, c.units) << c.what;
        EXPECT_LT(units.capacity(), 1u << 20) << c.what;
        EXPECT_FALSE(wide.good()) << c.what;
    }
}

// Tags and codes are written as two bytes, high byte first, with no count or length: 1124 is
// 0x0464 and 2388 is 0x0954.
TEST(BinaryTagStream, TagsAndCodesAreBare16BitValues)
{
    memory_ostream stream(true);
    stream.write_tag(kiv::DELIMIT);
    stream.write_tag_pair(kiv::blob_tag, 1124);
    stream.write_data_code(2388);
    EXPECT_EQ(stream.m_bytes, Bytes({
                                  0xD7, 0x33, // DELIMIT
                                  0xD7, 0x31, // blob tag
                                  0x04, 0x64, // 1124
                                  0x09, 0x54, // 2388
                              }));
    // Tag writes on a tagged stream record no failure.
    EXPECT_EQ(stream.m_failures, 0);
}

TEST(BinaryTagStream, ExpectTagAndReadTaggedReportAMismatchAndReadOn)
{
    // The data holds the blob tag and code 1124, the wrong tag 0x1234 and code 7, then the data
    // code 2388.
    memory_istream stream({0xD7, 0x31, 0x04, 0x64, 0x12, 0x34, 0x00, 0x07, 0x09, 0x54}, false);
    uint16_t code = 0;
    stream.read_tagged(kiv::blob_tag, code);
    EXPECT_EQ(code, 1124);
    EXPECT_TRUE(stream.good());
    // The code after a wrong tag is still read.
    stream.read_tagged(kiv::blob_tag, code);
    EXPECT_EQ(code, 7);
    // The message gives both tags in decimal: 0xD731 is 55089 and 0x1234 is 4660.
    EXPECT_EQ(stream.m_message, u"expected tag 55089, got 4660");
    stream.read_data_code(code);
    EXPECT_EQ(code, 2388);
    // Reaching the end shows that the mismatch consumed the wrong tag and its code rather than
    // stopping the reader.
    EXPECT_TRUE(stream.at_end());

    memory_istream single({0xD7, 0x33}, false);
    // expect_tag reports the mismatch through its result as well as through the message.
    EXPECT_FALSE(single.expect_tag(kiv::blob_tag));
    EXPECT_EQ(single.m_message, u"expected tag 55089, got 55091");
}

// Each case starts the code at 99, so an untouched code is visible, and checks how far the reader
// moved.
TEST(BinaryTagStream, ReadTagOrDelimit)
{
    const struct {
        const char* what;
        Bytes bytes;
        bool result;
        uint16_t code;
        size_t position;
        std::u16string message;
    } cases[] = {
        {"blob", {0xD7, 0x31, 0x00, 0x14}, true, 20, 4, u""},
        {"DELIMIT reads no code", {0xD7, 0x33, 0x00, 0x14}, false, 99, 2, u""},
        {"other value", {0x12, 0x34, 0x00, 0x14}, false, 99, 2, u"expected tag 55089 or DELIMIT, got 4660"},
        {"end of data", {0xD7}, false, 99, 0, u"end of data"},
    };
    for (const auto& c : cases) {
        memory_istream stream(c.bytes, false);
        uint16_t code = 99;
        // Only the expected tag gives true and a code. DELIMIT gives false without reading the
        // code after it (position 2), another value gives false with a message, and a lone byte
        // moves nothing because a short read copies nothing.
        EXPECT_EQ(stream.read_tag_or_delimit(kiv::blob_tag, code), c.result) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(stream.m_position, c.position) << c.what;
        EXPECT_EQ(stream.m_message, c.message) << c.what;
    }
}

} // namespace
