// A host that loads and unloads liblumeno.so again and again: each unload
// takes the library out of the process and frees what that load made, with
// or without a start, and with or without a shutdown before the unload (the
// library then stops itself as it goes). The heap alone would not tell: a
// library that stayed loaded would be found again by the next dlopen, and a
// load-only cycle would then free nothing and grow nothing.
//
// Each scenario runs in a child process of its own with a network of its
// own, loads the built library as the host does and measures the heap in use
// after a few warm-up cycles, which take what the process keeps once (its
// loader's, Qt's).

#include "child_process_test_support.h"
#include "loaded_library_test_support.h"
#include "sanitizer_test_support.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <functional>
#include <string>

#if defined(LUMENO_ADDRESS_SANITIZER) || defined(LUMENO_THREAD_SANITIZER)
#define LUMENO_SANITIZER_ALLOCATOR 1
#endif

#ifdef LUMENO_SANITIZER_ALLOCATOR
// The sanitizer runtimes' own count (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace LumenoHost::test_support;

// Bytes of heap in use; the sanitizers' allocators replace malloc's.
size_t HeapInUse()
{
#ifdef LUMENO_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

constexpr int kWarmUpCycles = 5;
constexpr int kCycles = 100;
// What a cycle may leave on average: far below what one load's tables take.
constexpr double kBytesPerCycle = 1024;

void LoadOnly()
{
    Library library;
    EXPECT_EQ(Unload(library), "");
}

void StartThenUnload(bool shutdown)
{
    Library library;
    library.SetRunningCallback(&RunningCallback);
    StartAndWait(library, 5);
    if (shutdown)
        library.Shutdown();
    // Without a shutdown the library stops itself while it is unloaded.
    EXPECT_EQ(Unload(library), "");
}

struct Scenario {
    const char* name;
    std::function<void()> cycle;
};

class LibraryReloadTest : public testing::TestWithParam<Scenario> {};

TEST_P(LibraryReloadTest, EachUnloadFreesWhatItsLoadMade)
{
    RunIsolated([this] {
        const Scenario& scenario = GetParam();
        for (int cycle = 0; cycle < kWarmUpCycles; ++cycle) {
            scenario.cycle();
            ASSERT_FALSE(testing::Test::HasFailure()) << "warm-up cycle " << cycle;
        }
        const size_t before = HeapInUse();
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            scenario.cycle();
            ASSERT_FALSE(testing::Test::HasFailure()) << "cycle " << cycle;
        }
        const size_t after = HeapInUse();
        const double perCycle = after > before ? static_cast<double>(after - before) / kCycles : 0.0;
        EXPECT_LT(perCycle, kBytesPerCycle) << "the heap grew by " << after - before << " bytes over " << kCycles
                                            << " cycles";
    });
}

INSTANTIATE_TEST_SUITE_P(Cycles, LibraryReloadTest,
                         testing::Values(Scenario{"LoadOnly", &LoadOnly},
                                         Scenario{"StartShutdown", [] { StartThenUnload(true); }},
                                         Scenario{"StartWithoutShutdown", [] { StartThenUnload(false); }}),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
