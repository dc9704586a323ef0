// The number types' operations, registered here under their own codes and
// names the way the production table registers them, and reached through
// the registry.

#include "xtti/scalar_ops.h"

#include "kivlib/text.h"
#include "xtti/binary_archive.h"
#include "xtti/binary_test_support.h"
#include "xtti/generic.h"
#include "xtti/scalar_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using xtti::test_support::NumberType;
using xtti::test_support::Str;
using Bytes = std::vector<uint8_t>;

// Type codes the number types are registered under; they reappear as the type attribute of every
// text element below, e.g. int as type="21" and double as type="1650".
constexpr uint32_t kChar = 14, kSignedChar = 16, kUnsignedChar = 17, kBool = 18, kShort = 19, kUnsignedShort = 20,
                   kInt = 21, kUnsignedInt = 22, kLong = 23, kUnsignedLong = 24, kFloat = 25, kDouble = 1650;

// The byte-wide types, the 16-bit types and the two floating types are registered with only a code
// and a name; the 32-bit integer types below name their save, load and compare functions
// explicitly.
xtti::type_reg g_char = NumberType<char>(kChar, "char");
xtti::type_reg g_signedChar = NumberType<signed char>(kSignedChar, "signed char");
xtti::type_reg g_unsignedChar = NumberType<unsigned char>(kUnsignedChar, "unsigned char");
xtti::type_reg g_bool = NumberType<bool>(kBool, "bool");
xtti::type_reg g_short = NumberType<int16_t>(kShort, "short");
xtti::type_reg g_unsignedShort = NumberType<uint16_t>(kUnsignedShort, "unsigned short");
// int and long share the 32-bit save, load and signed compare; the unsigned types use
// CompareUnsigned, so 0x80000000 orders above 0x7FFFFFFF in kCompares.
xtti::type_reg g_int = NumberType<int32_t>(kInt, "int", xtti::save_int32, xtti::load_int32, xtti::CompareInt);
xtti::type_reg g_unsignedInt =
    NumberType<uint32_t>(kUnsignedInt, "unsigned int", xtti::save_int32, xtti::load_int32, xtti::CompareUnsigned);
// long is registered as int32_t whatever the platform's long is, so its payload is four bytes.
xtti::type_reg g_long = NumberType<int32_t>(kLong, "long", xtti::save_int32, xtti::load_int32, xtti::CompareInt);
// unsigned long saves through save_ulong32 but loads through the same load_int32 as int; kPayloads
// expects the same four big-endian bytes for it either way.
xtti::type_reg g_unsignedLong =
    NumberType<uint32_t>(kUnsignedLong, "unsigned long", xtti::save_ulong32, xtti::load_int32, xtti::CompareUnsigned);
xtti::type_reg g_float = NumberType<float>(kFloat, "float");
xtti::type_reg g_double = NumberType<double>(kDouble, "double");

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::initialised_registry);

// An object of any of the number types, as its bytes in memory.
struct Value {
    // Copies the object's bytes into the 8-byte block and records its size; T must fit in 8 bytes,
    // which holds for each number type here, double being the largest.
    template <typename T>
    static Value Of(T v)
    {
        Value value;
        // memcpy keeps the exact bit pattern, so Raw() comparisons tell -0.0 from 0.0 and see a
        // NaN as its bits.
        std::memcpy(value.bytes, &v, sizeof v);
        value.size = sizeof v;
        return value;
    }
    // Reads the first sizeof(T) bytes back as a T, for checks that want the loaded value rather
    // than its raw bytes.
    template <typename T>
    T As() const
    {
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    // Only the first size bytes, so the unused tail of the block never enters an equality check.
    Bytes Raw() const { return Bytes(bytes, bytes + size); }

    // Aligned to 8 so the block can be handed to the operations as a double; zeroed so an unused
    // tail is predictable.
    alignas(8) uint8_t bytes[8] = {};
    // A size of 0 marks an unset Value; ElementCase uses that to mean the element loads back as
    // the object itself.
    size_t size = 0;
};

// A block filled with a pattern no load leaves behind by chance.
Value Garbage(size_t size)
{
    Value value;
    // 0xA5 fills every byte, so a load that writes nothing, or too few bytes, shows up in Raw()
    // instead of passing by chance.
    std::memset(value.bytes, 0xA5, sizeof value.bytes);
    // Only decides how many bytes Raw compares; the filler covers all eight.
    value.size = size;
    return value;
}

// ---- Binary payloads ---------------------------------------------------------------

struct PayloadCase {
    // Label shown through SCOPED_TRACE when a check in the loop fails.
    const char* what;
    uint32_t code;
    Value object;
    // The exact bytes SaveBinary must produce and LoadBinary is fed.
    Bytes payload;
};

// Multi-byte values are expected most significant byte first: int 0x01020304 saves as 01 02 03 04
// and float 1.0 as its IEEE bits 3F 80 00 00, so these payloads hold whatever the host byte order.
const PayloadCase kPayloads[] = {
    {"bool true", kBool, Value::Of(true), {0x01}},
    {"bool false", kBool, Value::Of(false), {0x00}},
    {"char A", kChar, Value::Of('A'), {0x41}},
    {"signed char -1", kSignedChar, Value::Of<signed char>(-1), {0xFF}},
    {"unsigned char 200", kUnsignedChar, Value::Of<unsigned char>(200), {0xC8}},
    {"short -2", kShort, Value::Of<int16_t>(-2), {0xFF, 0xFE}},
    {"short 0x1234", kShort, Value::Of<int16_t>(0x1234), {0x12, 0x34}},
    {"unsigned short 65534", kUnsignedShort, Value::Of<uint16_t>(65534), {0xFF, 0xFE}},
    {"int -1", kInt, Value::Of<int32_t>(-1), {0xFF, 0xFF, 0xFF, 0xFF}},
    {"int 0x01020304", kInt, Value::Of<int32_t>(0x01020304), {0x01, 0x02, 0x03, 0x04}},
    {"unsigned int 0xFFFFFFFE", kUnsignedInt, Value::Of<uint32_t>(0xFFFFFFFEu), {0xFF, 0xFF, 0xFF, 0xFE}},
    {"long -2", kLong, Value::Of<int32_t>(-2), {0xFF, 0xFF, 0xFF, 0xFE}},
    {"unsigned long 0x80000001", kUnsignedLong, Value::Of<uint32_t>(0x80000001u), {0x80, 0x00, 0x00, 0x01}},
    {"float 1.0", kFloat, Value::Of(1.0f), {0x3F, 0x80, 0x00, 0x00}},
    {"float -2.5", kFloat, Value::Of(-2.5f), {0xC0, 0x20, 0x00, 0x00}},
    {"double 1.0", kDouble, Value::Of(1.0), {0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"double -0.1", kDouble, Value::Of(-0.1), {0xBF, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}},
};

TEST(NumberBinary, PayloadsAreBigEndianAndLoadBack)
{
    for (const PayloadCase& c : kPayloads) {
        SCOPED_TRACE(c.what);
        const xtti::type_reg& type = xtti::Lookup(c.code);
        // The registered size must equal the sample's, or Raw() would compare a different number
        // of bytes than the operation writes.
        ASSERT_EQ(type.m_size, c.object.size);
        // The payload must be identical with and without the tagged flag, which is passed to both
        // the writer and the reader.
        for (bool tagged : {false, true}) {
            memory_ostream out(tagged);
            // Each operation takes the object as raw bytes plus its own type_reg.
            type.SaveBinary(out, c.object.bytes, type);
            EXPECT_EQ(out.m_bytes, c.payload);

            memory_istream in(c.payload, tagged);
            // Loading into filler rather than a zeroed block proves that every byte is written.
            Value loaded = Garbage(c.object.size);
            type.LoadBinary(in, loaded.bytes, type);
            EXPECT_TRUE(in.good());
            // The load must consume exactly the payload, no fewer bytes and none past it.
            EXPECT_TRUE(in.at_end());
            EXPECT_EQ(loaded.Raw(), c.object.Raw());
        }
    }
}

TEST(NumberBinary, AnyNonZeroByteLoadsAsTrue)
{
    // Every non-zero byte, 0xFF included, must be stored as the byte 1, not as read.
    for (uint8_t stored : {0x01, 0x02, 0x80, 0xFF}) {
        memory_istream in({stored}, false);
        Value loaded = Garbage(1);
        g_bool.LoadBinary(in, loaded.bytes, g_bool);
        // int(stored) prints the byte as a number in the failure message.
        EXPECT_EQ(loaded.bytes[0], 1) << int(stored);
    }
    // Zero stays zero; it is again loaded into filler, so a skipped write would show.
    memory_istream in({0x00}, false);
    Value loaded = Garbage(1);
    g_bool.LoadBinary(in, loaded.bytes, g_bool);
    EXPECT_EQ(loaded.bytes[0], 0);
}

// A stream that runs dry reports it; the value is then 0, never what the
// block held before (a New block is not initialised).
TEST(NumberBinary, ShortDataFailsTheStreamAndLoadsZero)
{
    // Covers each payload width: one byte (bool, char), two, four and eight.
    const uint32_t codes[] = {kBool, kChar, kShort, kUnsignedShort, kInt, kUnsignedLong, kFloat, kDouble};
    for (uint32_t code : codes) {
        const xtti::type_reg& type = xtti::Lookup(code);
        SCOPED_TRACE(type.m_name);
        // One byte fewer than the type needs, all 0x7F; double gets 7 bytes, while bool and char
        // get none at all.
        memory_istream in(Bytes(type.m_size - 1u, 0x7F), false);
        Value loaded = Garbage(type.m_size);
        type.LoadBinary(in, loaded.bytes, type);
        EXPECT_FALSE(in.good());
        // Every byte must be 0: neither the 0xA5 filler nor a partial mix with the 0x7F bytes may
        // remain.
        EXPECT_EQ(loaded.Raw(), Bytes(type.m_size, 0));
    }
}

// ---- Text archive elements ------------------------------------------------------------

class NumberElementTest : public xtti::test_support::element_test {};

// One text-archive element: the exact text saving must write and, when loading does not return the
// object, the value it does return.
struct ElementCase {
    const char* what;
    uint32_t code;
    Value object;
    // The whole element with its trailing line feed; the tag is the type name with blanks as
    // underscores, e.g. signed_char.
    std::u16string element;
    // What the element loads back as, when that is not the object itself.
    Value loaded;
};

// Characters are written as one UTF-16 unit widened with their sign, so signed char -1 becomes
// FFFF and -128 becomes FF80; reading a unit above 127 gives the byte 0xFF, which is why -128 and
// unsigned char 200 both come back as 0xFF. A blank char comes back as 0 because loading skips
// white space. Floating values are written with six decimals, so 1e-7 is written as 0.000000 and
// reads back as 0.
const ElementCase kElements[] = {
    {"int -5", kInt, Value::Of<int32_t>(-5), u"<int type=\"21\">-5</int>\n", {}},
    {"bool true", kBool, Value::Of(true), u"<bool type=\"18\">true</bool>\n", {}},
    {"bool false", kBool, Value::Of(false), u"<bool type=\"18\">false</bool>\n", {}},
    {"char A", kChar, Value::Of('A'), u"<char type=\"14\">A</char>\n", {}},
    {"char <, escaped", kChar, Value::Of('<'), u"<char type=\"14\">&lt;</char>\n", {}},
    {"char NUL, no content", kChar, Value::Of('\0'), u"<char type=\"14\"></char>\n", {}},
    {"char blank, back as 0", kChar, Value::Of(' '), u"<char type=\"14\"> </char>\n", Value::Of('\0')},
    {"signed char -1 as unit FFFF, back as 255", kSignedChar, Value::Of<signed char>(-1),
     u"<signed_char type=\"16\">\uFFFF</signed_char>\n", {}},
    {"signed char 0x80 as unit FF80, back as 255", kSignedChar, Value::Of<signed char>(-128),
     u"<signed_char type=\"16\">\uFF80</signed_char>\n", Value::Of<signed char>(-1)},
    {"unsigned char 200 as unit 00C8, back as 255", kUnsignedChar, Value::Of<unsigned char>(200),
     u"<unsigned_char type=\"17\">\u00C8</unsigned_char>\n", Value::Of<unsigned char>(255)},
    {"short -2", kShort, Value::Of<int16_t>(-2), u"<short type=\"19\">-2</short>\n", {}},
    {"unsigned short 65535", kUnsignedShort, Value::Of<uint16_t>(65535),
     u"<unsigned_short type=\"20\">65535</unsigned_short>\n", {}},
    {"unsigned int 4294967295", kUnsignedInt, Value::Of<uint32_t>(4294967295u),
     u"<unsigned_int type=\"22\">4294967295</unsigned_int>\n", {}},
    {"long -2147483648", kLong, Value::Of<int32_t>(std::numeric_limits<int32_t>::min()),
     u"<long type=\"23\">-2147483648</long>\n", {}},
    {"unsigned long 7", kUnsignedLong, Value::Of<uint32_t>(7), u"<unsigned_long type=\"24\">7</unsigned_long>\n",
     {}},
    {"float 1.5", kFloat, Value::Of(1.5f), u"<float type=\"25\">1.500000</float>\n", {}},
    {"double -0.125", kDouble, Value::Of(-0.125), u"<double type=\"1650\">-0.125000</double>\n", {}},
    {"double 1e-7, six digits only", kDouble, Value::Of(1e-7), u"<double type=\"1650\">0.000000</double>\n",
     Value::Of(0.0)},
};

TEST_F(NumberElementTest, ElementsAreWrittenAndLoadBack)
{
    for (const ElementCase& c : kElements) {
        SCOPED_TRACE(c.what);
        const xtti::type_reg& type = xtti::Lookup(c.code);
        // The saved text is compared whole: tag, type attribute, content and line feed.
        EXPECT_EQ(m_files.save(type, c.object.bytes), c.element);

        Value loaded = Garbage(type.m_size);
        // load returns 0 when the stream stays good; a non-zero result is a failed stream, as in
        // AMissingEndTagFailsTheStream.
        EXPECT_EQ(m_files.load(type, c.element, loaded.bytes), 0u);
        // A zero size in loaded means the case has no separate expectation, so the object itself
        // must come back.
        const Value& expected = c.loaded.size != 0 ? c.loaded : c.object;
        EXPECT_EQ(loaded.Raw(), expected.Raw());
    }
}

// Elements written by hand, to pin down how content is parsed rather than how it is written.
struct ContentCase {
    const char* what;
    uint32_t code;
    std::u16string element;
    Value loaded;
};

// Out-of-range integers keep their low 16 bits: 40000 is 0x9C40, read as int16 40000 - 65536 =
// -25536, and 65537 is 0x10001, leaving 1. A bool is true only when its content, after blanks,
// begins with lowercase true, so "True" is false and " truest" is true.
const ContentCase kContents[] = {
    {"leading blanks and line feeds skipped", kInt, u"<int type=\"21\">\n   42  \n</int>", Value::Of<int32_t>(42)},
    {"no number gives 0", kInt, u"<int type=\"21\">x1</int>", Value::Of<int32_t>(0)},
    {"short keeps the low 16 bits", kShort, u"<short type=\"19\">40000</short>", Value::Of<int16_t>(-25536)},
    {"unsigned short keeps the low 16 bits", kUnsignedShort, u"<unsigned_short type=\"20\">65537</unsigned_short>",
     Value::Of<uint16_t>(1)},
    {"bool: only a leading true", kBool, u"<bool type=\"18\">True</bool>", Value::Of(false)},
    {"bool: a word that begins with true", kBool, u"<bool type=\"18\"> truest</bool>", Value::Of(true)},
    {"char: the first unit after blanks", kChar, u"<char type=\"14\">\t xy</char>", Value::Of('x')},
    {"char: an entity is one character", kChar, u"<char type=\"14\">&amp;</char>", Value::Of('&')},
    {"double in exponent form", kDouble, u"<double type=\"1650\">2.5e2</double>", Value::Of(250.0)},
    {"float rounds to float", kFloat, u"<float type=\"25\">0.1</float>", Value::Of(0.1f)},
};

TEST_F(NumberElementTest, ContentIsParsedWithTheTextReaders)
{
    for (const ContentCase& c : kContents) {
        SCOPED_TRACE(c.what);
        const xtti::type_reg& type = xtti::Lookup(c.code);
        Value loaded = Garbage(type.m_size);
        // Every content here loads without failing the stream, even x1, which yields 0.
        EXPECT_EQ(m_files.load(type, c.element, loaded.bytes), 0u);
        EXPECT_EQ(loaded.Raw(), c.loaded.Raw());
    }
}

TEST_F(NumberElementTest, AWrongTypeCodeIsTheReadersMismatch)
{
    // Four bytes, the size of int.
    Value loaded = Garbage(4);
    // type="22" is unsigned int's code while g_int has 21, so the reader throws kiv::tag_mismatch
    // instead of loading.
    EXPECT_THROW(m_files.load(g_int, u"<int type=\"22\">5</int>", loaded.bytes), kiv::tag_mismatch);
}

TEST_F(NumberElementTest, AMissingEndTagFailsTheStream)
{
    Value loaded = Garbage(4);
    // The end tag </long> does not match <int>, so load reports a failed stream.
    EXPECT_NE(m_files.load(g_int, u"<int type=\"21\">5</long>", loaded.bytes), 0u);
    // The number is stored before the end tag is checked, so the block holds 5, not the filler.
    EXPECT_EQ(loaded.As<int32_t>(), 5);
}

// ---- Display forms ---------------------------------------------------------------------

std::u16string ToText(uint32_t code, const Value& object, const char16_t* before = u"")
{
    const xtti::type_reg& type = xtti::Lookup(code);
    // Starts from before, so the checks can tell that ToText appends rather than replaces.
    kiv::text<char16_t> text(before);
    type.ToText(text, object.bytes, type);
    return Str(text);
}

TEST(NumberToText, AppendsTheContentForm)
{
    EXPECT_EQ(ToText(kDouble, Value::Of(2.5), u"v="), u"v=2.500000");
    EXPECT_EQ(ToText(kFloat, Value::Of(-0.5f)), u"-0.500000");
    EXPECT_EQ(ToText(kInt, Value::Of<int32_t>(-5), u"n "), u"n -5");
    EXPECT_EQ(ToText(kUnsignedInt, Value::Of<uint32_t>(4294967295u)), u"4294967295");
    EXPECT_EQ(ToText(kShort, Value::Of<int16_t>(-32768)), u"-32768");
    EXPECT_EQ(ToText(kUnsignedShort, Value::Of<uint16_t>(65535)), u"65535");
    EXPECT_EQ(ToText(kChar, Value::Of('A'), u"x"), u"xA");
    // A NUL char appends nothing at all.
    EXPECT_EQ(ToText(kChar, Value::Of('\0'), u"x"), u"x");
    // signed char -1 appends the sign-widened unit FFFF, while unsigned char 200 appends 00C8.
    EXPECT_EQ(ToText(kSignedChar, Value::Of<signed char>(-1)), u"\uFFFF");
    EXPECT_EQ(ToText(kUnsignedChar, Value::Of<unsigned char>(200)), u"\u00C8");
}

TEST(NumberToText, BoolKeepsABlankFromWhatComesBefore)
{
    // After a non-blank unit, bool inserts a blank first; after nothing, a blank or a line feed it
    // does not.
    EXPECT_EQ(ToText(kBool, Value::Of(true), u"x"), u"x true");
    EXPECT_EQ(ToText(kBool, Value::Of(true)), u"true");
    EXPECT_EQ(ToText(kBool, Value::Of(false), u"x "), u"x false");
    EXPECT_EQ(ToText(kBool, Value::Of(false), u"x\n"), u"x\nfalse");
}

// printf's fixed form in the C locale, which the test program keeps.
std::u16string Fixed(double value)
{
    // 512 bytes hold %f of the largest double: 309 integer digits, a sign, a point and six
    // decimals.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    // Widens each char to one UTF-16 unit; the C locale's %f output is plain ASCII digits, sign
    // and point.
    return std::u16string(buffer, buffer + std::strlen(buffer));
}

TEST(NumberToText, LongFixedFormsAreCutTo63Units)
{
    for (double value : {1e300, -1e300, std::numeric_limits<double>::max()}) {
        const std::u16string full = Fixed(value);
        // Guards that each sample really is longer than the cut, so the check below exercises the
        // truncation.
        ASSERT_GT(full.size(), 63u);
        // E.g. 1e300 prints 301 integer digits plus ".000000", 308 units, of which only the first
        // 63 are kept.
        EXPECT_EQ(ToText(kDouble, Value::Of(value)), full.substr(0, 63));
    }
    // Forms of exactly 63 units stay whole.
    EXPECT_EQ(Fixed(1e55).size(), 63u);
    // 1e55 has 56 integer digits; with the point and six decimals that is exactly 63 units, and
    // -1e54 reaches 63 through its sign, so both stay whole.
    EXPECT_EQ(ToText(kDouble, Value::Of(1e55)), Fixed(1e55));
    EXPECT_EQ(ToText(kDouble, Value::Of(-1e54)), Fixed(-1e54));
    // The largest float prints 39 integer digits plus seven units, 46 in all, below the cut.
    EXPECT_EQ(ToText(kFloat, Value::Of(std::numeric_limits<float>::max())),
              Fixed(std::numeric_limits<float>::max()));
}

TEST(NumberToText, TheCutFormIsWhatTheElementHolds)
{
    // ok() must hold before save is used.
    xtti::test_support::element_files files;
    ASSERT_TRUE(files.ok());
    const std::u16string written = files.save(g_double, Value::Of(1e300).bytes);
    // The element holds the same 63-unit cut form, so it never contains the full digits of 1e300.
    EXPECT_EQ(written, u"<double type=\"1650\">" + Fixed(1e300).substr(0, 63) + u"</double>\n");
}

TEST(NumberToText, SpecialValuesAsPrintfWritesThem)
{
    // Infinity comes out with whatever spelling the C library's %f gives HUGE_VAL.
    EXPECT_EQ(ToText(kDouble, Value::Of(std::numeric_limits<double>::infinity())), Fixed(HUGE_VAL));
    // The sign of negative zero is kept.
    EXPECT_EQ(ToText(kDouble, Value::Of(-0.0)), u"-0.000000");
    // 0.0000005 lies at the six-decimal rounding boundary, so ToText must round exactly as printf
    // does.
    EXPECT_EQ(ToText(kDouble, Value::Of(0.0000005)), Fixed(0.0000005));
}

// ---- Parsing -------------------------------------------------------------------------------

struct ParseCase {
    const char* what;
    uint32_t code;
    std::u16string text;
    Value parsed;
    // What remains from the read position after the parse.
    std::u16string rest;
};

// int saturates at its maximum (99999999999 gives 2147483647), while the 16-bit types keep the low
// bits of their number. A char takes the first unit after blanks, and a unit above 127 becomes
// 0xFF. A bool consumes its whole word and is true when that word begins with lowercase true. When
// no number is found, the value is 0 and nothing is consumed.
const ParseCase kParses[] = {
    {"char after blanks", kChar, u" \t\r\nA rest", Value::Of('A'), u" rest"},
    {"char from nothing", kChar, u"", Value::Of('\0'), u""},
    {"char from blanks only", kChar, u"  \n", Value::Of('\0'), u""},
    {"char above 127", kChar, u"\u00E9x", Value::Of('\xFF'), u"x"},
    {"signed char above 127", kSignedChar, u"\u20AC", Value::Of<signed char>(-1), u""},
    {"unsigned char above 127", kUnsignedChar, u"\u00C8", Value::Of<unsigned char>(255), u""},
    {"int", kInt, u"  42abc", Value::Of<int32_t>(42), u"abc"},
    {"int without a number", kInt, u"abc", Value::Of<int32_t>(0), u"abc"},
    {"int saturates", kInt, u"99999999999", Value::Of<int32_t>(2147483647), u""},
    {"long negative", kLong, u"-17,", Value::Of<int32_t>(-17), u","},
    {"unsigned int", kUnsignedInt, u"4294967295 ", Value::Of<uint32_t>(4294967295u), u" "},
    {"unsigned long", kUnsignedLong, u"+12", Value::Of<uint32_t>(12), u""},
    {"short low 16 bits", kShort, u"40000", Value::Of<int16_t>(-25536), u""},
    {"unsigned short low 16 bits", kUnsignedShort, u"65537", Value::Of<uint16_t>(1), u""},
    {"bool", kBool, u"truex y", Value::Of(true), u" y"},
    {"bool is case-sensitive", kBool, u"True", Value::Of(false), u""},
    {"double", kDouble, u" 2.5e1z", Value::Of(25.0), u"z"},
    {"float", kFloat, u"0.1", Value::Of(0.1f), u""},
};

TEST(NumberFromText, ParsesFromTheReadPosition)
{
    for (const ParseCase& c : kParses) {
        SCOPED_TRACE(c.what);
        const xtti::type_reg& type = xtti::Lookup(c.code);
        // Built from pointer and count; FromText advances the read position, and Str then shows
        // what is left.
        kiv::text<char16_t> text(c.text.c_str(), static_cast<uint32_t>(c.text.size()));
        Value parsed = Garbage(type.m_size);
        type.FromText(text, parsed.bytes, type);
        EXPECT_EQ(parsed.Raw(), c.parsed.Raw());
        EXPECT_EQ(Str(text), c.rest);
    }
}

// ---- Comparison ----------------------------------------------------------------------------

struct CompareCase {
    const char* what;
    uint32_t code;
    Value left;
    Value right;
    // The exact value, not just its sign: narrow and signed types return a difference.
    int32_t expected;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Narrow types and signed int return left minus right, e.g. signed char -128 - 127 = -255, char
// 0xFF (-1) - 1 = -2, which shows char is signed here, and int -1 - 1 = -2. The unsigned 32-bit
// and floating cases expect just -1, 0 or 1. Any comparison with NaN gives 0, and 1e-300 against 0
// gives 1 because doubles keep their own precision.
const CompareCase kCompares[] = {
    {"bool", kBool, Value::Of(true), Value::Of(false), 1},
    {"bool equal", kBool, Value::Of(true), Value::Of(true), 0},
    {"char is signed", kChar, Value::Of('\xFF'), Value::Of('\x01'), -2},
    {"signed char", kSignedChar, Value::Of<signed char>(-128), Value::Of<signed char>(127), -255},
    {"unsigned char", kUnsignedChar, Value::Of<unsigned char>(255), Value::Of<unsigned char>(1), 254},
    {"short is signed", kShort, Value::Of<int16_t>(-1), Value::Of<int16_t>(1), -2},
    {"unsigned short", kUnsignedShort, Value::Of<uint16_t>(65535), Value::Of<uint16_t>(1), 65534},
    {"int", kInt, Value::Of<int32_t>(-1), Value::Of<int32_t>(1), -2},
    {"int equal", kInt, Value::Of<int32_t>(7), Value::Of<int32_t>(7), 0},
    {"unsigned int past 2^31", kUnsignedInt, Value::Of<uint32_t>(0x80000000u), Value::Of<uint32_t>(0x7FFFFFFFu), 1},
    {"unsigned int largest", kUnsignedInt, Value::Of<uint32_t>(0), Value::Of<uint32_t>(0xFFFFFFFFu), -1},
    {"unsigned long past 2^31", kUnsignedLong, Value::Of<uint32_t>(0xFFFFFFFFu), Value::Of<uint32_t>(1), 1},
    {"float smaller", kFloat, Value::Of(1.0f), Value::Of(2.0f), -1},
    {"float larger", kFloat, Value::Of(2.0f), Value::Of(1.0f), 1},
    {"float equal", kFloat, Value::Of(0.0f), Value::Of(-0.0f), 0},
    {"float against NaN", kFloat, Value::Of(1.0f), Value::Of(kNaN), 0},
    {"NaN against float", kFloat, Value::Of(kNaN), Value::Of(1.0f), 0},
    {"float differs by one step", kFloat, Value::Of(1.0f), Value::Of(std::nextafter(1.0f, 2.0f)), -1},
    {"double", kDouble, Value::Of(-1e300), Value::Of(1e300), -1},
    {"double beyond float's range", kDouble, Value::Of(1e-300), Value::Of(0.0), 1},
    {"double against NaN", kDouble, Value::Of(1.0), Value::Of(std::nan("")), 0},
    {"double infinities", kDouble, Value::Of(HUGE_VAL), Value::Of(HUGE_VAL), 0},
};

TEST(NumberCompare, OrdersByValue)
{
    for (const CompareCase& c : kCompares) {
        SCOPED_TRACE(c.what);
        const xtti::type_reg& type = xtti::Lookup(c.code);
        EXPECT_EQ(type.Compare(c.left.bytes, c.right.bytes, type), c.expected);
    }
}

} // namespace
