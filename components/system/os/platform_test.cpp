/*
 * Tests the platform facts record and its handle against the test registry store. Each
 * PlatformTest begins with an empty store and no record, so Build and Get see only what the test
 * stores. The tests cover the defaults, the registry reads and their failures, CompactMode parsing
 * and processor-name trimming. They also check that a failed first construction is retried, that
 * concurrent first constructions build once, and the tables for product names, OS names, kernel
 * names, memory text and trimming.
 */
#include "os/platform.h"

#include "os/log_context.h"
#include "os/platform_internal.h"
#include "os/registry.h"
#include "os/registry_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Os::PlatformImpl;
namespace Store = Os::RegistryDetail::Store;

// Cuts each UTF-16 unit to a char, so it is applied only to texts that are all ASCII.
std::string Narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}

// Every test starts from an empty store and no process-wide record, and
// leaves the production store behind it.
class PlatformTest : public ::testing::Test {
protected:
    // The store is cleared before the record is dropped, so any rebuild reads only this test's
    // data.
    void SetUp() override
    {
        Store::ClearForTesting();
        Os::PlatformDetail::DiscardRecordForTesting();
    }
    // The record is dropped before the production store is restored, so no record built from test
    // data outlives the test.
    void TearDown() override
    {
        Os::PlatformDetail::DiscardRecordForTesting();
        Store::ResetForTesting();
    }
};

TEST_F(PlatformTest, RecordWithoutRegistryKeys)
{
    // With an empty store, Build keeps every default and leaves the registry strings empty, and it
    // still does not throw.
    const PlatformImpl record = PlatformImpl::Build();
    EXPECT_EQ(record.m_productType, 6u);
    EXPECT_FALSE(record.m_compactMode);
    EXPECT_TRUE(record.m_requiresArtNetAdapter);
    EXPECT_TRUE(record.m_oemRevision.empty());
    EXPECT_TRUE(record.m_buildDate.empty());
    EXPECT_TRUE(record.m_processorName.empty());
    EXPECT_EQ(record.m_oemCode, 0xFFFF);
    // The machine's own facts.
    EXPECT_GT(record.m_totalPhysicalMemory, 0u);
    EXPECT_EQ(Narrow(record.m_memoryText), Narrow(PlatformImpl::MemoryText(record.m_totalPhysicalMemory)));
    // rfind with position 0 is a prefix test.
    EXPECT_EQ(Narrow(record.m_osName).rfind("Linux ", 0), 0u) << Narrow(record.m_osName);
}

TEST_F(PlatformTest, RecordReadsTheRegistryValues)
{
    // A 300-character value is used to check that reads keep long strings whole. It is compared
    // directly, not narrowed.
    const std::u16string longDate(300, u'7');
    Store::SetStringForTesting(PlatformImpl::kRunTimeIdKey, PlatformImpl::kOemRevisionValue, u"rev 4");
    Store::SetStringForTesting(PlatformImpl::kRunTimeIdKey, PlatformImpl::kBuildDateValue, longDate);
    Store::SetStringForTesting(PlatformImpl::kProcessorKey, PlatformImpl::kProcessorNameValue, u"  Model 9  ");
    // Stored as 1 so that m_compactMode turns true.
    Store::SetDwordForTesting(PlatformImpl::kConsoleKey, PlatformImpl::kCompactModeValue, 1);
    const PlatformImpl record = PlatformImpl::Build();
    EXPECT_EQ(Narrow(record.m_oemRevision), "rev 4");
    EXPECT_TRUE(record.m_buildDate == longDate) << record.m_buildDate.size();
    EXPECT_EQ(Narrow(record.m_processorName), "Model 9");
    EXPECT_TRUE(record.m_compactMode);
}

TEST_F(PlatformTest, CompactModeOnlyWhenOne)
{
    const std::u16string key = PlatformImpl::kConsoleKey;
    const std::u16string value = PlatformImpl::kCompactModeValue;
    struct {
        const char* what;
        std::function<void()> fill;
        bool compact;
    } cases[] = {
        {"missing key", [] {}, false},
        {"missing value", [&] { Store::AddKeyForTesting(key); }, false},
        {"0", [&] { Store::SetDwordForTesting(key, value, 0); }, false},
        {"1", [&] { Store::SetDwordForTesting(key, value, 1); }, true},
        {"2", [&] { Store::SetDwordForTesting(key, value, 2); }, false},
        {"0x101", [&] { Store::SetDwordForTesting(key, value, 0x101); }, false},
        // The exception of a key that cannot be opened is caught here.
        {"key refused", [&] {
             Store::SetDwordForTesting(key, value, 1);
             Store::LimitOpensForTesting(key, 1);
         },
         false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Store::ClearForTesting();
        c.fill();
        // Starts as the opposite of the expected value, so a throw that skips the assignment fails
        // the check below.
        bool compact = !c.compact;
        EXPECT_NO_THROW(compact = PlatformImpl::Build().m_compactMode);
        EXPECT_EQ(compact, c.compact);
    }
}

TEST_F(PlatformTest, ProcessorNameLosesItsOuterBlanks)
{
    struct {
        std::u16string stored;
        std::string expected;
    } cases[] = {
        {u"Model 9", "Model 9"},
        {u"   Model 9", "Model 9"},
        {u"Model 9   ", "Model 9"},
        {u"  Model  9  ", "Model  9"},
        {u"     ", ""},
        {u"", ""},
        // Only blanks are trimmed.
        {u"\tModel 9\t", "\tModel 9\t"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Store::SetStringForTesting(PlatformImpl::kProcessorKey, PlatformImpl::kProcessorNameValue, c.stored);
        EXPECT_EQ(Narrow(PlatformImpl::Build().m_processorName), c.expected);
    }
}

// A key that is found but then cannot be opened takes the build with it.
TEST_F(PlatformTest, UnopenableKeyStopsTheBuild)
{
    // Both values are stored under each key, so the string read from that key must open it and hit
    // the limit. Unlike CompactMode, that failure propagates.
    for (const char16_t* key : {PlatformImpl::kRunTimeIdKey, PlatformImpl::kProcessorKey}) {
        SCOPED_TRACE(Narrow(key));
        Store::ClearForTesting();
        Store::SetStringForTesting(key, PlatformImpl::kBuildDateValue, u"x");
        Store::SetStringForTesting(key, PlatformImpl::kProcessorNameValue, u"x");
        Store::LimitOpensForTesting(key, 1);
        EXPECT_THROW(PlatformImpl::Build(), Os::RegOpenKeyException);
    }
}

TEST_F(PlatformTest, FailedConstructionKeepsNoRecordAndIsTriedAgain)
{
    Store::SetStringForTesting(PlatformImpl::kRunTimeIdKey, PlatformImpl::kOemRevisionValue, u"rev 4");
    Store::LimitOpensForTesting(PlatformImpl::kRunTimeIdKey, 1);
    const unsigned builds = Os::PlatformDetail::RecordBuildsForTesting();
    EXPECT_THROW(Os::Platform(), Os::RegOpenKeyException);
    // The failed build still counts, because Get raises the count before calling Build.
    EXPECT_EQ(Os::PlatformDetail::RecordBuildsForTesting(), builds + 1);

    // Now the key cannot be opened at all: it reads as missing.
    Os::Platform platform;
    // The second build succeeds with the revision read as missing, so the count rises by one more.
    EXPECT_EQ(Os::PlatformDetail::RecordBuildsForTesting(), builds + 2);
    const PlatformImpl& record = PlatformImpl::Get();
    EXPECT_TRUE(record.m_oemRevision.empty());

    // Kept from now on, whatever the registry says.
    Store::AddKeyForTesting(PlatformImpl::kRunTimeIdKey);
    // A key the store now has does not change the kept record: the same address, and no further
    // build.
    Os::Platform again;
    EXPECT_EQ(&PlatformImpl::Get(), &record);
    EXPECT_EQ(Os::PlatformDetail::RecordBuildsForTesting(), builds + 2);
}

// Handles made at the same time on several threads share one record built once.
TEST_F(PlatformTest, ConcurrentFirstConstructionBuildsOnce)
{
    constexpr int kThreads = 8;
    const unsigned builds = Os::PlatformDetail::RecordBuildsForTesting();
    std::atomic<int> waiting{kThreads};
    std::vector<const PlatformImpl*> seen(kThreads, nullptr);
    std::vector<const std::u16string*> names(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Barrier: each thread decrements, then spins until every thread has, so all
            // constructions start as close together as possible.
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            Os::Platform platform;
            names[i] = &platform.GetProductName();
            seen[i] = &PlatformImpl::Get();
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Exactly one build across all eight threads.
    EXPECT_EQ(Os::PlatformDetail::RecordBuildsForTesting(), builds + 1);
    for (int i = 1; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        // Every thread gets the same function-local static name.
        EXPECT_EQ(names[i], names[0]);
    }
}

TEST_F(PlatformTest, HandleAnswers)
{
    const Os::Platform platform;
    EXPECT_EQ(platform.GetProductType(), 6u);
    EXPECT_EQ(platform.GetOemCode(), 0xFFFF);
    EXPECT_TRUE(platform.RequiresArtNetAdapter());
    EXPECT_EQ(Narrow(platform.GetProductName()), "Quorvale Lumeno");
    // The temporary handle's name has the same address, so the reference stays valid after that
    // handle is destroyed.
    EXPECT_EQ(&platform.GetProductName(), &Os::Platform().GetProductName());
}

TEST(PlatformProductNameTest, Table)
{
    std::set<std::u16string> names;
    for (uint32_t code = 5; code <= 22; ++code) {
        const std::u16string name = Os::Platform::ProductName(code);
        EXPECT_NE(Narrow(name), "(unknown)") << code;
        EXPECT_EQ(Narrow(name).rfind("Quorvale ", 0), 0u) << code;
        names.insert(name);
    }
    // Codes 5 to 22 give 18 entries; the three shared names (15 and 20 repeat 8, 21 repeats 14)
    // leave 15 distinct.
    EXPECT_EQ(names.size(), 15u);
    auto name = [](uint32_t code) { return Narrow(Os::Platform::ProductName(code)); };
    EXPECT_EQ(name(8), name(15));
    EXPECT_EQ(name(8), name(20));
    EXPECT_EQ(name(14), name(21));
    EXPECT_EQ(name(6), "Quorvale Lumeno");
    // 4 and 23 sit just outside the table, and 0xFFFFFFFF would wrap in an unchecked subtraction.
    for (uint32_t code : {0u, 1u, 4u, 23u, 100u, 0xFFFFFFFFu})
        EXPECT_EQ(name(code), "(unknown)") << code;
}

TEST(PlatformOsNameTest, WindowsVersions)
{
    struct {
        uint32_t major, minor;
        const char* name;
    } cases[] = {
        {4, 0, "Windows NT"},   {4, 10, "Windows 98"},         {4, 90, "Windows Me"},
        {5, 0, "Windows 2000"}, {5, 1, "Windows XP"},          {5, 2, "Windows Server 2003"},
        {6, 0, "Windows Vista"}, {6, 1, "Windows 7"},          {6, 2, "Windows 6.2"},
        {10, 0, "Windows 10.0"}, {4, 1, "Windows 4.1"},        {0, 0, "Windows 0.0"},
        {4294967295u, 4294967295u, "Windows 4294967295.4294967295"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Narrow(PlatformImpl::OsNameForTesting(c.major, c.minor)), c.name) << c.major << "." << c.minor;
}

TEST(PlatformOsNameTest, KernelNames)
{
    struct {
        const char* sysname;
        const char* release;
        const char* name;
    } cases[] = {
        {"Linux", "6.1.0-18-amd64", "Linux 6.1"},
        {"Linux", "5.15", "Linux 5.15"},
        {"Linux", "6", "Linux 6"},
        {"Linux", "6.", "Linux 6."},
        {"Linux", "rc-6.1", "Linux rc-6.1"},
        {"Linux", "", "Linux"},
        {"Linux", nullptr, "Linux"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Narrow(PlatformImpl::KernelName(c.sysname, c.release)), c.name) << c.name;
}

TEST(PlatformMemoryTextTest, WholeMebibytes)
{
    struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 MB"},
        {(1u << 20) - 1, "0 MB"},
        {1u << 20, "1 MB"},
        {uint64_t(16) << 30, "16384 MB"},
        {~uint64_t(0), "17592186044415 MB"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Narrow(PlatformImpl::MemoryText(c.bytes)), c.text) << c.bytes;
}

TEST(PlatformTrimStringTest, Table)
{
    struct {
        std::u16string text;
        std::u16string set;
        std::string trimmed;
    } cases[] = {
        {u"", u" ", ""},
        {u" ", u" ", ""},
        {u"    ", u" ", ""},
        {u" a ", u" ", "a"},
        {u"a", u" ", "a"},
        {u"  a b  ", u" ", "a b"},
        {u"\t a \t", u" ", "\t a \t"},
        {u"\t a \t", u" \t", "a"},
        {u"xyaxy", u"xy", "a"},
        {u"abc", u"", "abc"},
    };
    for (auto& c : cases) {
        std::u16string text = c.text;
        EXPECT_EQ(Narrow(Os::TrimString(text, c.set)), c.trimmed) << Narrow(c.text);
        // Checks the text was changed in place, not only the returned copy.
        EXPECT_EQ(Narrow(text), c.trimmed);
    }
}

TEST(PlatformLogContextTest, PlatformUnderOsWithoutDetail)
{
    const Os::Log::Context& context = Os::Platform::GetLogContext();
    // The context's name is joined to its parent's with a dot.
    EXPECT_EQ(context.GetFullName(), "Os.Platform");
    EXPECT_EQ(context.GetMaskForTesting(), Os::Log::kEveryLevelButDetail);
    EXPECT_FALSE(context.IsEnabled(Os::Log::kDetail));
    EXPECT_TRUE(context.IsEnabled(Os::Log::kInformation));
    EXPECT_TRUE(context.IsEnabled(Os::Log::kError));
}

} // namespace
