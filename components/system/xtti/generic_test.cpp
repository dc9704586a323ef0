// The generic type operations over a few test types, with the registry
// initialised before the first test.

#include "xtti/generic.h"

#include "kivlib/catalogue.h"
#include "kivlib/text.h"
#include "kivlib/vector.h"
#include "xtti/type_test_support.h"
#include "xtti/unknown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Copies exactly size() characters, so the expected strings are compared against the text's whole
// content.
std::u16string Str(const kiv::text<char16_t>& t) { return std::u16string(t.c_str(), t.size()); }

// Display form for int entries; the expected strings in the ClassToText test rely on it writing
// plain decimals such as -1.
void IntToText(kiv::text<char16_t>& text, const void* object, const xtti::type_reg&)
{
    text << *static_cast<const int32_t*>(object);
}

// Both values are widened to 32 bits before subtracting, so the difference always fits: flags 3
// against 1 gives 2, which the "omitted member" case reads as greater.
int32_t CompareShort(const void* left, const void* right, const xtti::type_reg&)
{
    return int32_t(*static_cast<const uint16_t*>(left)) - *static_cast<const uint16_t*>(right);
}

void ShortToText(kiv::text<char16_t>& text, const void* object, const xtti::type_reg&)
{
    text << *static_cast<const uint16_t*>(object);
}

// An int32_t that offers Compare but no display form.
int32_t CompareOpaque(const void* left, const void* right, const xtti::type_reg& type)
{
    // Gives the order through CompareInt but registers no ToText, so ClassToText has an entry with
    // no display form to skip over.
    return xtti::CompareInt(left, right, type);
}

// Fills only the code, name, size, layout, Compare, ToText and Element slots and leaves every
// other slot null, so these descriptors serve only the operations tested here.
xtti::type_reg Type(uint32_t code, const char* name, uint16_t size, const xtti::class_layout* layout,
                    xtti::CompareFn compare, xtti::ToTextFn toText, xtti::ElementFn element = nullptr,
                    uint16_t elementCode = 0)
{
    return xtti::type_reg(code, name, size, 0, layout, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, compare, toText, nullptr, element,
                          elementCode);
}

// kIntAlias is registered below as an alias of kInt; kMissing is never registered in this file, so
// entries and elements that name it reach the unregistered-type paths.
constexpr uint32_t kInt = 21, kShort = 20, kIntAlias = 48, kOpaque = 1600, kInner = 1601, kSample = 1602;
constexpr uint32_t kBroken = 1603, kVector = 1610, kWalked = 1611, kOrphan = 1612, kMissing = 1698;

xtti::type_reg g_int = Type(kInt, "int", 4, nullptr, xtti::CompareInt, IntToText);
xtti::type_reg g_short = Type(kShort, "unsigned short", 2, nullptr, CompareShort, ShortToText);
xtti::type_reg g_opaque = Type(kOpaque, "Opaque", 4, nullptr, CompareOpaque, nullptr);
// Inner's member b names kIntAlias, so comparing and printing b has to resolve the alias to the
// int descriptor.
xtti::RegisterAlias g_intAlias(kIntAlias, kInt);

struct Inner {
    int32_t a;
    int32_t b;
};

// Three members and a base, which the layout lists last.
struct Sample {
    int32_t count;
    uint16_t flags;
    int32_t opaque;
    Inner base;
};

const xtti::class_entry g_innerEntries[] = {
    {offsetof(Inner, a), 0, kInt, 1, u"a", 0},
    {offsetof(Inner, b), 0, kIntAlias, 2, u"b", 0},
};
// Two members and no bases, the same count order as Sample's {3, 1}, which lists three members and
// then one base.
const xtti::class_layout g_innerLayout = {2, 0, g_innerEntries, 0, nullptr};

// The flags do not matter to the comparison or the display form.
const xtti::class_entry g_sampleEntries[] = {
    {offsetof(Sample, count), 0, kInt, 1, u"count", 0},
    {offsetof(Sample, flags), xtti::entry_flag::omitted, kShort, 2, u"flags", 0},
    {offsetof(Sample, opaque), xtti::entry_flag::untagged_only, kOpaque, 3, u"opaque", 0},
    {offsetof(Sample, base), xtti::entry_flag::no_name, kInner, 4, u"Inner", 0},
};
// The base entry comes fourth, so CompareClass reaches Inner's a and b only after count, flags and
// opaque compare equal.
const xtti::class_layout g_sampleLayout = {3, 1, g_sampleEntries, 0, nullptr};

// Inner uses the class operations itself, so Sample's base entry is compared and printed by
// recursing into CompareClass and ClassToText.
xtti::type_reg g_inner = Type(kInner, "Inner", sizeof(Inner), &g_innerLayout, xtti::CompareClass, xtti::ClassToText);
xtti::type_reg g_sample =
    Type(kSample, "Sample", sizeof(Sample), &g_sampleLayout, xtti::CompareClass, xtti::ClassToText);

// A member whose type is not registered, between two that are.
const xtti::class_entry g_brokenEntries[] = {
    {0, 0, kInt, 1, u"first", 0},
    {4, 0, kMissing, 2, u"missing", 0},
    {8, 0, kInt, 3, u"last", 0},
};
const xtti::class_layout g_brokenLayout = {3, 0, g_brokenEntries, 0, nullptr};
// Twelve bytes, holding three int32_t at offsets 0, 4 and 8; the tests pass plain int32_t[3]
// arrays as objects of this type.
xtti::type_reg g_broken = Type(kBroken, "Broken", 12, &g_brokenLayout, xtti::CompareClass, xtti::ClassToText);

// Ignores both cursors and returns the element at index, or null once index passes the last
// element.
const void* VectorElement(uint32_t index, intptr_t&, intptr_t&, const void* container, const xtti::type_reg&)
{
    const auto& v = *static_cast<const kiv::vector<int32_t>*>(container);
    return index < v.size() ? &v[index] : nullptr;
}

// Checks that every walk has a cursor pair of its own, started at (0, -1).
bool g_cursorsSound = true;

// Index 0 must find a fresh pair (0, -1); each later index must find this container's own address
// and the previous index. Because left and right have different addresses, a cursor pair shared
// between the two sides would break the check.
const void* WalkedElement(uint32_t index, intptr_t& cursor, intptr_t& position, const void* container,
                          const xtti::type_reg& type)
{
    const intptr_t self = reinterpret_cast<intptr_t>(container);
    if (index == 0)
        g_cursorsSound = g_cursorsSound && cursor == 0 && position == -1;
    else
        g_cursorsSound = g_cursorsSound && cursor == self && position == intptr_t(index) - 1;
    // Records this walk's state before handing over, so the next call can check it.
    cursor = self;
    position = index;
    return VectorElement(index, cursor, position, container, type);
}

xtti::type_reg g_vector = Type(kVector, "kiv::vector<int>", sizeof(kiv::vector<int32_t>), nullptr,
                               xtti::CompareContainer, nullptr, VectorElement, kInt);
// Same elements as g_vector, but each step goes through WalkedElement's cursor checks.
xtti::type_reg g_walked = Type(kWalked, "Walked", sizeof(kiv::vector<int32_t>), nullptr, xtti::CompareContainer,
                               nullptr, WalkedElement, kInt);
// Its element type kMissing is unregistered, so any comparison of this type reaches the throw.
xtti::type_reg g_orphan = Type(kOrphan, "Orphan", sizeof(kiv::vector<int32_t>), nullptr, xtti::CompareContainer,
                               nullptr, VectorElement, kMissing);

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::initialised_registry);

TEST(GenericCompareInt, GivesTheOrderOfSigned32BitValues)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        int32_t left, right, expected;
    };
    // {kMax, -1} has a true difference of 2147483648, which does not fit in 32 bits and is clamped
    // to kMax; {kMin, 1} clamps the same way to kMin.
    const Case cases[] = {
        {5, 5, 0},
        {2, 7, -5},
        {7, 2, 5},
        {-3, 4, -7},
        // A wrapped difference would order these the wrong way round.
        {kMax, -1, kMax},
        {kMin, 1, kMin},
        {kMin, kMax, kMin},
        {kMax, kMin, kMax},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xtti::CompareInt(&c.left, &c.right, g_int), c.expected) << c.left << " " << c.right;
}

TEST(GenericCompareUnsigned, GivesTheOrderOfUnsigned32BitValues)
{
    struct Case {
        uint32_t left, right;
        int32_t expected;
    };
    const Case cases[] = {
        {5, 5, 0},
        {2, 7, -1},
        {7, 2, 1},
        // A signed difference would order these the wrong way round.
        {0x80000000u, 0x7FFFFFFFu, 1},
        {0, 0xFFFFFFFFu, -1},
        {0xFFFFFFFFu, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xtti::CompareUnsigned(&c.left, &c.right, g_int), c.expected) << c.left << " " << c.right;
}

TEST(GenericPlain, OperationsCopyExactlyTheDescriptorsSize)
{
    // Two bytes inside four-byte buffers: destination[2] keeping 0xCC shows that CopyPlain stops
    // at the descriptor's size.
    const xtti::type_reg& odd = g_short; // two bytes
    const unsigned char source[4] = {0x11, 0x22, 0x33, 0x44};

    void* clone = xtti::ClonePlain(source, odd);
    EXPECT_EQ(std::memcmp(clone, source, 2), 0);
    xtti::DeletePlain(clone, odd);

    unsigned char destination[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    xtti::CopyPlain(destination, source, odd);
    EXPECT_EQ(destination[0], 0x11);
    EXPECT_EQ(destination[1], 0x22);
    EXPECT_EQ(destination[2], 0xCC);
    // Copying a block onto itself has to leave its bytes unchanged.
    xtti::CopyPlain(destination, destination, odd);
    EXPECT_EQ(destination[0], 0x11);

    void* block = xtti::NewPlain(g_sample);
    // Writes every byte of the block, so it relies on NewPlain allocating the whole
    // sizeof(Sample).
    std::memset(block, 0, sizeof(Sample));
    xtti::DeletePlain(block, g_sample);
    // Per the header, a null object does nothing.
    xtti::DeletePlain(nullptr, g_sample);
}

Sample MakeSample(int32_t count, uint16_t flags, int32_t opaque, int32_t a, int32_t b)
{
    // Sample{} zeroes every field first, so two samples built from the same arguments compare
    // equal.
    Sample s{};
    s.count = count;
    s.flags = flags;
    s.opaque = opaque;
    s.base.a = a;
    s.base.b = b;
    return s;
}

TEST(GenericCompareClass, TheFirstDifferingEntryDecides)
{
    const Sample base = MakeSample(10, 3, 100, 1, 2);
    struct Case {
        const char* what;
        Sample other;
        int32_t expected; // sign of Compare(base, other)
    };
    // Each case differs from base in one entry only, or first in an earlier entry than any other
    // difference: in "first member", count 10 < 11 decides, although every later entry of other is
    // smaller.
    const Case cases[] = {
        {"equal", MakeSample(10, 3, 100, 1, 2), 0},
        {"first member", MakeSample(11, 0, 0, 0, 0), -1},
        {"omitted member", MakeSample(10, 1, 100, 1, 2), 1},
        {"member without display form", MakeSample(10, 3, 101, 1, 2), -1},
        {"base, its second member through an alias", MakeSample(10, 3, 100, 1, 1), 1},
    };
    for (const Case& c : cases) {
        const int32_t result = xtti::CompareClass(&base, &c.other, g_sample);
        // Only the sign is checked, since the result is whatever the deciding entry's Compare
        // returns, for example 2 from CompareShort.
        EXPECT_EQ((result > 0) - (result < 0), c.expected) << c.what;
    }
}

TEST(GenericCompareClass, AnUnregisteredEntryTypeThrows)
{
    const int32_t left[3] = {1, 2, 3};
    const int32_t right[3] = {1, 2, 3};
    try {
        // The first entries are equal, so the comparison goes on to the kMissing entry and throws.
        xtti::CompareClass(left, right, g_broken);
        FAIL() << "no exception";
    } catch (const xtti::unknown& e) {
        EXPECT_EQ(e.what(), u"unrecognised type code 1698");
    }
    // An earlier difference is returned before the missing type is met.
    const int32_t other[3] = {0, 2, 3};
    EXPECT_GT(xtti::CompareClass(left, other, g_broken), 0);
}

TEST(GenericClassToText, JoinsTheEntriesDisplayForms)
{
    const Sample s = MakeSample(7, 3, 100, -1, 2);
    kiv::text<char16_t> text(u"<");
    xtti::ClassToText(text, &s, g_sample);
    // Appended after the "<" already present; opaque leaves an empty slot between its separators,
    // and the base adds Inner's "-1, 2" with no brackets of its own.
    EXPECT_EQ(Str(text), u"<7, 3, , -1, 2");

    // A type that is not registered prints nothing but keeps its separator.
    const int32_t broken[3] = {4, 5, 6};
    // Starts empty; the argument does not become content, as the expected result shows.
    kiv::text<char16_t> brokenText(127);
    xtti::ClassToText(brokenText, broken, g_broken);
    EXPECT_EQ(Str(brokenText), u"4, , 6");
}

kiv::vector<int32_t> Vec(const std::vector<int32_t>& values)
{
    // Sized first and then filled, so the vector's size equals the number of values.
    kiv::vector<int32_t> v(static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), v.begin());
    return v;
}

TEST(GenericCompareContainer, ComparesElementByElementShorterFirst)
{
    struct Case {
        std::vector<int32_t> left, right;
        int32_t expected;
    };
    // An element difference decides before length: {1, 3} against {1, 2, 9} gives 1, and {5}
    // against {7, 0} returns CompareInt's -2 unchanged.
    const Case cases[] = {
        {{}, {}, 0},
        {{1, 2}, {1, 2}, 0},
        {{1, 2}, {1, 2, 0}, -1},
        {{1, 2, 0}, {1, 2}, 1},
        {{}, {4}, -1},
        {{1, 3}, {1, 2, 9}, 1},
        {{5}, {7, 0}, -2},
    };
    for (const Case& c : cases) {
        const kiv::vector<int32_t> left = Vec(c.left);
        const kiv::vector<int32_t> right = Vec(c.right);
        EXPECT_EQ(xtti::CompareContainer(&left, &right, g_vector), c.expected)
            << ::testing::PrintToString(c.left) << " " << ::testing::PrintToString(c.right);
    }
}

TEST(GenericCompareContainer, EachSideWalksWithItsOwnCursors)
{
    // The vectors differ only in their third element, so both walks run through indices 0, 1 and
    // 2.
    const kiv::vector<int32_t> left = Vec({1, 2, 3});
    const kiv::vector<int32_t> right = Vec({1, 2, 4});
    g_cursorsSound = true;
    EXPECT_LT(xtti::CompareContainer(&left, &right, g_walked), 0);
    EXPECT_TRUE(g_cursorsSound);
}

TEST(GenericCompareContainer, AnUnregisteredElementTypeThrows)
{
    const kiv::vector<int32_t> empty;
    try {
        // Both vectors are empty, yet it throws, so the element type is resolved before any
        // element is read.
        xtti::CompareContainer(&empty, &empty, g_orphan);
        FAIL() << "no exception";
    } catch (const xtti::unknown& e) {
        // This path's message is worded differently from the one CompareClass throws above.
        EXPECT_EQ(e.what(), u"type code 1698 is not registered");
    }
}

// Values 1 to 4: two literals, a catalogue text, and a catalogue id without text.
constexpr uint32_t kMode = 1620;
// A catalogue id that has no text, so value 4 has no display name.
constexpr uint32_t kNoText = 100;
// Entries are either pointers to literal names or catalogue ids, held side by side as uintptr_t.
const uintptr_t g_modeNames[] = {
    reinterpret_cast<uintptr_t>(u"Off"),
    reinterpret_cast<uintptr_t>(u"Standby"),
    kiv::catalogue_id::collapse,
    kNoText,
};
// The tests show what this gives: names for values 1 to 4, a default of 2 and a fallback of 5 when
// no name matches.
const xtti::enum_desc g_modeDesc = {2, 5, 1, 4, 4, g_modeNames};
// Compare is CompareInt because enum objects hold their value as 32 bits.
xtti::type_reg g_mode(kMode, "Mode", 4, 0, nullptr, &g_modeDesc, nullptr, nullptr, nullptr, nullptr,
                      xtti::ConstructEnum, xtti::EmptyOperation, xtti::NewEnum, xtti::DeletePlain, xtti::ClonePlain,
                      xtti::CopyPlain, xtti::CopyPlain, xtti::CompareInt, xtti::EnumToText, xtti::EnumFromText,
                      nullptr, 0);

TEST(GenericEnum, NewAndConstructGiveTheDefault)
{
    void* made = xtti::NewEnum(g_mode);
    EXPECT_EQ(*static_cast<uint32_t*>(made), 2u);
    xtti::DeletePlain(made, g_mode);

    // Preset to all ones, so the check proves ConstructEnum wrote the default.
    uint32_t storage = 0xFFFFFFFF;
    xtti::ConstructEnum(&storage, g_mode);
    EXPECT_EQ(storage, 2u);
}

TEST(GenericEnum, ToTextAppendsTheValuesName)
{
    struct Case {
        uint32_t value;
        std::u16string expected;
    };
    // Any value outside 1 to 4 (0, 5 and 0xFFFFFFFF here) prints the catalogue's "#Invalid#";
    // value 4 appends nothing at all.
    const Case cases[] = {
        {1, u"mode=Off"},          {2, u"mode=Standby"},   {3, u"mode=Collapse"},
        {4, u"mode="}, // a catalogue id without text
        {0, u"mode=#Invalid#"},    {5, u"mode=#Invalid#"}, {0xFFFFFFFF, u"mode=#Invalid#"},
    };
    for (const Case& c : cases) {
        kiv::text<char16_t> text(u"mode=");
        xtti::EnumToText(text, &c.value, g_mode);
        EXPECT_EQ(Str(text), c.expected) << c.value;
    }
}

TEST(GenericEnum, FromTextMatchesTheWholeRestCaseless)
{
    struct Case {
        const char16_t* text;
        uint32_t expected;
    };
    const Case cases[] = {
        {u"Off", 1},       {u"STANDBY", 2},   {u"collapse", 3}, {u"oFf", 1},
        // Blanks take part; a prefix or a longer word is no match.
        {u" Off", 5},      {u"Off ", 5},      {u"Of", 5},       {u"Offset", 5},
        {u"", 5},          {u"#Invalid#", 5},
    };
    for (const Case& c : cases) {
        kiv::text<char16_t> text(c.text);
        uint32_t value = 0;
        xtti::EnumFromText(text, &value, g_mode);
        EXPECT_EQ(value, c.expected) << "case " << &c - cases;
    }
}

TEST(GenericEnum, FromTextStartsAtTheReadPositionAndLeavesIt)
{
    kiv::text<char16_t> text(u"mode: standby");
    // Moves the read position past ": ", so EnumFromText sees only "standby".
    text.skip_past(u": ");
    const uint32_t start = text.start();
    const uint32_t size = text.size();
    uint32_t value = 0;
    xtti::EnumFromText(text, &value, g_mode);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(text.start(), start);
    EXPECT_EQ(text.size(), size);
}

// Another catalogue installed in place of the stored one.
class ReplacedCatalogue : public ::testing::Test {
protected:
    // Only the collapse and invalid ids have texts; the old pointer is saved so that TearDown
    // restores the stored catalogue for the tests that follow.
    void SetUp() override
    {
        m_texts.fill(nullptr);
        m_texts[kiv::catalogue_id::collapse] = u"Zuklappen";
        m_texts[kiv::catalogue_id::invalid] = u"#Ungueltig#";
        m_saved = kiv::Catalogue;
        kiv::Catalogue = m_texts.data();
    }
    void TearDown() override { kiv::Catalogue = m_saved; }

    // Its size has to equal kiv::CatalogueSize, which the test asserts before reading through it.
    std::array<const char16_t*, 2308> m_texts;
    const char16_t* const* m_saved = nullptr;
};

TEST_F(ReplacedCatalogue, DisplayNamesFollowItArchiveNamesKeepTheStoredTexts)
{
    ASSERT_EQ(kiv::CatalogueSize, m_texts.size());
    // EnumName follows the installed catalogue: value 3 gives its collapse text, and 9, outside 1
    // to 4, gives its invalid text.
    EXPECT_EQ(std::u16string(xtti::EnumName(g_modeDesc, 3)), u"Zuklappen");
    EXPECT_EQ(std::u16string(xtti::EnumName(g_modeDesc, 9)), u"#Ungueltig#");
    // EnumNameId ignores the installed catalogue and gives the stored texts.
    EXPECT_EQ(std::u16string(xtti::EnumNameId(g_modeDesc, 3)), u"Collapse");
    EXPECT_EQ(std::u16string(xtti::EnumNameId(g_modeDesc, 9)), u"#Invalid#");
    EXPECT_EQ(std::u16string(xtti::EnumNameId(g_modeDesc, 1)), u"Off");
    // Value 4's catalogue id has no text, so the result is null.
    EXPECT_EQ(xtti::EnumNameId(g_modeDesc, 4), nullptr);

    kiv::text<char16_t> text(u"zuklappen");
    uint32_t value = 0;
    // The names matched are those of the installed catalogue, still caseless: "zuklappen" gives 3.
    xtti::EnumFromText(text, &value, g_mode);
    EXPECT_EQ(value, 3u);
}

} // namespace
