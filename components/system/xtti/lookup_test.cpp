// Lookups, aliases and the base-class search once the initialisation step has
// run over registrations made while the program loaded.

#include "xtti/type_reg.h"

#include "xtti/type_test_support.h"
#include "xtti/unknown.h"

#include <gtest/gtest.h>

namespace {

using xtti::test_support::BaseOffset;

xtti::type_reg Descriptor(uint32_t code, const char* name, const xtti::class_layout* layout = nullptr)
{
    return xtti::type_reg(code, name, 4, 0, layout, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

// Aliases registered before their targets, as static initialisers may run.
xtti::RegisterAlias g_viaChain(1123, 1135);
xtti::RegisterAlias g_direct(1135, 22);
xtti::type_reg g_unsigned = Descriptor(22, "unsigned int");
xtti::type_reg g_last = Descriptor(1711, "Last");

// Chains that lead nowhere: to an empty code, through a broken alias, round a loop.
xtti::RegisterAlias g_toEmpty(1400, 1401);
xtti::RegisterAlias g_toBroken(1402, 1400);
xtti::RegisterAlias g_loopA(1410, 1411);
xtti::RegisterAlias g_loopB(1411, 1410);
xtti::RegisterAlias g_self(1412, 1412);

// The last registration of a code wins, descriptor or alias.
xtti::type_reg g_replaced = Descriptor(1420, "Replaced");
xtti::RegisterAlias g_replacing(1420, 22);
xtti::RegisterAlias g_replacedAlias(1421, 22);
xtti::type_reg g_replacingDescriptor = Descriptor(1421, "Replacing");

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::initialised_registry);

TEST(RegistryLookup, AliasesGiveTheDescriptorAtTheEndOfTheirChain)
{
    EXPECT_EQ(&xtti::Lookup(22), &g_unsigned);
    EXPECT_EQ(&xtti::Lookup(1135), &g_unsigned);
    const xtti::type_reg& chained = xtti::Lookup(1123);
    EXPECT_EQ(&chained, &g_unsigned);
    EXPECT_EQ(chained.m_code, 22u);
    EXPECT_STREQ(chained.m_name, "unsigned int");
}

TEST(RegistryLookup, ChainsThatLeadNowhereAreNotRegistered)
{
    for (uint32_t code : {1400u, 1401u, 1402u, 1410u, 1411u, 1412u}) {
        EXPECT_EQ(xtti::Find(code), nullptr) << code;
        EXPECT_THROW(xtti::Lookup(code), xtti::unknown) << code;
    }
}

TEST(RegistryLookup, TheLastRegistrationOfACodeWins)
{
    EXPECT_EQ(xtti::Find(1420), &g_unsigned);
    EXPECT_EQ(xtti::Find(1421), &g_replacingDescriptor);
}

TEST(RegistryLookup, EveryCodeBelowTheLimitCanBeLookedUp)
{
    EXPECT_EQ(&xtti::Lookup(1711), &g_last);
    EXPECT_EQ(xtti::Find(0), nullptr);
    EXPECT_EQ(xtti::Find(21), nullptr);
    for (uint32_t code : {1712u, 1713u, 0xFFFFFFFFu}) {
        EXPECT_EQ(xtti::Find(code), nullptr) << code;
        EXPECT_THROW(xtti::Lookup(code), xtti::unknown) << code;
    }
    try {
        xtti::Lookup(21);
        FAIL() << "no exception";
    } catch (const xtti::unknown& e) {
        EXPECT_EQ(e.what(), u"type code 21 is not registered");
    }
}

TEST(RegistryLookup, ASecondInitialisationChangesNothing)
{
    xtti::Initialise();
    EXPECT_EQ(xtti::Find(1123), &g_unsigned);
    EXPECT_EQ(xtti::Find(1400), nullptr);
}

// A small hierarchy whose bases lie at non-zero offsets:
//   Leaf : Root, Middle     Middle : Pad, Left
struct Root {
    int32_t r;
};
struct Pad {
    int64_t p;
};
struct Left {
    int16_t l;
};
struct Middle : Pad, Left {
    int32_t m;
};
struct Leaf : Root, Middle {
    int32_t f;
};

template <typename Derived, typename Base>
uint32_t ActualOffset(const Derived& object)
{
    const Base* base = &object;
    return static_cast<uint32_t>(reinterpret_cast<const char*>(base) - reinterpret_cast<const char*>(&object));
}

// Root (1201) has no descriptor: Leaf names it, but it has no bases to search.
constexpr uint32_t kRoot = 1201, kPad = 1202, kLeft = 1203, kMiddle = 1204, kLeaf = 1205;
constexpr uint32_t kLeftAlias = 1206, kAliasing = 1207, kHolder = 1208, kUnregistered = 1299;

const xtti::class_entry g_middleEntries[] = {
    {0, 0, 21, 1, u"m_m", 0},
    {BaseOffset<Middle, Pad>(), xtti::entry_flag::no_name, kPad, 2, u"Pad", 0},
    {BaseOffset<Middle, Left>(), xtti::entry_flag::no_name, kLeft, 3, u"Left", 0},
};
const xtti::class_layout g_middleLayout = {1, 2, g_middleEntries, 0, nullptr};

const xtti::class_entry g_leafEntries[] = {
    {0, 0, 21, 1, u"f", 0},
    {BaseOffset<Leaf, Root>(), xtti::entry_flag::no_name, kRoot, 2, u"Root", 0},
    {BaseOffset<Leaf, Middle>(), xtti::entry_flag::no_name, kMiddle, 3, u"Middle", 0},
};
const xtti::class_layout g_leafLayout = {1, 2, g_leafEntries, 0, nullptr};

// A base named through an alias of Left.
const xtti::class_entry g_aliasingEntries[] = {{4, xtti::entry_flag::no_name, kLeftAlias, 1, u"Left", 0}};
const xtti::class_layout g_aliasingLayout = {0, 1, g_aliasingEntries, 0, nullptr};

// Left only as a member, and a base that is not registered before it.
const xtti::class_entry g_holderEntries[] = {
    {0, 0, kLeft, 1, u"m_left", 0},
    {8, xtti::entry_flag::no_name, kUnregistered, 2, u"Unknown", 0},
    {12, xtti::entry_flag::no_name, kPad, 3, u"Pad", 0},
};
const xtti::class_layout g_holderLayout = {1, 2, g_holderEntries, 0, nullptr};

xtti::type_reg g_pad = Descriptor(kPad, "Pad");
xtti::type_reg g_left = Descriptor(kLeft, "Left");
xtti::type_reg g_middle = Descriptor(kMiddle, "Middle", &g_middleLayout);
xtti::type_reg g_leaf = Descriptor(kLeaf, "Leaf", &g_leafLayout);
xtti::RegisterAlias g_leftAlias(kLeftAlias, kLeft);
xtti::type_reg g_aliasing = Descriptor(kAliasing, "Aliasing", &g_aliasingLayout);
xtti::type_reg g_holder = Descriptor(kHolder, "Holder", &g_holderLayout);

TEST(RegistryFindMember, FindsBasesAtEveryDepthWithTheirOffsets)
{
    const Leaf leaf{};
    struct Case {
        uint32_t baseClass;
        const xtti::class_entry* entry;
        uint32_t offset;
    };
    const Case cases[] = {
        {kRoot, &g_leafEntries[1], ActualOffset<Leaf, Root>(leaf)},
        {kMiddle, &g_leafEntries[2], ActualOffset<Leaf, Middle>(leaf)},
        {kPad, &g_middleEntries[1], ActualOffset<Leaf, Pad>(leaf)},
        {kLeft, &g_middleEntries[2], ActualOffset<Leaf, Left>(leaf)},
    };
    // The layout is laid out as the test means: Left sits deep inside Leaf.
    const uint32_t leftOffset = ActualOffset<Leaf, Left>(leaf);
    ASSERT_NE(leftOffset, 0u);
    ASSERT_NE(leftOffset, cases[1].offset);
    for (const Case& c : cases) {
        uint32_t offset = 0xDEAD;
        EXPECT_EQ(xtti::FindMember(g_leaf, c.baseClass, offset), c.entry) << c.baseClass;
        EXPECT_EQ(offset, c.offset) << c.baseClass;
    }
}

TEST(RegistryFindMember, WhatIsNoBaseGivesNoneAndOffsetZero)
{
    struct Case {
        const xtti::type_reg* type;
        uint32_t baseClass;
    };
    const Case cases[] = {
        {&g_pad, kLeft},          // no class layout
        {&g_middle, kLeaf},       // a derived class is no base
        {&g_leaf, 21},            // member types are not bases
        {&g_holder, kLeft},       // only a member of Left
        {&g_aliasing, kLeft},     // the base is named by an alias of Left
        {&g_leaf, kUnregistered}, // nowhere
    };
    for (const Case& c : cases) {
        uint32_t offset = 0xDEAD;
        EXPECT_EQ(xtti::FindMember(*c.type, c.baseClass, offset), nullptr) << c.type->m_name << " " << c.baseClass;
        EXPECT_EQ(offset, 0u) << c.type->m_name << " " << c.baseClass;
    }
}

TEST(RegistryFindMember, SearchesPastABaseWithoutDescriptor)
{
    uint32_t offset = 0;
    EXPECT_EQ(xtti::FindMember(g_holder, kPad, offset), &g_holderEntries[2]);
    EXPECT_EQ(offset, 12u);
    EXPECT_EQ(xtti::FindMember(g_aliasing, kLeftAlias, offset), &g_aliasingEntries[0]);
    EXPECT_EQ(offset, 4u);
}

TEST(RegistryFindMemberDeathTest, AskingForTheTypeItselfTraps)
{
    uint32_t offset = 0;
    EXPECT_DEATH(xtti::FindMember(g_leaf, kLeaf, offset), "Trap: '&type == typeDatabase\\[baseClass\\]' is TRUE");
}

} // namespace
