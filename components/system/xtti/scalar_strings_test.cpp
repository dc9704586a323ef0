// The string types' operations, registered here under their own codes and
// names the way the production table registers them, and reached through
// the registry.

#include "xtti/scalar_strings.h"

#include "kivlib/text.h"
#include "xtti/binary_test_support.h"
#include "xtti/scalar_test_support.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using xtti::test_support::Str;
using Bytes = std::vector<uint8_t>;

// Fills each operation slot of type_reg from Ops, leaving the slots given as nullptr or 0 empty.
template <typename Ops>
xtti::type_reg StringType(uint32_t code, const char* name, uint16_t size)
{
    return xtti::type_reg(code, name, size, 0, nullptr, nullptr, Ops::SaveBinary, Ops::LoadBinary, Ops::SaveText,
                          Ops::LoadText, Ops::PCtor, Ops::Destruct, Ops::New, Ops::Delete, Ops::Clone, Ops::Assign,
                          Ops::CopyConstruct, Ops::Compare, Ops::ToText, Ops::FromText, nullptr, 0);
}

// These codes reappear as the type attribute in the element texts below.
constexpr uint32_t kCString = 30, kWString = 42, kQString = 1645;

using cstring_ops = xtti::string_ops<kiv::cstring>;
using wstring_ops = xtti::string_ops<kiv::wstring>;

// The real sizeof, matching the storage the object tests construct into.
xtti::type_reg g_cstring = StringType<cstring_ops>(kCString, "kiv::cstring", sizeof(kiv::cstring));
xtti::type_reg g_wstring = StringType<wstring_ops>(kWString, "kiv::wstring", sizeof(kiv::wstring));
xtti::type_reg g_qstring = StringType<xtti::qstring_ops>(kQString, "QString", sizeof(QString));

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::initialised_registry);

// The exact units, NULs and mark-like units included, so expectations can be written as u""
// literals.
std::u16string Units(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// From pointer and count, so embedded NULs and FEFF units stay in the QString.
QString Q(const std::u16string& units)
{
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<int>(units.size()));
}

// From pointer and count, so an empty string gives an empty text.
kiv::text<char16_t> Text(const std::u16string& units)
{
    return kiv::text<char16_t>(units.c_str(), static_cast<uint32_t>(units.size()));
}

// The length is given explicitly; a plain literal would stop at the NUL.
const std::string kWithNul("a\0b", 3);
const std::u16string kWideWithNul(u"a\0b", 3);

// ---- Binary payloads ---------------------------------------------------------------

template <typename String>
Bytes Saved(const xtti::type_reg& type, const String& s)
{
    memory_ostream out(true);
    type.SaveBinary(out, &s, type);
    return out.m_bytes;
}

template <typename String>
String Loaded(const xtti::type_reg& type, const Bytes& bytes, String into = String(), bool* good = nullptr)
{
    memory_istream in(bytes, true);
    type.LoadBinary(in, &into, type);
    // When the caller asks for good, the stream state is handed back instead of checked, so
    // failing loads can be tested; otherwise the load must succeed and consume everything.
    if (good != nullptr)
        *good = in.good();
    else
        EXPECT_TRUE(in.good() && in.at_end());
    return into;
}

TEST(StringBinary, ByteStringIsItsLengthThenItsBytes)
{
    const Bytes payload = {
        0x00, 0x00, 0x00, 0x03, // length
        0x61, 0x00, 0x62,       // a, NUL, b: a NUL is an ordinary byte here
    };
    // The NUL is saved as an ordinary byte and counted in the length of 3.
    EXPECT_EQ(Saved(g_cstring, kiv::cstring(kWithNul)), payload);
    // Loading over "old" checks that old content is replaced, not appended to.
    EXPECT_EQ(Loaded<kiv::cstring>(g_cstring, payload, kiv::cstring("old")), kWithNul);

    // Bytes above 0x7F pass through unchanged in both directions.
    const Bytes high = {0x00, 0x00, 0x00, 0x02, 0x80, 0xFF};
    EXPECT_EQ(Saved(g_cstring, kiv::cstring("\x80\xFF")), high);
    EXPECT_EQ(Loaded<kiv::cstring>(g_cstring, high), "\x80\xFF");
}

TEST(StringBinary, WideStringIsItsCountThenBigEndianUnits)
{
    const Bytes payload = {
        0x00, 0x00, 0x00, 0x03, // count
        0x00, 0x41,             // A
        0x00, 0x00,             // NUL, kept
        0x20, 0xAC,             // euro sign
    };
    // Each unit takes two bytes, most significant first: U+20AC saves as 20 AC.
    const std::u16string units(u"A\0\u20AC", 3);
    EXPECT_EQ(Saved(g_wstring, kiv::wstring(units)), payload);
    EXPECT_EQ(Loaded<kiv::wstring>(g_wstring, payload, kiv::wstring(u"old")), units);
}

TEST(StringBinary, EmptyStringsAreALengthOfZero)
{
    const Bytes zero = {0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Saved(g_cstring, kiv::cstring()), zero);
    EXPECT_EQ(Saved(g_wstring, kiv::wstring()), zero);
    // A default QString saves as the same four zero bytes as the standard strings.
    EXPECT_EQ(Saved(g_qstring, QString()), zero);
    EXPECT_EQ(Loaded<kiv::cstring>(g_cstring, zero, kiv::cstring("old")), "");
    EXPECT_EQ(Loaded<kiv::wstring>(g_wstring, zero, kiv::wstring(u"old")), u"");
    EXPECT_TRUE(Loaded<QString>(g_qstring, zero, QString("old")).isEmpty());
}

TEST(StringBinary, AStreamWithoutALengthLeavesTheStringEmpty)
{
    bool good = true;
    // Two bytes cannot form the 4-byte length; the string becomes empty instead of keeping "old",
    // and the stream reports failure.
    EXPECT_EQ(Loaded<kiv::cstring>(g_cstring, {0x00, 0x00}, kiv::cstring("old"), &good), "");
    EXPECT_FALSE(good);
    EXPECT_EQ(Loaded<kiv::wstring>(g_wstring, {}, kiv::wstring(u"old"), &good), u"");
    EXPECT_FALSE(good);
    EXPECT_TRUE(Loaded<QString>(g_qstring, {0x00}, QString("old"), &good).isEmpty());
    EXPECT_FALSE(good);
}

TEST(StringBinary, QStringIsTheWideTextsStreamForm)
{
    const Bytes payload = {
        0x00, 0x00, 0x00, 0x02, // count
        0x00, 0x41,             // A
        0x20, 0xAC,             // euro sign
    };
    // QString's payload has the same count-then-units layout as the wide string.
    EXPECT_EQ(Saved(g_qstring, Q(u"A\u20AC")), payload);
    EXPECT_EQ(Units(Loaded<QString>(g_qstring, payload, QString("old"))), u"A\u20AC");
}

TEST(StringBinary, QStringEndsAtTheFirstNulUnit)
{
    const Bytes payload = {
        0x00, 0x00, 0x00, 0x03, // count
        0x00, 0x41,             // A
        0x00, 0x00,             // NUL: the string ends here
        0x00, 0x42,             // B: read, not kept
    };
    // The count is 3 but only "A" is kept; the B unit is still read, since Loaded requires the
    // stream to end exactly.
    EXPECT_EQ(Units(Loaded<QString>(g_qstring, payload)), u"A");
    // Saving stops there too.
    EXPECT_EQ(Saved(g_qstring, Q(std::u16string(u"A\0B", 3))), Bytes({0x00, 0x00, 0x00, 0x01, 0x00, 0x41}));
}

// A leading FEFF or FFFE is data, not a byte-order mark to obey or drop.
TEST(StringBinary, QStringKeepsUnitsThatLookLikeAByteOrderMark)
{
    for (const std::u16string& units : {std::u16string(u"\uFEFFab"), std::u16string(u"\uFFFEab")}) {
        const Bytes payload = Saved(g_qstring, Q(units));
        // Four count bytes plus two per unit: all three units are saved, the mark-like one
        // included.
        EXPECT_EQ(payload.size(), 4u + 2 * units.size());
        EXPECT_EQ(Units(Loaded<QString>(g_qstring, payload)), units);
    }
}

// ---- Text archive elements ------------------------------------------------------------

class StringElementTest : public xtti::test_support::element_test {};

struct ByteElementCase {
    const char* what;
    std::string value;
    std::u16string element;
    std::string loaded;
};

// Bytes above 0x7F are written sign-widened (0xE9 as FFE9) and come back as their low byte. The
// element keeps the string up to a NUL, line breaks included, but loading reads only one line
// after leading white space: "one\r\ntwo" loads as "one\r" and " \t x " as "x ".
const ByteElementCase kByteElements[] = {
    {"plain", "hello world", u"<kiv_cstring type=\"30\">hello world</kiv_cstring>\n", "hello world"},
    {"mark-up escaped", "a<b>&'\"", u"<kiv_cstring type=\"30\">a&lt;b&gt;&amp;&apos;&quot;</kiv_cstring>\n",
     "a<b>&'\""},
    {"bytes 0x80 to 0xFF widen with their sign and come back", "\x80\xE9\xFF",
     u"<kiv_cstring type=\"30\">\uFF80\uFFE9\uFFFF</kiv_cstring>\n", "\x80\xE9\xFF"},
    {"up to the first NUL", kWithNul, u"<kiv_cstring type=\"30\">a</kiv_cstring>\n", "a"},
    {"only the first line comes back", "one\r\ntwo", u"<kiv_cstring type=\"30\">one\r\ntwo</kiv_cstring>\n",
     "one\r"},
    {"leading white space is lost, trailing kept", " \t x ", u"<kiv_cstring type=\"30\"> \t x </kiv_cstring>\n",
     "x "},
    {"empty", "", u"<kiv_cstring type=\"30\"></kiv_cstring>\n", ""},
};

TEST_F(StringElementTest, ByteStringElements)
{
    for (const ByteElementCase& c : kByteElements) {
        SCOPED_TRACE(c.what);
        const kiv::cstring value(c.value);
        EXPECT_EQ(m_files.save(g_cstring, &value), c.element);
        // Loading over "old" shows that even the empty element replaces the content.
        kiv::cstring loaded("old");
        EXPECT_EQ(m_files.load(g_cstring, c.element, &loaded), 0u);
        EXPECT_EQ(loaded, c.loaded);
    }
}

struct WideElementCase {
    const char* what;
    std::u16string value;
    std::u16string element;
    std::u16string loaded;
};

// Wide units are written as they are; loading skips the two leading line feeds of "\n\nab\r\ncd"
// and then reads "ab\r".
const WideElementCase kWideElements[] = {
    {"any unit", u"\u00E9\u20AC\uFFFF", u"<kiv_wstring type=\"42\">\u00E9\u20AC\uFFFF</kiv_wstring>\n",
     u"\u00E9\u20AC\uFFFF"},
    {"mark-up escaped", u"<&>", u"<kiv_wstring type=\"42\">&lt;&amp;&gt;</kiv_wstring>\n", u"<&>"},
    {"up to the first NUL", kWideWithNul, u"<kiv_wstring type=\"42\">a</kiv_wstring>\n", u"a"},
    {"only the first line comes back", u"\n\nab\r\ncd", u"<kiv_wstring type=\"42\">\n\nab\r\ncd</kiv_wstring>\n",
     u"ab\r"},
};

TEST_F(StringElementTest, WideStringElements)
{
    for (const WideElementCase& c : kWideElements) {
        SCOPED_TRACE(c.what);
        const kiv::wstring value(c.value);
        EXPECT_EQ(m_files.save(g_wstring, &value), c.element);
        kiv::wstring loaded(u"old");
        EXPECT_EQ(m_files.load(g_wstring, c.element, &loaded), 0u);
        EXPECT_EQ(loaded, c.loaded);
    }
}

TEST_F(StringElementTest, QStringHasNoElement)
{
    const QString value("text");
    // Saving writes nothing at all, not even an empty element.
    EXPECT_EQ(m_files.save(g_qstring, &value), u"");
    QString loaded("old");
    // The load succeeds without touching the QString.
    EXPECT_EQ(m_files.load(g_qstring, u"<QString type=\"1645\">new</QString>\n", &loaded), 0u);
    EXPECT_EQ(loaded, QString("old"));
}

TEST_F(StringElementTest, AWrongTypeCodeIsTheReadersMismatch)
{
    kiv::cstring loaded;
    // type="42" is the wide string's code, not the byte string's 30.
    EXPECT_THROW(m_files.load(g_cstring, u"<kiv_cstring type=\"42\">x</kiv_cstring>", &loaded), kiv::tag_mismatch);
}

// ---- Line readers, display forms and parsing -------------------------------------------

TEST(ReadLine, TakesTheFirstLineAfterTheLeadingWhiteSpace)
{
    kiv::text<char16_t> text(u"  ab\r\ncd");
    std::u16string line(u"old");
    // Two blanks skipped, "ab\r" taken, and the line feed consumed.
    kiv::read_line(text, line);
    EXPECT_EQ(line, u"ab\r");
    EXPECT_EQ(Str(text), u"cd");
    // "cd" has no line feed, so the rest is taken and the text is left empty.
    kiv::read_line(text, line);
    EXPECT_EQ(line, u"cd");
    EXPECT_EQ(Str(text), u"");
    // On an empty text the line is cleared, not left as "cd".
    kiv::read_line(text, line);
    EXPECT_EQ(line, u"");
}

TEST(ReadLine, LeadingLineFeedsAreWhiteSpace)
{
    // Empty lines before the first unit are skipped, not read as an empty line.
    kiv::text<char16_t> text(u"\n\nx\ny");
    std::string line;
    kiv::read_line(text, line);
    EXPECT_EQ(line, "x");
    EXPECT_EQ(Str(text), u"y");
}

TEST(ReadLine, TheNarrowFormKeepsTheLowByteOfEachUnit)
{
    // E9 stays E9, 20AC gives AC and FF41 gives 41.
    kiv::text<char16_t> text(u"\u00E9\u20AC\uFF41!");
    std::string line;
    kiv::read_line(text, line);
    EXPECT_EQ(line, "\xE9\xAC\x41!");
}

TEST(StringFromText, TheStandardStringsReadALine)
{
    kiv::text<char16_t> text(u"  ab\r\ncd");
    kiv::wstring wide(u"old");
    g_wstring.FromText(text, &wide, g_wstring);
    EXPECT_EQ(wide, u"ab\r");
    EXPECT_EQ(Str(text), u"cd");

    kiv::cstring narrow("old");
    // The narrow string continues on the same text, where the wide one stopped.
    g_cstring.FromText(text, &narrow, g_cstring);
    EXPECT_EQ(narrow, "cd");
    EXPECT_EQ(text.size(), 0u);
}

TEST(StringFromText, QStringTakesTheRestAndLeavesThePosition)
{
    kiv::text<char16_t> text(u"  ab\ncd");
    // The read position is moved past two blanks; FromText must take the text from there and leave
    // the position at 2.
    text.skip_whitespace();
    QString s("old");
    g_qstring.FromText(text, &s, g_qstring);
    EXPECT_EQ(Units(s), u"ab\ncd");
    EXPECT_EQ(Str(text), u"ab\ncd");
    EXPECT_EQ(text.start(), 2u);
}

TEST(StringToText, TheStandardStringsAppend)
{
    kiv::text<char16_t> text(u"x=");
    // The NUL ends what is appended, and 0xE9 is widened with its sign to FFE9.
    const kiv::cstring narrow(std::string("\xE9y\0z", 4));
    g_cstring.ToText(text, &narrow, g_cstring);
    EXPECT_EQ(Str(text), u"x=\uFFE9y");
    const kiv::wstring wide(u"\u20AC");
    g_wstring.ToText(text, &wide, g_wstring);
    EXPECT_EQ(Str(text), u"x=\uFFE9y\u20AC");
}

TEST(StringToText, QStringReplacesWhatTheTextHeld)
{
    kiv::text<char16_t> text(u"something");
    const QString s = Q(u"A\u20AC");
    g_qstring.ToText(text, &s, g_qstring);
    EXPECT_EQ(Str(text), u"A\u20AC");
    // A parsed-from text loses its consumed part as well.
    kiv::text<char16_t> parsed(u"  abc");
    // The skip makes the text's start non-zero, so the checks below show that replacing also
    // discards the consumed prefix.
    parsed.skip_whitespace();
    g_qstring.ToText(parsed, &s, g_qstring);
    EXPECT_EQ(Str(parsed), u"A\u20AC");
    EXPECT_EQ(parsed.start(), 0u);
}

// ---- Comparison ----------------------------------------------------------------------------

int Sign(int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Byte-string results are checked by sign only; the wide cases below expect exactly -1, 0 or 1.
TEST(StringCompare, ByteStrings)
{
    const struct {
        std::string left;
        std::string right;
        int sign;
    } cases[] = {
        {"ab", "abc", -1},   {"b", "abc", 1}, {"abc", "abc", 0}, {"", "", 0}, {"", "a", -1},
        {"\x80", "\x7F", 1}, // bytes compare unsigned
        {std::string("a\0b", 3), std::string("a\0c", 3), -1}, // past a NUL
        {std::string("a\0", 2), "a", 1},
    };
    for (const auto& c : cases) {
        const kiv::cstring left(c.left), right(c.right);
        EXPECT_EQ(Sign(g_cstring.Compare(&left, &right, g_cstring)), c.sign) << c.left << " " << c.right;
    }
}

TEST(StringCompare, WideStringsGiveMinusOneZeroOrOne)
{
    const struct {
        std::u16string left;
        std::u16string right;
        int32_t result;
    } cases[] = {
        {u"\uFFFF", u"\u0001", 1}, // units compare unsigned
        {u"a", u"b", -1},
        {u"ab", u"a", 1},
        {u"", u"x", -1},
        {u"\u20AC", u"\u20AC", 0},
    };
    for (const auto& c : cases) {
        const kiv::wstring left(c.left), right(c.right);
        EXPECT_EQ(g_wstring.Compare(&left, &right, g_wstring), c.result);
    }
}

TEST(StringCompare, QStringIsCaseSensitive)
{
    const QString a("abc"), upper("ABC"), b("abd");
    // Only signs are checked, because QString::compare may return any negative or positive number.
    EXPECT_NE(g_qstring.Compare(&a, &upper, g_qstring), 0);
    EXPECT_LT(g_qstring.Compare(&a, &b, g_qstring), 0);
    EXPECT_GT(g_qstring.Compare(&b, &a, g_qstring), 0);
    const QString same("abc");
    EXPECT_EQ(g_qstring.Compare(&a, &same, g_qstring), 0);
}

// ---- Object operations -----------------------------------------------------------------------

template <typename String>
class StandardStringObjects : public ::testing::Test {};

struct Narrow {
    using type = kiv::cstring;
    static const xtti::type_reg& reg() { return g_cstring; }
    // 34 units with a NUL inside, so equality and copy checks cover units past a NUL.
    static type Sample() { return type(std::string("a long string\0 that the heap holds", 34)); }
};
struct Wide {
    using type = kiv::wstring;
    static const xtti::type_reg& reg() { return g_wstring; }
    static type Sample() { return type(std::u16string(u"a long string\0 that the heap holds", 34)); }
};

using StringKinds = ::testing::Types<Narrow, Wide>;
TYPED_TEST_SUITE(StandardStringObjects, StringKinds);

TYPED_TEST(StandardStringObjects, MakeCopyAndRelease)
{
    using String = typename TypeParam::type;
    const xtti::type_reg& type = TypeParam::reg();
    const String sample = TypeParam::Sample();

    // Raw storage sized and aligned for String; PCtor and CopyConstruct build into it, and each
    // must be matched by Destruct before the storage is reused.
    alignas(String) unsigned char storage[sizeof(String)];
    type.PCtor(storage, type);
    String& inPlace = *reinterpret_cast<String*>(storage);
    EXPECT_TRUE(inPlace.empty());
    type.Assign(storage, &sample, type);
    EXPECT_EQ(inPlace, sample);
    // Self-assignment must leave the value intact.
    type.Assign(storage, storage, type);
    EXPECT_EQ(inPlace, sample);
    type.Destruct(storage, type);

    type.CopyConstruct(storage, &sample, type);
    EXPECT_EQ(inPlace, sample);
    type.Destruct(storage, type);

    void* made = type.New(type);
    EXPECT_TRUE(static_cast<String*>(made)->empty());
    type.Delete(made, type);

    void* clone = type.Clone(&sample, type);
    EXPECT_EQ(*static_cast<String*>(clone), sample);
    // The clone owns its own buffer rather than pointing at the sample's.
    EXPECT_NE(static_cast<String*>(clone)->data(), sample.data());
    type.Delete(clone, type);

    // Delete must accept nullptr.
    type.Delete(nullptr, type);
}

TEST(QStringObjects, CopiesShareTheDataAndReleaseIt)
{
    const QString sample("shared text");
    // isDetached means sample is the only holder of its data; that changes while a copy shares it.
    ASSERT_TRUE(sample.isDetached());

    alignas(QString) unsigned char storage[sizeof(QString)];
    g_qstring.CopyConstruct(storage, &sample, g_qstring);
    QString& inPlace = *reinterpret_cast<QString*>(storage);
    // The same data pointer: the copy shares the data rather than duplicating it.
    EXPECT_EQ(inPlace.constData(), sample.constData());
    EXPECT_FALSE(sample.isDetached());
    g_qstring.Destruct(storage, g_qstring);
    // Destruct drops the share, so sample is again the only holder.
    EXPECT_TRUE(sample.isDetached());

    g_qstring.PCtor(storage, g_qstring);
    // PCtor yields a null QString.
    EXPECT_TRUE(inPlace.isNull());
    g_qstring.Assign(storage, &sample, g_qstring);
    EXPECT_EQ(inPlace.constData(), sample.constData());
    g_qstring.Assign(storage, storage, g_qstring);
    EXPECT_EQ(inPlace, sample);
    g_qstring.Destruct(storage, g_qstring);
    EXPECT_TRUE(sample.isDetached());

    void* clone = g_qstring.Clone(&sample, g_qstring);
    EXPECT_EQ(static_cast<QString*>(clone)->constData(), sample.constData());
    g_qstring.Delete(clone, g_qstring);
    // Deleting the clone releases its share in the same way.
    EXPECT_TRUE(sample.isDetached());

    void* made = g_qstring.New(g_qstring);
    EXPECT_TRUE(static_cast<QString*>(made)->isEmpty());
    g_qstring.Delete(made, g_qstring);
    g_qstring.Delete(nullptr, g_qstring);
}

TEST(QStringObjects, ALoadReleasesTheOldData)
{
    const QString old("old text");
    // target shares old's data, so old is not detached.
    QString target = old;
    ASSERT_FALSE(old.isDetached());
    // Count 1, then the single unit 0x007A, the letter z.
    memory_istream in({0x00, 0x00, 0x00, 0x01, 0x00, 0x7A}, true);
    g_qstring.LoadBinary(in, &target, g_qstring);
    EXPECT_EQ(target, QString("z"));
    // The load's assignment released target's share, leaving old as the sole holder.
    EXPECT_TRUE(old.isDetached());
}

// ---- Conversions between QString and the wide text ---------------------------------------

TEST(QStringText, TextFromQStringStopsAtTheFirstNul)
{
    // The NUL at index 2 cuts off c; the buffer still has at least 64 units.
    const kiv::text<char16_t> text = kiv::text_from_qstring(Q(std::u16string(u"ab\0c", 4)));
    EXPECT_EQ(Str(text), u"ab");
    EXPECT_GE(text.buffer_size(), 64u);
    EXPECT_EQ(Str(kiv::text_from_qstring(QString())), u"");
}

TEST(QStringText, QStringFromTextTakesTheUnitsFromTheReadPosition)
{
    kiv::text<char16_t> text(u" \uFEFFx\uFFFE");
    text.skip_whitespace();
    // The FEFF after the skipped blank and the trailing FFFE both come through as ordinary units.
    EXPECT_EQ(Units(kiv::qstring_from_text(text)), u"\uFEFFx\uFFFE");
    EXPECT_TRUE(kiv::qstring_from_text(kiv::text<char16_t>(u"")).isEmpty());
}

TEST(TextStreamOperators, WriteAndReadTheStreamForm)
{
    memory_ostream out(false);
    // Each text writes its count and then its units; the empty text writes just a zero count.
    out << Text(u"A\u20AC") << Text(u"");
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x02, 0x00, 0x41, 0x20, 0xAC, // A, euro sign
        0x00, 0x00, 0x00, 0x00,                         // the empty text
    };
    EXPECT_EQ(out.m_bytes, expected);

    memory_istream in(expected, false);
    // second starts as "old" and must come back empty from its zero count.
    kiv::text<char16_t> first(127), second(u"old");
    in >> first >> second;
    EXPECT_TRUE(in.good() && in.at_end());
    EXPECT_EQ(Str(first), u"A\u20AC");
    EXPECT_EQ(Str(second), u"");
}

} // namespace
