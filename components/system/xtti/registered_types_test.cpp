// The production table of registered types, as the registry holds it once
// initialised: the registrations of the registry, Art-Net, Os and messaging
// components, each linked in through its anchor.

#include "xtti/registered_types.h"

#include "artnet/artnet_types.h"
#include "artnet/universe_address.h"
#include "kivlib/circ.h"
#include "kivlib/software_id.h"
#include "kivlib/string.h"
#include "kivlib/text.h"
#include "kivlib/vector.h"
#include "messaging/device_id.h"
#include "messaging/guid.h"
#include "messaging/messaging_types.h"
#include "os/os_types.h"
#include "xtti/generic.h"
#include "xtti/scalar_strings.h"
#include "xtti/registered_types_test_support.h"
#include "xtti/type_reg.h"
#include "xtti/value_bitvec.h"
#include "xtti/value_byte_buffer.h"
#include "xtti/value_fixed.h"
#include "xtti/value_ops.h"

#include <QString>
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

::testing::Environment* const g_registrations =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::registered_system_types);

// ---- Slots offered -------------------------------------------------------------------

enum Slot : uint32_t {
    // The bits follow the descriptor's slot order. Bit i must match present[i] in Offered and
    // names[i] in SlotNames.
    SaveBinary = 1 << 0,
    LoadBinary = 1 << 1,
    SaveText = 1 << 2,
    LoadText = 1 << 3,
    PCtor = 1 << 4,
    Destruct = 1 << 5,
    New = 1 << 6,
    Delete = 1 << 7,
    Clone = 1 << 8,
    Assign = 1 << 9,
    CopyConstruct = 1 << 10,
    Compare = 1 << 11,
    ToText = 1 << 12,
    FromText = 1 << 13,
    Element = 1 << 14,
};

// Fifteen slots, so the low fifteen bits: 0x7FFF.
constexpr uint32_t kAll = (1 << 15) - 1;
// Plain, enum and most class types offer every slot except Element.
constexpr uint32_t kAllButElement = kAll & ~Element;
// The Date class offers only these four.
constexpr uint32_t kArchiveForms = SaveBinary | LoadBinary | SaveText | LoadText;
// The Art-Net and Guid classes can also be made, freed and cloned on the heap, but offer no
// in-place construction, assignment, comparison or text.
constexpr uint32_t kHeapClass = kArchiveForms | New | Delete | Clone;

// Builds the mask of slots that are not null, one bit per slot in Slot order.
uint32_t Offered(const xtti::type_reg& t)
{
    const bool present[] = {
        t.SaveBinary != nullptr, t.LoadBinary != nullptr, t.SaveText != nullptr, t.LoadText != nullptr,
        t.PCtor != nullptr,      t.Destruct != nullptr,   t.New != nullptr,      t.Delete != nullptr,
        t.Clone != nullptr,      t.Assign != nullptr,     t.CopyConstruct != nullptr,
        t.Compare != nullptr,    t.ToText != nullptr,     t.FromText != nullptr, t.Element != nullptr,
    };
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 15; ++i)
        mask |= present[i] ? 1u << i : 0;
    return mask;
}

// The slot names of a mask, for the failure messages.
std::string SlotNames(uint32_t mask)
{
    static const char* const names[] = {"SaveBinary", "LoadBinary", "SaveText", "LoadText", "PCtor",
                                        "Destruct",   "New",        "Delete",   "Clone",    "Assign",
                                        "CopyConstruct", "Compare", "ToText",   "FromText", "Element"};
    std::string text;
    for (uint32_t i = 0; i < 15; ++i) {
        if ((mask & 1u << i) != 0)
            text += std::string(text.empty() ? "" : " ") + names[i];
    }
    return text;
}

// ---- Every registered type -----------------------------------------------------------

enum class Kind { Plain, Enum, Class, Container };

// One registered type as the registry must hold it: its code, name, size, kind, element code (0
// unless a container) and the mask of slots it offers.
struct TypeRow {
    uint32_t code;
    const char* name;
    size_t size;
    Kind kind;
    uint32_t element;
    uint32_t slots;
};

// Every code with a descriptor of its own. NoOtherCodeIsRegistered takes these codes and the
// aliases as the full set.
const TypeRow kTypes[] = {
    {14, "char", sizeof(char), Kind::Plain, 0, kAllButElement},
    {16, "signed char", sizeof(signed char), Kind::Plain, 0, kAllButElement},
    {17, "unsigned char", sizeof(unsigned char), Kind::Plain, 0, kAllButElement},
    {18, "bool", sizeof(bool), Kind::Plain, 0, kAllButElement},
    {19, "short", sizeof(int16_t), Kind::Plain, 0, kAllButElement},
    {20, "unsigned short", sizeof(uint16_t), Kind::Plain, 0, kAllButElement},
    {21, "int", sizeof(int32_t), Kind::Plain, 0, kAllButElement},
    {22, "unsigned int", sizeof(uint32_t), Kind::Plain, 0, kAllButElement},
    // 32 bits in every stored form, whatever the platform's long.
    {23, "long", sizeof(int32_t), Kind::Plain, 0, kAllButElement},
    {24, "unsigned long", sizeof(uint32_t), Kind::Plain, 0, kAllButElement},
    {25, "float", sizeof(float), Kind::Plain, 0, kAllButElement},
    {26, "kiv::bitvec", sizeof(kiv::bitvec), Kind::Plain, 0, kAllButElement},
    {30, "kiv::cstring", sizeof(kiv::cstring), Kind::Plain, 0, kAllButElement},
    {31, "decimal", sizeof(decimal), Kind::Plain, 0, kAllButElement},
    {32, "circ", sizeof(circ), Kind::Plain, 0, kAllButElement},
    {36, "FDateFormat", sizeof(FDateFormat), Kind::Enum, 0, kAllButElement},
    {39, "Month", sizeof(Month), Kind::Enum, 0, kAllButElement},
    {40, "Date", sizeof(Date), Kind::Class, 0, kArchiveForms},
    {41, "Percentage", sizeof(Percentage), Kind::Plain, 0, kAllButElement},
    {42, "kiv::wstring", sizeof(kiv::wstring), Kind::Plain, 0, kAllButElement},
    {233, "kiv::vector<unsigned int>", sizeof(kiv::vector<unsigned int>), Kind::Container, 22, kAll},
    {368, "kiv::vector<short>", sizeof(kiv::vector<short>), Kind::Container, 19, kAll},
    {487, "kiv::vector<unsigned short>", sizeof(kiv::vector<unsigned short>), Kind::Container, 20, kAll},
    {491, "kiv::vector<int>", sizeof(kiv::vector<int>), Kind::Container, 21, kAll},
    {773, "software_id", sizeof(software_id), Kind::Plain, 0, kAllButElement},
    {1124, "ArtNet::UniverseAddress", sizeof(ArtNet::UniverseAddress), Kind::Class, 0, kHeapClass},
    {1125, "ArtNet::Address", sizeof(ArtNet::Address), Kind::Class, 0, kHeapClass},
    {1149, "Vek::Guid", sizeof(Vek::Guid), Kind::Class, 0, kHeapClass},
    {1177, "Vek::DeviceId", sizeof(Vek::DeviceId), Kind::Plain, 0, kAllButElement},
    {1311, "std::set< unsigned int >", sizeof(std::set<unsigned int>), Kind::Container, 22, kAll},
    {1312, "std::list< unsigned int >", sizeof(std::list<unsigned int>), Kind::Container, 22, kAll},
    {1313, "std::vector< unsigned int >", sizeof(std::vector<unsigned int>), Kind::Container, 22, kAll},
    {1349, "std::vector< unsigned char>", sizeof(std::vector<unsigned char>), Kind::Container, 17, kAll},
    {1350, "ByteBuffer", sizeof(ByteBuffer), Kind::Class, 0, kAllButElement},
    {1645, "QString", sizeof(QString), Kind::Plain, 0, kAllButElement},
    {1650, "double", sizeof(double), Kind::Plain, 0, kAllButElement},
};

// The layout is checked first, so a type with a layout is a Class whatever else it has. Then the
// enum descriptor is checked, and a non-zero element code marks a container.
Kind KindOf(const xtti::type_reg& type)
{
    if (type.m_layout != nullptr)
        return Kind::Class;
    if (type.m_enum != nullptr)
        return Kind::Enum;
    return type.m_elementCode != 0 ? Kind::Container : Kind::Plain;
}

TEST(RegisteredTypes, EveryCodeHasItsNameSizeKindElementAndSlots)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.name);
        const xtti::type_reg* type = xtti::Find(row.code);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->m_code, row.code);
        EXPECT_STREQ(type->m_name, row.name);
        EXPECT_EQ(type->m_size, row.size);
        EXPECT_EQ(type->m_reserved, 0u);
        EXPECT_TRUE(KindOf(*type) == row.kind);
        EXPECT_EQ(type->m_elementCode, row.element);
        EXPECT_EQ(type->m_containerOffset, 0u);
        // Comparing the slot names rather than the masks makes a failure show which slots differ.
        EXPECT_EQ(SlotNames(Offered(*type)), SlotNames(row.slots));
        if (type->m_layout != nullptr) {
            EXPECT_EQ(type->m_layout->m_conversions, nullptr);
        }
    }
}

// ---- Every alias ---------------------------------------------------------------------

struct AliasRow {
    uint32_t alias;
    uint32_t final;
};

// Each alias with the final type it resolves to, including aliases that chain through another
// alias and those registered by other components.
const AliasRow kAliases[] = {
    {1123, 22}, // through 1135, registered by Art-Net
    {86, 22},   {87, 22}, // Os
    {1135, 22}, {15, 20},  {27, 42},  {33, 31},  {34, 42}, {35, 42}, // 34 and 35 through 27
    {37, 22},   {38, 22},  {43, 22},  {44, 22},  {45, 22}, {46, 22}, {47, 22},
    {48, 21},   {49, 21},  {50, 21},  {51, 22},  {507, 32}, {1069, 21},
    {1147, 22}, {1148, 22}, // messaging
};

TEST(RegisteredTypes, EveryAliasGivesItsFinalTypesDescriptor)
{
    for (const AliasRow& row : kAliases) {
        SCOPED_TRACE(row.alias);
        const xtti::type_reg* type = xtti::Find(row.alias);
        ASSERT_NE(type, nullptr);
        // An alias has no descriptor of its own: Find returns the final type's, which carries the
        // final code.
        EXPECT_EQ(type->m_code, row.final);
        EXPECT_EQ(type, xtti::Find(row.final));
    }
}

// Every code below type_code_limit is tried. A new type or alias must be added to kTypes or
// kAliases, or this test fails.
TEST(RegisteredTypes, NoOtherCodeIsRegistered)
{
    std::set<uint32_t> known;
    for (const TypeRow& row : kTypes)
        known.insert(row.code);
    for (const AliasRow& row : kAliases)
        known.insert(row.alias);
    for (uint32_t code = 0; code < xtti::type_code_limit; ++code) {
        if (known.count(code) == 0) {
            EXPECT_EQ(xtti::Find(code), nullptr) << code;
        }
    }
}

// ---- Class layouts -------------------------------------------------------------------

struct EntryRow {
    size_t offset;
    uint16_t flags;
    uint16_t type;
    uint16_t data;
    const char16_t* name;
};

// Checks a class's member and base counts and then each entry, in order.
void ExpectLayout(uint32_t code, uint16_t members, uint16_t bases, const std::vector<EntryRow>& entries)
{
    const xtti::type_reg& type = xtti::Lookup(code);
    SCOPED_TRACE(type.m_name);
    ASSERT_NE(type.m_layout, nullptr);
    const xtti::class_layout& layout = *type.m_layout;
    EXPECT_EQ(layout.m_members, members);
    EXPECT_EQ(layout.m_bases, bases);
    EXPECT_EQ(layout.m_reserved, 0u);
    // An ASSERT, so the loop below never indexes past the layout's entries.
    ASSERT_EQ(layout.entry_count(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const xtti::class_entry& entry = layout.m_entries[i];
        EXPECT_EQ(entry.m_offset, entries[i].offset);
        EXPECT_EQ(entry.m_flags, entries[i].flags);
        EXPECT_EQ(entry.m_typeCode, entries[i].type);
        EXPECT_EQ(entry.m_dataCode, entries[i].data);
        EXPECT_EQ(std::u16string(entry.m_name), entries[i].name);
        EXPECT_EQ(entry.m_since, 0u);
    }
}

// The offset of a member within an object, found from the two addresses.
template <typename C, typename M>
size_t OffsetIn(const C& object, const M& member)
{
    return static_cast<size_t>(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&object));
}

TEST(RegisteredTypes, ClassLayoutsNameTheirMembersAndBases)
{
    const Date date;
    ExpectLayout(40, 3, 0,
                 {{OffsetIn(date, date.day), 0, 37, 17, u"day"},
                  {OffsetIn(date, date.month), 0, 39, 18, u"month"},
                  {OffsetIn(date, date.year), 0, 38, 19, u"year"}});

    const ArtNet::UniverseAddress universe;
    ExpectLayout(1124, 2, 0,
                 {{OffsetIn(universe, universe.m_subNetIndex), 0, 20, 2388, u"m_subNetIndex"},
                  {OffsetIn(universe, universe.m_universeIndex), 0, 20, 2389, u"m_universeIndex"}});

    const ArtNet::Address address;
    ExpectLayout(1125, 2, 0,
                 {{OffsetIn(address, address.m_nodeAddress), 0, 1123, 2390, u"m_nodeAddress"},
                  {OffsetIn(address, address.m_universeAddress), 0, 1124, 2391, u"m_universeAddress"}});

    const Vek::Guid guid;
    ExpectLayout(1149, 3, 0,
                 {{OffsetIn(guid, guid.m_nodeType), 0, 1147, 2440, u"m_nodeType"},
                  {OffsetIn(guid, guid.m_nodeIndex), 0, 1148, 2441, u"m_nodeIndex"},
                  {OffsetIn(guid, guid.m_deviceId), 0, 1177, 2498, u"m_deviceId"}});

    // The base's entry spells its name with a blank before the closing sign.
    ExpectLayout(1350, 0, 1, {{0, xtti::entry_flag::no_name, 1349, 2851, u"std::vector< unsigned char >"}});
}

TEST(RegisteredTypes, ByteBufferFindsItsBaseAtOffsetZero)
{
    // Starting from 99 shows that FindMember writes the offset it finds.
    uint32_t offset = 99;
    const xtti::class_entry* base = xtti::FindMember(xtti::Lookup(1350), 1349, offset);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->m_typeCode, 1349u);
    EXPECT_EQ(offset, 0u);
}

// ---- Enums ---------------------------------------------------------------------------

struct EnumRow {
    uint32_t code;
    uint32_t defaultValue;
    uint32_t fallback;
    uint32_t minimum;
    std::vector<std::u16string> names;
};

TEST(RegisteredTypes, EnumsHoldTheirRangeDefaultFallbackAndLiteralNames)
{
    const EnumRow rows[] = {
        {36, 0, 4, 0, {u"dd/mm/yy", u"mm/dd/yy", u"dd month yy", u"month dd yy"}},
        {39, 1, 13, 1,
         {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
          u"October", u"November", u"December"}},
    };
    for (const EnumRow& row : rows) {
        const xtti::type_reg& type = xtti::Lookup(row.code);
        SCOPED_TRACE(type.m_name);
        ASSERT_NE(type.m_enum, nullptr);
        const xtti::enum_desc& desc = *type.m_enum;
        const auto count = static_cast<uint32_t>(row.names.size());
        EXPECT_EQ(desc.m_default, row.defaultValue);
        EXPECT_EQ(desc.m_fallback, row.fallback);
        EXPECT_EQ(desc.m_minimum, row.minimum);
        // For example, Month gives 1 + 12 - 1 = 12 and FDateFormat gives 0 + 4 - 1 = 3.
        EXPECT_EQ(desc.m_maximum, row.minimum + count - 1);
        EXPECT_EQ(desc.m_count, count);
        for (uint32_t i = 0; i < count; ++i) {
            // Literals, never catalogue ids: the same word for display and for the archive.
            EXPECT_EQ(std::u16string(xtti::EnumName(desc, row.minimum + i)), row.names[i]);
            EXPECT_EQ(std::u16string(xtti::EnumNameId(desc, row.minimum + i)), row.names[i]);
        }
        EXPECT_EQ(std::u16string(xtti::EnumName(desc, desc.m_fallback)), u"#Invalid#");

        // The New slot starts an enum at its default value: DayMonthYear (0) or January (1).
        void* made = type.New(type);
        EXPECT_EQ(*static_cast<uint32_t*>(made), row.defaultValue);
        type.Delete(made, type);
    }
}

// Formats a 32-bit value through the type's ToText, with room for 64 characters.
std::u16string Shown(const xtti::type_reg& type, uint32_t value)
{
    kiv::text<char16_t> text(64);
    type.ToText(text, &value, type);
    return std::u16string(text.c_str(), text.size());
}

TEST(RegisteredTypes, MonthFromTextMatchesAWholeNameOrStoresTheFallback)
{
    const xtti::type_reg& month = xtti::Lookup(39);
    // Only a whole name matches, in any letter case: "DECEMBER" gives 12 and shows as "December".
    // A prefix, a trailing blank or an unknown word stores 13, the fallback, which shows as
    // "#Invalid#".
    const struct {
        const char16_t* text;
        uint32_t value;
        const char16_t* shown;
    } cases[] = {
        {u"April", 4, u"April"},
        {u"DECEMBER", 12, u"December"},
        {u"Apr", 13, u"#Invalid#"},
        {u"April ", 13, u"#Invalid#"},
        {u"Smarch", 13, u"#Invalid#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::u16string(c.text).size()));
        kiv::text<char16_t> text(c.text);
        uint32_t value = 0;
        month.FromText(text, &value, month);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(Shown(month, value), c.shown);
    }
}

// ---- Edge cases of single types ------------------------------------------------------

ByteBuffer Buffer(std::initializer_list<unsigned char> bytes) { return ByteBuffer(bytes); }

TEST(RegisteredTypes, ByteBuffersCompareTheirBytesUnsignedAndTheShorterFirst)
{
    const xtti::type_reg& type = xtti::Lookup(1350);
    // The first differing byte decides before the lengths do: {1, 3} orders after {1, 2, 9}. Only
    // when one buffer is a prefix of the other does the shorter come first.
    const struct {
        ByteBuffer left;
        ByteBuffer right;
        int sign;
    } cases[] = {
        {Buffer({}), Buffer({}), 0},
        {Buffer({1, 2}), Buffer({1, 2}), 0},
        {Buffer({1, 2}), Buffer({1, 2, 0}), -1},
        {Buffer({1, 2, 0}), Buffer({1, 2}), 1},
        {Buffer({1, 3}), Buffer({1, 2, 9}), 1},
        // Unsigned: 0x80 orders after 0x7F.
        {Buffer({0x80}), Buffer({0x7F}), 1},
        {Buffer({0x00}), Buffer({0xFF}), -1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        const int32_t result = type.Compare(&cases[i].left, &cases[i].right, type);
        // Compare may return any magnitude, so only its sign is checked.
        EXPECT_EQ((result > 0) - (result < 0), cases[i].sign) << result;
    }
}

// The sign of the type's Compare of two objects.
template <typename T>
int CompareSign(uint32_t code, const T& left, const T& right)
{
    const xtti::type_reg& type = xtti::Lookup(code);
    // Compare takes pointers to two objects of the type that code registers.
    const int32_t result = type.Compare(&left, &right, type);
    return (result > 0) - (result < 0);
}

TEST(RegisteredTypes, UnsignedIntegersAndTheirContainersCompareAsUnsignedValues)
{
    constexpr uint32_t kHigh = 0x80000000u; // 2^31
    constexpr uint32_t kLow = 0x7FFFFFFFu;  // 2^31 - 1
    EXPECT_EQ(CompareSign<uint32_t>(22, kHigh, kLow), 1);                   // unsigned int
    // 1147 is a messaging alias of unsigned int, and Lookup returns unsigned int's descriptor, so
    // it compares unsigned too.
    EXPECT_EQ(CompareSign<uint32_t>(1147, 0xFFFFFFFFu, 0), 1);               // an alias of it
    EXPECT_EQ(CompareSign<uint32_t>(24, kLow, kHigh), -1);                  // unsigned long
    // As int32_t, 0x80000000 is -2^31, so it orders below 0x7FFFFFFF.
    EXPECT_EQ(CompareSign<int32_t>(21, int32_t(kHigh), int32_t(kLow)), -1); // int stays signed
    // Containers compare element by element with the element type's order, so each high/low pair
    // decides by unsigned value.
    EXPECT_EQ(CompareSign(233, kiv::vector<unsigned int>(1, kHigh), kiv::vector<unsigned int>(1, kLow)), 1);
    EXPECT_EQ(CompareSign(1311, std::set<unsigned int>{kHigh}, std::set<unsigned int>{kLow}), 1);
    EXPECT_EQ(CompareSign(1312, std::list<unsigned int>{kLow}, std::list<unsigned int>{kHigh}), -1);
    EXPECT_EQ(CompareSign(1313, std::vector<unsigned int>{kHigh}, std::vector<unsigned int>{kLow}), 1);
}

TEST(RegisteredTypes, AddressTypesAreMadeUnsetAndClonedWhole)
{
    const xtti::type_reg& universeType = xtti::Lookup(1124);
    auto* universe = static_cast<ArtNet::UniverseAddress*>(universeType.New(universeType));
    // New gives a universe address with both indexes at 16, and a node address of 0.
    EXPECT_EQ(universe->m_subNetIndex, 16);
    EXPECT_EQ(universe->m_universeIndex, 16);
    universe->m_subNetIndex = 3;
    universe->m_universeIndex = 9;
    auto* universeCopy = static_cast<ArtNet::UniverseAddress*>(universeType.Clone(universe, universeType));
    // The original is freed before the clone is read, so the clone has to hold its own copy of the
    // values.
    universeType.Delete(universe, universeType);
    EXPECT_EQ(universeCopy->m_subNetIndex, 3);
    EXPECT_EQ(universeCopy->m_universeIndex, 9);
    universeType.Delete(universeCopy, universeType);
    // Deleting null through the descriptor is expected to do nothing.
    universeType.Delete(nullptr, universeType);

    const xtti::type_reg& addressType = xtti::Lookup(1125);
    auto* address = static_cast<ArtNet::Address*>(addressType.New(addressType));
    EXPECT_EQ(address->m_nodeAddress, 0u);
    EXPECT_EQ(address->m_universeAddress.m_subNetIndex, 16);
    EXPECT_EQ(address->m_universeAddress.m_universeIndex, 16);
    address->m_nodeAddress = 0x0A000001;
    address->m_universeAddress.m_subNetIndex = 1;
    address->m_universeAddress.m_universeIndex = 2;
    auto* addressCopy = static_cast<ArtNet::Address*>(addressType.Clone(address, addressType));
    addressType.Delete(address, addressType);
    EXPECT_EQ(addressCopy->m_nodeAddress, 0x0A000001u);
    EXPECT_EQ(addressCopy->m_universeAddress.m_subNetIndex, 1);
    EXPECT_EQ(addressCopy->m_universeAddress.m_universeIndex, 2);
    addressType.Delete(addressCopy, addressType);
}

} // namespace
