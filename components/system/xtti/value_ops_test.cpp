// The type operations of Percentage, decimal, circ, software_id and
// kiv::bitvec, registered here under their codes and names and reached
// through the registry. Binary streams are the memory streams of
// binary_test_support.h; text archives are real files.

#include "xtti/value_ops.h"

#include "kivlib/circ.h"
#include "kivlib/software_id.h"
#include "kivlib/string.h"
#include "kivlib/text.h"
#include "os/time_ms.h"
#include "xtti/binary_test_support.h"
#include "xtti/scalar_test_support.h"
#include "xtti/text_archive.h"
#include "xtti/text_test_support.h"
#include "xtti/value_bitvec.h"
#include "xtti/value_fixed.h"
#include "xtti/value_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using xtti::test_support::Bits;
using xtti::test_support::MakeBits;
using xtti::test_support::Str;
using Bytes = std::vector<uint8_t>;

// A descriptor that takes every slot but Element from the operations struct.
template <typename Ops, typename T>
xtti::type_reg Value(uint32_t code, const char* name)
{
    // The slots are taken from Ops by name, so a struct missing one fails to compile; the two
    // trailing fields and Element stay empty.
    return xtti::type_reg(code, name, sizeof(T), 0, nullptr, nullptr, Ops::SaveBinary, Ops::LoadBinary,
                          Ops::SaveText, Ops::LoadText, Ops::PCtor, Ops::Destruct, Ops::New, Ops::Delete, Ops::Clone,
                          Ops::Assign, Ops::CopyConstruct, Ops::Compare, Ops::ToText, Ops::FromText, nullptr, 0);
}

// These descriptors use the codes and names listed in value_ops.h, so the text elements carry them
// in the type attribute and tag.
const xtti::type_reg g_percentage = Value<xtti::percentage_ops, Percentage>(41, "Percentage");
const xtti::type_reg g_decimal = Value<xtti::decimal_ops, decimal>(31, "decimal");
const xtti::type_reg g_circ = Value<xtti::circ_ops, circ>(32, "circ");
const xtti::type_reg g_softwareId = Value<xtti::software_id_ops, software_id>(773, "software_id");
const xtti::type_reg g_bitvec = Value<xtti::bitvec_ops, kiv::bitvec>(26, "kiv::bitvec");

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::initialised_registry);

// Saves through the descriptor's slot into a memory stream and checks that the save recorded no
// failures before returning the bytes.
Bytes Saved(const xtti::type_reg& type, const void* object, bool tagged)
{
    memory_ostream out(tagged);
    type.SaveBinary(out, object, type);
    EXPECT_EQ(out.m_failures, 0);
    return out.m_bytes;
}

// Appends the display form through the ToText slot to empty text, so the result is that form
// alone.
std::u16string Shown(const xtti::type_reg& type, const void* object)
{
    kiv::text<char16_t> text(u"");
    type.ToText(text, object, type);
    return Str(text);
}

// Zeroing the whole record first fixes its padding bytes, so byte-wise copies and comparisons of
// the record see the same bytes.
software_id Version(uint8_t major, uint8_t minor, uint8_t patch, uint16_t build, bool beta)
{
    software_id id;
    std::memset(&id, 0, sizeof id);
    id.m_major = major;
    id.m_minor = minor;
    id.m_patch = patch;
    id.m_build = build;
    id.m_beta = beta;
    return id;
}

// Compares the fields one by one rather than the bytes, so padding cannot make two equal versions
// differ.
bool Same(const software_id& a, const software_id& b)
{
    return a.m_major == b.m_major && a.m_minor == b.m_minor && a.m_patch == b.m_patch && a.m_build == b.m_build &&
           a.m_beta == b.m_beta;
}

// ---------------------------------------------------------------------------
// Binary forms

TEST(ValueBinary, PayloadsAreBigEndianAndTheSameOnEitherStream)
{
    // The lower 16 bits are non-zero here, which shows that the binary form carries the whole raw
    // word.
    const Percentage percentage(0x00328001);
    const decimal fixed(3, 50);
    const circ wrapping(0x01020304);
    const software_id build = Version(3, 16, 0, 3306, false);
    // String position i is bit i, so "10110" sets bits 0, 2 and 3, which is word 0x0D.
    const kiv::bitvec bits = MakeBits("10110");
    const kiv::bitvec none;
    // There are 32 zeros and then a one, so bit 32 needs a second word.
    const kiv::bitvec wide = MakeBits(std::string(32, '0') + "1");

    struct Case {
        const char* what;
        const xtti::type_reg& type;
        const void* object;
        Bytes bytes;
    };
    const Case cases[] = {
        {"percentage", g_percentage, &percentage, {0x00, 0x32, 0x80, 0x01}},
        {"decimal", g_decimal, &fixed, {0x00, 0x03, 0x00, 0x32}},
        {"circ", g_circ, &wrapping, {0x01, 0x02, 0x03, 0x04}},
        {"software_id",
         g_softwareId,
         &build,
         {
             0x03,       // major
             0x10,       // minor
             0x00,       // patch
             0x0C, 0xEA, // build 3306
             0x00,       // not beta
         }},
        {"bitvec",
         g_bitvec,
         &bits,
         {
             0x00, 0x00, 0x00, 0x05, // 5 bits
             0x00, 0x00, 0x00, 0x0D, // bits 0, 2 and 3
         }},
        {"empty bitvec", g_bitvec, &none, {0x00, 0x00, 0x00, 0x00}},
        {"33 bits",
         g_bitvec,
         &wide,
         {
             0x00, 0x00, 0x00, 0x21, // 33 bits
             0x00, 0x00, 0x00, 0x00, // bits 0 to 31
             0x00, 0x00, 0x00, 0x01, // bit 32
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each value is saved on a tagged and an untagged stream; both must give exactly the same
        // bytes, with no tag among them.
        EXPECT_EQ(Saved(c.type, c.object, true), c.bytes);
        EXPECT_EQ(Saved(c.type, c.object, false), c.bytes);
    }
}

TEST(ValueBinary, EveryValueLoadsBack)
{
    Percentage percentage;
    // The second pair of bytes is the lower half, which the binary load keeps.
    memory_istream p({0x00, 0x4B, 0x12, 0x34}, true);
    g_percentage.LoadBinary(p, &percentage, g_percentage);
    // The lower 16 bits survive the binary form.
    EXPECT_EQ(percentage.m_value, 0x004B1234u);

    decimal fixed;
    // Integer 65535 is the invalid decimal; the binary load stores it without checking.
    memory_istream d({0xFF, 0xFF, 0x00, 0x01}, false);
    g_decimal.LoadBinary(d, &fixed, g_decimal);
    EXPECT_EQ(fixed.m_value, 0xFFFF0001u);

    circ wrapping;
    memory_istream c({0xFF, 0xFF, 0xFF, 0xFE}, true);
    g_circ.LoadBinary(c, &wrapping, g_circ);
    EXPECT_EQ(wrapping.value(), 0xFFFFFFFEu);

    software_id id = Version(9, 9, 9, 9, false);
    // Build 0x002D is 45, and the trailing 0x01 sets beta.
    memory_istream s({0x01, 0x02, 0x03, 0x00, 0x2D, 0x01}, true);
    g_softwareId.LoadBinary(s, &id, g_softwareId);
    EXPECT_TRUE(Same(id, Version(1, 2, 3, 45, true)));

    kiv::bitvec bits = MakeBits("1111111");
    // Count 0x22 is 34, so two words follow: word 0 sets bits 0 and 31, and word 1 sets bit 33.
    memory_istream b({0x00, 0x00, 0x00, 0x22, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}, true);
    g_bitvec.LoadBinary(b, &bits, g_bitvec);
    EXPECT_EQ(Bits(bits), "1000000000000000000000000000000101");
    // Every stream must still be good and fully read, which shows each load took exactly its
    // payload.
    for (memory_istream* stream : {&p, &d, &c, &s, &b}) {
        EXPECT_TRUE(stream->good());
        EXPECT_TRUE(stream->at_end());
    }
}

TEST(ValueBinary, BitvecTakesTheStoredWordsAsTheyAre)
{
    kiv::bitvec bits;
    // The stored word has all 32 bits set, but the count says 3; the bits past the count are kept
    // as stored.
    memory_istream in({0x00, 0x00, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, true);
    g_bitvec.LoadBinary(in, &bits, g_bitvec);
    EXPECT_EQ(Bits(bits), "111");
    EXPECT_EQ(bits.bits()[0], 0xFFFFFFFFu);
    // The bits beyond the count take part in the comparison.
    const kiv::bitvec made = MakeBits("111");
    // Compared with a vector built from "111", whose unused bits are zero, the loaded one orders
    // after it because its extra stored bits differ.
    EXPECT_EQ(g_bitvec.Compare(&bits, &made, g_bitvec), 1);
}

TEST(ValueBinary, BitvecCountBeyondTheLimitFailsAndLeavesNoBits)
{
    kiv::bitvec bits = MakeBits("11");
    // The count 0x08000001 is just past the limit; one word follows but must stay unread.
    memory_istream in({0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01}, true);
    g_bitvec.LoadBinary(in, &bits, g_bitvec);
    EXPECT_EQ(in.m_message, u"bit vector of 134217729 bits exceeds the size limit");
    EXPECT_EQ(bits.size(), 0u);
    // Nothing after the count is read.
    EXPECT_EQ(in.m_position, 4u);

    // The limit itself loads.
    const uint32_t n = kiv::bitvec::max_bits;
    // Writes the limit as a big-endian count, followed by all its words as zeros.
    Bytes stored = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    stored.resize(4 + 4 * size_t(kiv::bitvec::words_for(n)), 0);
    // Sets the most significant byte of the last big-endian word, so that the last bit is set and
    // can be checked after loading.
    stored[stored.size() - 4] = 0x80; // bit 31 of the last word
    memory_istream largest(stored, false);
    g_bitvec.LoadBinary(largest, &bits, g_bitvec);
    EXPECT_TRUE(largest.good());
    EXPECT_EQ(bits.size(), n);
    EXPECT_TRUE(bits.test(n - 1));
}

TEST(ValueBinary, BitvecShortOfDataKeepsTheWordsThatCame)
{
    kiv::bitvec bits = MakeBits("1");
    // Only two bytes arrive, too few for the count, so the earlier bit is dropped and 0 bits
    // remain.
    memory_istream noCount({0x00, 0x00}, true);
    g_bitvec.LoadBinary(noCount, &bits, g_bitvec);
    EXPECT_EQ(bits.size(), 0u);

    // The count 64 calls for two words; one full word, 5, arrives and then a single stray byte, so
    // only 32 bits remain.
    memory_istream shortWords({0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x05, 0xFF}, true);
    g_bitvec.LoadBinary(shortWords, &bits, g_bitvec);
    EXPECT_FALSE(shortWords.good());
    EXPECT_EQ(bits.size(), 32u);
    EXPECT_EQ(bits.bits()[0], 5u);
}

// ---------------------------------------------------------------------------
// Text archive elements

class ValueText : public xtti::test_support::element_test {};

TEST_F(ValueText, ElementsHoldTheDisplayForm)
{
    // The lower half is non-zero, but the element shows only 50%.
    const Percentage percentage(50u << 16 | 0x1234);
    const decimal fixed(3, 50);
    const circ wrapping(4294967295u);
    const software_id build = Version(3, 16, 0, 3306, true);
    const kiv::bitvec bits = MakeBits("10110");
    EXPECT_EQ(Save(g_percentage, &percentage), u"<Percentage type=\"41\">50%</Percentage>\n");
    EXPECT_EQ(Save(g_decimal, &fixed), u"<decimal type=\"31\">3.005</decimal>\n");
    EXPECT_EQ(Save(g_circ, &wrapping), u"<circ type=\"32\">4294967295</circ>\n");
    EXPECT_EQ(Save(g_softwareId, &build),
              u"<software_id type=\"773\">v3.16.0 beta (b 3306)</software_id>\n");
    // The descriptor's name "kiv::bitvec" appears as the tag kiv_bitvec in the element.
    EXPECT_EQ(Save(g_bitvec, &bits), u"<kiv_bitvec type=\"26\">bitvec(5){10110}</kiv_bitvec>\n");
}

TEST_F(ValueText, ElementsLoadBack)
{
    // Load returns the stream's failure message, which is empty on success; presetting the lower
    // bits checks that loading clears them.
    Percentage percentage(0xFFFF);
    EXPECT_EQ(Load(g_percentage, u"<Percentage type=\"41\">75%</Percentage>", &percentage), u"");
    EXPECT_EQ(percentage.m_value, 75u << 16);

    decimal fixed;
    // Leading blanks are skipped, and the fifth fraction digit is dropped.
    EXPECT_EQ(Load(g_decimal, u"<decimal type=\"31\">  12.34567</decimal>", &fixed), u"");
    EXPECT_EQ(fixed.m_value, decimal(12, 3456).m_value);

    circ wrapping(7);
    // A line feed and blank before the number and a blank after it are tolerated.
    EXPECT_EQ(Load(g_circ, u"<circ type=\"32\">\n 4000000000 </circ>", &wrapping), u"");
    EXPECT_EQ(wrapping.value(), 4000000000u);

    software_id id = Version(9, 9, 9, 9, false);
    EXPECT_EQ(Load(g_softwareId, u"<software_id type=\"773\">v1.2.3 beta (b 45)</software_id>", &id), u"");
    EXPECT_TRUE(Same(id, Version(1, 2, 3, 45, true)));

    kiv::bitvec bits;
    EXPECT_EQ(Load(g_bitvec, u"<kiv_bitvec type=\"26\">bitvec(3){101}</kiv_bitvec>", &bits), u"");
    EXPECT_EQ(Bits(bits), "101");
    // Content without the bitvec(n){...} wrapper is also accepted as plain bits.
    EXPECT_EQ(Load(g_bitvec, u"<kiv_bitvec type=\"26\">0110</kiv_bitvec>", &bits), u"");
    EXPECT_EQ(Bits(bits), "0110");
}

TEST_F(ValueText, PercentageLosesItsLowerBitsThroughText)
{
    // The lower half, 0xABCD, is lost once the value is written to text.
    const Percentage stored(20u << 16 | 0xABCD);
    const std::u16string written = Save(g_percentage, &stored);
    Percentage loaded;
    EXPECT_EQ(Load(g_percentage, written, &loaded), u"");
    EXPECT_EQ(loaded.m_value, 20u << 16);
}

TEST_F(ValueText, BitvecElementBeyondTheLimitFailsTheStream)
{
    kiv::bitvec bits = MakeBits("1");
    // Load returns the message from LoadText, and the vector keeps no bits.
    EXPECT_EQ(Load(g_bitvec, u"<kiv_bitvec type=\"26\">bitvec(134217697){1}</kiv_bitvec>", &bits),
              u"bit vector exceeds the size limit");
    EXPECT_EQ(bits.size(), 0u);
}

TEST_F(ValueText, EveryValueRoundTrips)
{
    // Each value tests an extreme or edge: the largest whole percent, the largest valid decimal,
    // circ 0, a 255 major with the largest build, and 34 bits spanning two words.
    const Percentage percentage(65535u << 16);
    const decimal fixed(65534, 9999);
    const circ wrapping(0);
    const software_id build = Version(255, 0, 7, 65535, false);
    const kiv::bitvec bits = MakeBits("1000000000000000000000000000000011");

    Percentage p;
    decimal d;
    // The targets start different from the sources, so a load that did nothing would fail the
    // checks.
    circ c(5);
    software_id s = Version(1, 1, 1, 1, true);
    kiv::bitvec b;
    EXPECT_EQ(Load(g_percentage, Save(g_percentage, &percentage), &p), u"");
    EXPECT_EQ(Load(g_decimal, Save(g_decimal, &fixed), &d), u"");
    EXPECT_EQ(Load(g_circ, Save(g_circ, &wrapping), &c), u"");
    EXPECT_EQ(Load(g_softwareId, Save(g_softwareId, &build), &s), u"");
    EXPECT_EQ(Load(g_bitvec, Save(g_bitvec, &bits), &b), u"");
    EXPECT_EQ(p.m_value, percentage.m_value);
    EXPECT_EQ(d.m_value, fixed.m_value);
    EXPECT_EQ(c.value(), 0u);
    EXPECT_TRUE(Same(s, build));
    EXPECT_EQ(Bits(b), Bits(bits));
}

// ---------------------------------------------------------------------------
// Comparisons

int32_t Compared(const xtti::type_reg& type, const void* left, const void* right)
{
    return type.Compare(left, right, type);
}

TEST(ValueCompare, CircFollowsTheWrap)
{
    // late is 5 below the wrap point; five and late are 10 apart across it, in both directions.
    const circ five(5), late(4294967291u), zero(0), last(4294967295u);
    EXPECT_EQ(Compared(g_circ, &five, &late), 10);
    EXPECT_EQ(Compared(g_circ, &late, &five), -10);
    EXPECT_EQ(Compared(g_circ, &zero, &last), 1);
    EXPECT_EQ(Compared(g_circ, &five, &five), 0);
    // A time stamp compares as its value.
    const Os::TimeMs stamp(3);
    // The stamp is an Os::TimeMs used as a circ: 5 minus 3 gives 2.
    EXPECT_EQ(Compared(g_circ, &five, &stamp), 2);
}

TEST(ValueCompare, SoftwareIdByNumbersAndBetaThenBuild)
{
    struct Case {
        software_id left;
        software_id right;
        int32_t result;
    };
    // Each result follows the key arithmetic in software_id_ops::Compare. For example, 3.15
    // against 3.16 differs by 1 << 16, which is 65536.
    const Case cases[] = {
        // A beta of the same numbers and build orders after the release.
        {Version(3, 16, 0, 3306, true), Version(3, 16, 0, 3306, false), 1},
        {Version(3, 16, 0, 3306, false), Version(3, 16, 0, 3306, false), 0},
        // The builds only when the rest is equal.
        {Version(3, 16, 0, 3307, false), Version(3, 16, 0, 3306, false), 1},
        {Version(3, 16, 0, 1, false), Version(3, 16, 0, 60000, false), -59999},
        {Version(3, 16, 1, 1, false), Version(3, 16, 0, 9999, false), 256},
        {Version(3, 15, 0, 0, false), Version(3, 16, 0, 0, false), -65536},
        {Version(4, 0, 0, 0, false), Version(3, 255, 255, 0, true), 0x04000000 - 0x03FFFF01},
        // Majors from 128 on still order above the small ones.
        {Version(200, 0, 0, 0, false), Version(1, 0, 0, 0, false), 2147483647},
        {Version(1, 0, 0, 0, false), Version(255, 0, 0, 0, false), -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compared(g_softwareId, &c.left, &c.right), c.result)
            << unsigned(c.left.m_major) << "." << unsigned(c.left.m_minor) << " build " << c.left.m_build;
    }
}

TEST(ValueCompare, FixedPointByRawValue)
{
    const Percentage fifty(50u << 16), quarter(25u << 16), fiftyAndABit(50u << 16 | 1), huge(40000u << 16),
        one(1u << 16);
    // 50 percent minus 25 percent in raw words is 25 << 16.
    EXPECT_EQ(Compared(g_percentage, &fifty, &quarter), 25 << 16);
    EXPECT_EQ(Compared(g_percentage, &quarter, &fifty), -(25 << 16));
    // The lower 16 bits take part.
    EXPECT_EQ(Compared(g_percentage, &fiftyAndABit, &fifty), 1);
    // The raw values are unsigned: 40000% is above 1%.
    EXPECT_GT(Compared(g_percentage, &huge, &one), 0);
    EXPECT_LT(Compared(g_percentage, &one, &huge), 0);

    const decimal big(40000, 0), small(1, 0), smallPlus(1, 1), invalid(65535, 0);
    EXPECT_GT(Compared(g_decimal, &big, &small), 0);
    EXPECT_LT(Compared(g_decimal, &small, &big), 0);
    EXPECT_EQ(Compared(g_decimal, &smallPlus, &small), 1);
    // The invalid decimal still compares by its raw word, which places it above every valid one.
    EXPECT_GT(Compared(g_decimal, &invalid, &big), 0);
    EXPECT_EQ(Compared(g_decimal, &small, &small), 0);
}

TEST(ValueCompare, BitvecCountsFirst)
{
    const kiv::bitvec eight = MakeBits("11111111"), nine = MakeBits("000000000");
    // The counts decide first, so eight ones order before nine zeros.
    EXPECT_EQ(Compared(g_bitvec, &eight, &nine), -1);
    EXPECT_EQ(Compared(g_bitvec, &nine, &eight), 1);
    const kiv::bitvec a = MakeBits("0001"), b = MakeBits("0010");
    // With equal counts, "0001" (bit 3) orders after "0010" (bit 2).
    EXPECT_EQ(Compared(g_bitvec, &a, &b), 1);
    EXPECT_EQ(Compared(g_bitvec, &a, &a), 0);
}

// ---------------------------------------------------------------------------
// Text conversions through the slots

TEST(ValueTextSlots, AppendAndParse)
{
    const Percentage percentage(9u << 16);
    kiv::text<char16_t> text(u"at ");
    // The ToText slot appends, so the earlier "at " stays in front.
    g_percentage.ToText(text, &percentage, g_percentage);
    EXPECT_EQ(Str(text), u"at 9%");

    const decimal fixed(65535, 0);
    const circ wrapping(12);
    const software_id build = Version(3, 16, 0, 3306, false);
    EXPECT_EQ(Shown(g_decimal, &fixed), u"65535");
    EXPECT_EQ(Shown(g_circ, &wrapping), u"12");
    EXPECT_EQ(Shown(g_softwareId, &build), u"v3.16.0 (b 3306)");

    kiv::text<char16_t> circText(u" \t\r\n42 rest");
    circ parsed(1);
    g_circ.FromText(circText, &parsed, g_circ);
    EXPECT_EQ(parsed.value(), 42u);
    // The parse consumes the white space and the digits, and leaves the text after the number.
    EXPECT_EQ(Str(circText), u" rest");

    kiv::text<char16_t> percentText(u"75%");
    Percentage p;
    g_percentage.FromText(percentText, &p, g_percentage);
    EXPECT_EQ(p.m_value, 75u * 65536u);
    EXPECT_EQ(Str(percentText), u"%");

    kiv::text<char16_t> bitText(u"bitvec(4){10}");
    kiv::bitvec bits;
    g_bitvec.FromText(bitText, &bits, g_bitvec);
    // Only 2 of the 4 declared bits are given; the rest read as 0.
    EXPECT_EQ(Bits(bits), "1000");
}

// ---------------------------------------------------------------------------
// Construction, copies and destruction

// Raw storage for one object, filled with a pattern that a constructor must overwrite.
template <typename T>
struct storage {
    // The 0xA5 fill makes sure a slot that writes nothing leaves visibly non-zero bytes, which the
    // zero checks would catch.
    storage() { std::fill(std::begin(bytes), std::end(bytes), 0xA5); }
    void* get() { return bytes; }
    // Views the bytes as a T; valid only after a slot has constructed one there.
    T& object() { return *reinterpret_cast<T*>(bytes); }

    // The buffer is aligned for T so that the slots can construct a T in it.
    alignas(T) unsigned char bytes[sizeof(T)];
};

TEST(ValueObjects, DefaultsAreZero)
{
    storage<Percentage> p;
    g_percentage.PCtor(p.get(), g_percentage);
    EXPECT_EQ(p.object().m_value, 0u);
    storage<decimal> d;
    g_decimal.PCtor(d.get(), g_decimal);
    EXPECT_EQ(d.object().m_value, 0u);
    storage<software_id> s;
    g_softwareId.PCtor(s.get(), g_softwareId);
    EXPECT_TRUE(std::all_of(std::begin(s.bytes), std::end(s.bytes), [](unsigned char b) { return b == 0; }));
    storage<circ> c;
    g_circ.PCtor(c.get(), g_circ);
    EXPECT_EQ(c.object().value(), 0u);
    // A real circ: its virtual operation can be called.
    EXPECT_TRUE(c.object().IsWrapped(0, 0xFFFFFFFFu));
    storage<kiv::bitvec> b;
    g_bitvec.PCtor(b.get(), g_bitvec);
    EXPECT_EQ(b.object().size(), 0u);
    EXPECT_EQ(Shown(g_bitvec, b.get()), u"bitvec(0){}");
    // The bitvec's words are released through its Destruct slot because the storage itself is the
    // test's.
    g_bitvec.Destruct(b.get(), g_bitvec);

    auto* percentage = static_cast<Percentage*>(g_percentage.New(g_percentage));
    EXPECT_EQ(percentage->m_value, 0u);
    g_percentage.Delete(percentage, g_percentage);
    auto* fixed = static_cast<decimal*>(g_decimal.New(g_decimal));
    EXPECT_EQ(fixed->m_value, 0u);
    g_decimal.Delete(fixed, g_decimal);
    auto* id = static_cast<software_id*>(g_softwareId.New(g_softwareId));
    const auto* idBytes = reinterpret_cast<const unsigned char*>(id);
    EXPECT_TRUE(std::all_of(idBytes, idBytes + sizeof(software_id), [](unsigned char x) { return x == 0; }));
    g_softwareId.Delete(id, g_softwareId);
    auto* stamp = static_cast<circ*>(g_circ.New(g_circ));
    EXPECT_EQ(stamp->value(), 0u);
    // New gives a plain circ as its dynamic type.
    EXPECT_EQ(typeid(*stamp), typeid(circ));
    g_circ.Delete(stamp, g_circ);
    auto* bits = static_cast<kiv::bitvec*>(g_bitvec.New(g_bitvec));
    EXPECT_EQ(bits->size(), 0u);
    g_bitvec.Delete(bits, g_bitvec);

    // Each Delete slot must do nothing when given null.
    for (const xtti::type_reg* type : {&g_percentage, &g_decimal, &g_circ, &g_softwareId, &g_bitvec})
        type->Delete(nullptr, *type);
}

TEST(ValueObjects, CircCopiesArePlainCircsAndAssignKeepsTheTargetsType)
{
    const Os::TimeMs stamp(1234);
    // Cloning an Os::TimeMs yields a plain circ carrying its value.
    auto* clone = static_cast<circ*>(g_circ.Clone(&stamp, g_circ));
    EXPECT_EQ(typeid(*clone), typeid(circ));
    EXPECT_EQ(clone->value(), 1234u);
    g_circ.Delete(clone, g_circ);

    storage<circ> copy;
    g_circ.CopyConstruct(copy.get(), &stamp, g_circ);
    EXPECT_EQ(typeid(copy.object()), typeid(circ));
    EXPECT_EQ(copy.object().value(), 1234u);

    Os::TimeMs target(1);
    const circ source(99);
    g_circ.Assign(&target, &source, g_circ);
    // Assign copies the value only; the target stays an Os::TimeMs.
    EXPECT_EQ(typeid(static_cast<circ&>(target)), typeid(Os::TimeMs));
    EXPECT_EQ(target.value(), 99u);
}

TEST(ValueObjects, CopiesAreEqualAndIndependent)
{
    const Percentage percentage(0x12345678);
    const decimal fixed(7, 5000);
    const software_id build = Version(3, 16, 0, 3306, true);
    const kiv::bitvec bits = MakeBits("1010000000000000000000000000000000001");
    const circ wrapping(77);
    for (const auto& entry : {std::make_pair(&g_percentage, static_cast<const void*>(&percentage)),
                              std::make_pair(&g_decimal, static_cast<const void*>(&fixed)),
                              std::make_pair(&g_softwareId, static_cast<const void*>(&build)),
                              std::make_pair(&g_bitvec, static_cast<const void*>(&bits)),
                              std::make_pair(&g_circ, static_cast<const void*>(&wrapping))}) {
        const xtti::type_reg& type = *entry.first;
        SCOPED_TRACE(type.m_name);
        void* clone = type.Clone(entry.second, type);
        // The clone must compare equal to its source.
        EXPECT_EQ(type.Compare(clone, entry.second, type), 0);

        void* assigned = type.New(type);
        type.Assign(assigned, entry.second, type);
        EXPECT_EQ(type.Compare(assigned, entry.second, type), 0);
        // Assigning an object to itself leaves it as it was.
        type.Assign(assigned, assigned, type);
        EXPECT_EQ(type.Compare(assigned, entry.second, type), 0);

        // Raw, 16-byte-aligned stack storage for CopyConstruct; the assertion stops the case if
        // the type's size exceeds it.
        alignas(16) unsigned char raw[64];
        ASSERT_LE(type.m_size, sizeof raw);
        type.CopyConstruct(raw, entry.second, type);
        EXPECT_EQ(type.Compare(raw, entry.second, type), 0);

        // Each object is released by the slot that matches how it was made: Destruct for the
        // in-place copy, Delete for the heap ones.
        type.Destruct(raw, type);
        type.Delete(assigned, type);
        type.Delete(clone, type);
    }
}

TEST(ValueObjects, BitvecCopiesOwnTheirWords)
{
    const kiv::bitvec bits = MakeBits("110");
    auto* clone = static_cast<kiv::bitvec*>(g_bitvec.Clone(&bits, g_bitvec));
    // The clone has its own word block, so setting a bit in it leaves the source unchanged.
    EXPECT_NE(clone->bits(), bits.bits());
    clone->set(2, true);
    EXPECT_EQ(Bits(bits), "110");

    kiv::bitvec target = MakeBits("1111111111");
    const uint32_t* before = target.bits();
    g_bitvec.Assign(&target, &target, g_bitvec);
    // Self-assignment keeps the same word block and the same bits.
    EXPECT_EQ(target.bits(), before);
    EXPECT_EQ(Bits(target), "1111111111");
    g_bitvec.Assign(&target, clone, g_bitvec);
    // Assigning from the three-bit clone replaces ten bits with "111", including the bit set on
    // the clone.
    EXPECT_EQ(Bits(target), "111");
    g_bitvec.Delete(clone, g_bitvec);
}

TEST(ValueObjects, BitvecDestructFreesTheWordsAndZeroesTheVector)
{
    storage<kiv::bitvec> b;
    const kiv::bitvec bits = MakeBits("101");
    g_bitvec.CopyConstruct(b.get(), &bits, g_bitvec);
    g_bitvec.Destruct(b.get(), g_bitvec);
    // The word vector's end, begin and capacity; what pads them is not a field.
    const size_t fields = 2 * sizeof(uint32_t*) + sizeof(uint32_t);
    EXPECT_TRUE(std::all_of(b.bytes, b.bytes + fields, [](unsigned char x) { return x == 0; }));
}

} // namespace
