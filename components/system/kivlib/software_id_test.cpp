/*
 * Tests the software_id text and binary forms and the Program accessors. A table of text forms
 * checks each parse against an expected record and against the text that record appends back,
 * covering whitespace, case, missing separators and overflowing numbers. A table of binary forms
 * checks both directions byte for byte. Separate tests cover a non-zero beta byte, a short stream,
 * and installing a Program description.
 */
#include "kivlib/program.h"
#include "kivlib/software_id.h"
#include "kivlib/stream_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Test helpers for the record; gtest finds them beside the type.
bool operator==(const software_id& a, const software_id& b)
{
    return a.m_major == b.m_major && a.m_minor == b.m_minor && a.m_patch == b.m_patch && a.m_build == b.m_build &&
           a.m_beta == b.m_beta;
}

void PrintTo(const software_id& id, std::ostream* out)
{
    *out << "{" << unsigned(id.m_major) << ", " << unsigned(id.m_minor) << ", " << unsigned(id.m_patch) << ", "
         << id.m_build << (id.m_beta ? ", beta}" : "}");
}

namespace {

using kiv::test_support::memory_istream;
using kiv::test_support::memory_ostream;

// Appends the record to a text with room for 127 units, then copies out exactly size() units.
std::u16string Text(const software_id& id)
{
    kiv::text<char16_t> text(127);
    text << id;
    return std::u16string(text.c_str(), text.size());
}

software_id Parsed(const char16_t* form)
{
    kiv::text<char16_t> text(form);
    software_id id = {9, 9, 9, 9, true}; // every field must be written
    text >> id;
    return id;
}

// appendsBack is the text the parsed record writes back; it differs from form wherever parsing
// dropped or defaulted something.
struct TextCase {
    const char16_t* form;
    software_id id;
    const char16_t* appendsBack;
};

// The last row traces truncation: 300 mod 256 is 44, 256 gives 0, 257 gives 1, and 70000 minus
// 65536 is 4464.
const TextCase kTextForms[] = {
    {u"v3.16.0 (b 3306)", {3, 16, 0, 3306, false}, u"v3.16.0 (b 3306)"},
    {u"v1.2.3 beta (b 45)", {1, 2, 3, 45, true}, u"v1.2.3 beta (b 45)"},
    {u"  v1.2.3\tbeta(b 45) trailing", {1, 2, 3, 45, true}, u"v1.2.3 beta (b 45)"},
    {u"v1.2.3 Beta (b 9)", {1, 2, 3, 9, false}, u"v1.2.3 (b 9)"},          // lower case only
    {u"v1.2.3", {1, 2, 3, 0, false}, u"v1.2.3 (b 0)"},                       // no "(b"
    {u"v1.2.3 beta", {1, 2, 3, 0, true}, u"v1.2.3 beta (b 0)"},              // no "(b"
    {u"v1.2 (b 5)", {1, 2, 0, 0, false}, u"v1.2.0 (b 0)"},                   // second "." missing
    {u"3.16.0 (b 3306)", {0, 0, 0, 0, false}, u"v0.0.0 (b 0)"},              // no "v"
    {u"", {0, 0, 0, 0, false}, u"v0.0.0 (b 0)"},
    {u"v300.256.257 (b 70000)", {44, 0, 1, 4464, false}, u"v44.0.1 (b 4464)"}, // low 8 and 16 bits
};

TEST(SoftwareId, TextFormParsesAndAppendsBack)
{
    for (const auto& c : kTextForms) {
        // The trace label is the form as a narrow string, with each unit keeping its low byte.
        SCOPED_TRACE(kiv::string<char>(std::u16string(c.form)));
        const software_id id = Parsed(c.form);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(Text(id), c.appendsBack);
    }
}

TEST(SoftwareId, ParsingConsumesThroughTheClosingParenthesis)
{
    kiv::text<char16_t> text(u"v1.2.3 (b 4) rest");
    software_id id{};
    text >> id;
    // The closing ")" is consumed, leaving the space before "rest".
    EXPECT_EQ(std::u16string(text.c_str(), text.size()), u" rest");
}

struct BinaryCase {
    software_id id;
    std::vector<uint8_t> bytes;
};

// 0x0C, 0xEA is 3306, which is 12 times 256 plus 234.
const BinaryCase kBinaryForms[] = {
    {{3, 16, 0, 3306, false},
     {
         0x03,       // major
         0x10,       // minor
         0x00,       // patch
         0x0C, 0xEA, // build, most significant byte first
         0x00,       // beta
     }},
    {{1, 2, 3, 45, true},
     {
         0x01,       // major
         0x02,       // minor
         0x03,       // patch
         0x00, 0x2D, // build
         0x01,       // beta
     }},
    {{255, 254, 253, 0xFF01, true},
     {
         0xFF,       // major
         0xFE,       // minor
         0xFD,       // patch
         0xFF, 0x01, // build
         0x01,       // beta
     }},
};

TEST(SoftwareId, BinaryFormIsSixBytesBothWays)
{
    for (const auto& c : kBinaryForms) {
        SCOPED_TRACE(kiv::string<char>(Text(c.id)));
        memory_ostream out;
        out << c.id;
        EXPECT_EQ(out.m_bytes, c.bytes);

        memory_istream in(c.bytes);
        // Beta starts false, so the rows with beta set prove that the byte was read rather than
        // left over.
        software_id id = {9, 9, 9, 9, false};
        in >> id;
        EXPECT_TRUE(in.good());
        // Position 6 shows that exactly six bytes were consumed.
        EXPECT_EQ(in.m_position, 6u);
        EXPECT_EQ(id, c.id);
    }
}

TEST(SoftwareId, ABetaByteOtherThanZeroReadsAsSet)
{
    // Beta byte 0x02 still reads as set; build bytes 0, 4 give a build of 4.
    memory_istream in({1, 2, 3, 0, 4, 0x02});
    software_id id{};
    in >> id;
    EXPECT_TRUE(id.m_beta);
}

TEST(SoftwareId, AShortStreamReadsAsZeroAndFails)
{
    // Three bytes make the single 6-byte read fail, and the zero-filled buffer then overwrites the
    // 9s with an all-zero record.
    memory_istream in({3, 16, 0});
    software_id id = {9, 9, 9, 9, true};
    in >> id;
    EXPECT_FALSE(in.good());
    EXPECT_EQ(id, (software_id{0, 0, 0, 0, false}));
}

TEST(Program, NoDescriptionIsInstalledButTheBuildHasItsVersion)
{
    // Expects no description to be installed; the following test removes the one it installs.
    EXPECT_EQ(kiv::Program::Get(), nullptr);
    EXPECT_FALSE(kiv::Program::Exists());
    EXPECT_TRUE(kiv::Program::GetName().empty());
    EXPECT_EQ(Text(kiv::Program::GetSoftwareId()), u"v3.16.0 (b 3306)");
}

TEST(Program, AnInstalledDescriptionGivesItsNameAndLeavesTheBuildVersion)
{
    const kiv::Program host(u"Host", software_id{1, 0, 0, 1, true});
    // host lives on the stack, so Install(nullptr) removes it before the test returns, as Install
    // requires.
    kiv::Program::Install(&host);
    EXPECT_EQ(kiv::Program::Get(), &host);
    EXPECT_TRUE(kiv::Program::Exists());
    EXPECT_EQ(kiv::Program::GetName(), u"Host");
    EXPECT_EQ(kiv::Program::GetSoftwareId(), (software_id{3, 16, 0, 3306, false}));
    kiv::Program::Install(nullptr);
    EXPECT_FALSE(kiv::Program::Exists());
}

} // namespace
