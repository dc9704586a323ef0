// The registry while the program loads and before its initialisation step:
// this program never runs the step itself, except in child processes.

#include "xtti/type_reg.h"

#include "kivlib/exception.h"
#include "os/log_context.h"
#include "xtti/unknown.h"
#include "xtti/xtti_log.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Builds a 4-byte descriptor with no layout and no operations; the constructor enters it in the
// table, so every call registers a type.
xtti::type_reg MakeDescriptor(uint32_t code, const char* name)
{
    return xtti::type_reg(code, name, 4, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

// Registered at load, as the library's descriptors are. Descriptors live as
// long as the program: the table keeps their addresses.
xtti::type_reg g_number = MakeDescriptor(22, "unsigned int");
// 1711 is the highest code accepted here; CodesAtTheLimitAreRefused shows that 1712 throws.
xtti::type_reg g_last = MakeDescriptor(1711, "Last");
// After the initialisation step, code 1135 resolves to g_number's descriptor, which has code 22.
xtti::RegisterAlias g_alias(1135, 22);

// Runs the initialisation step in a child process and exits 0 when `check`
// holds there; the parent's registry stays uninitialised.
#define EXPECT_AFTER_INITIALISE(check)                                                                 \
    EXPECT_EXIT(                                                                                       \
        {                                                                                              \
            xtti::Initialise();                                                                        \
            std::_Exit((check) ? 0 : 1);                                                               \
        },                                                                                             \
        ::testing::ExitedWithCode(0), "")

// Codes 22, 1135 and 1711 are registered at load, yet none is found until the initialisation step
// runs; 0xFFFFFFFF checks a code past the limit.
TEST(RegistryBeforeInitialise, NoCodeIsFound)
{
    for (uint32_t code = 0; code < xtti::type_code_limit; ++code)
        ASSERT_EQ(xtti::Find(code), nullptr) << code;
    EXPECT_EQ(xtti::Find(0xFFFFFFFFu), nullptr);
}

// The message gives the code in decimal, even when the code is beyond the limit.
TEST(RegistryBeforeInitialise, LookupThrowsUnknownWithTheCode)
{
    try {
        xtti::Lookup(22);
        FAIL() << "no exception";
    } catch (const xtti::unknown& e) {
        EXPECT_EQ(e.what(), u"type code 22 is not registered");
    }
    try {
        // The catch below expects the same xtti::unknown to also match as a kiv::runtime;
        // otherwise the exception would escape and the test would fail.
        xtti::Lookup(4000000000u);
        FAIL() << "no exception";
    } catch (const kiv::runtime& e) {
        EXPECT_EQ(e.what(), u"type code 4000000000 is not registered");
    }
}

// The descriptor is static because the table keeps its address. 1700 is below the limit, so
// construction succeeds.
TEST(RegistryBeforeInitialise, RegistrationFillsTheDescriptor)
{
    static const xtti::class_entry entries[] = {{0, 0, 22, 7, u"m_value", 0}};
    static const xtti::class_layout layout = {1, 0, entries, 0, nullptr};
    // A lambda without captures converts to CompareFn, so the stored pointer can be compared with
    // it further down.
    auto compare = [](const void*, const void*, const xtti::type_reg&) { return int32_t(0); };
    // Registered for good: the table never lets go of a descriptor.
    static const xtti::type_reg type(1700, "Holder", 12, 0, &layout, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, compare, nullptr, nullptr,
                              nullptr, 0xFFFF);
    EXPECT_EQ(type.m_code, 1700u);
    EXPECT_STREQ(type.m_name, "Holder");
    EXPECT_EQ(type.m_size, 12u);
    EXPECT_EQ(type.m_layout, &layout);
    EXPECT_EQ(type.m_enum, nullptr);
    EXPECT_EQ(type.Compare, static_cast<xtti::CompareFn>(compare));
    EXPECT_EQ(type.m_elementCode, 0xFFFFu);
    // The container offset is not among the values passed in, and it reads 0.
    EXPECT_EQ(type.m_containerOffset, 0u);
}

// The constructor refuses an out-of-range code before anything enters the table. For an alias,
// both the alias code and the target code are checked.
TEST(RegistryBeforeInitialise, CodesAtTheLimitAreRefused)
{
    try {
        MakeDescriptor(1712, "Beyond");
        FAIL() << "no exception";
    } catch (const kiv::boundary& e) {
        EXPECT_EQ(e.what(), u"boundary exception");
    }
    EXPECT_THROW(MakeDescriptor(0xFFFFFFFFu, "Far"), kiv::boundary);
    EXPECT_THROW(xtti::RegisterAlias(1712, 22), kiv::boundary);
    EXPECT_THROW(xtti::RegisterAlias(22, 1712), kiv::boundary);
}

TEST(RegistryBeforeInitialise, RefusedAliasesLeaveTheTable)
{
    EXPECT_THROW(xtti::RegisterAlias(22, 1712), kiv::boundary);
    EXPECT_THROW(xtti::RegisterAlias(1711, 5000), kiv::boundary);
    // The refused aliases changed nothing: 22 and 1711 keep their descriptors, and 1135 still
    // resolves to g_number.
    EXPECT_AFTER_INITIALISE(xtti::Find(22) == &g_number && xtti::Find(1711) == &g_last &&
                            xtti::Find(1135) == &g_number);
}

TEST(RegistryBeforeInitialise, TheStepMakesTheLoadedRegistrationsFound)
{
    // Lookup through the alias returns the target's own descriptor, so m_code is 22, not 1135.
    // Code 21 was never registered.
    EXPECT_AFTER_INITIALISE(&xtti::Lookup(1135) == &g_number && xtti::Lookup(1135).m_code == 22 &&
                            xtti::Find(21) == nullptr);
}

TEST(RegistryBeforeInitialise, TheLogContextIsAnXttiRootWithoutDetail)
{
    const Os::Log::Context& context = xtti::GetLogContext();
    EXPECT_EQ(context.GetName(), "Xtti");
    EXPECT_EQ(context.GetParent(), nullptr);
    EXPECT_EQ(context.GetMaskForTesting(), Os::Log::kEveryLevelButDetail);
    // Each call returns the same context object.
    EXPECT_EQ(&context, &xtti::GetLogContext());
}

TEST(RegistryDeathTest, RegistrationAfterInitialiseTraps)
{
    // Each death statement runs in a fresh child process, so each one must run the initialisation
    // step before registering late.
    EXPECT_DEATH(
        {
            xtti::Initialise();
            MakeDescriptor(30, "Late");
        },
        "Trap: 'initialised' is TRUE");
    EXPECT_DEATH(
        {
            xtti::Initialise();
            xtti::RegisterAlias(31, 22);
        },
        "Trap: 'initialised' is TRUE");
}

} // namespace
