// A host that calls exit() while a thread of its own is still calling
// exports that log: the exit stops the library, but what those calls reach
// (the log manager, its contexts and locks) stays until the process has
// ended, and their records are dropped once the teardown has begun. Each
// run is a child process of its own, with a network of its own, that loads
// the built library afresh; its worker never stops calling.

#include "child_process_test_support.h"
#include "host_exit_test_support.h"
#include "loaded_library_test_support.h"
#include "patience_test_support.h"
#include "sanitizer_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace LumenoHost::test_support;

// The worker has returned from its first round of calls.
std::atomic<bool> g_calling{false};
struct CallGroup {
    const char* name;
    // One round of the group's calls; the worker calls through a copy of
    // the export table of its own.
    void (*round)(const Library& library);
};

// Names the group in a failure's message.
void PrintTo(const CallGroup& group, std::ostream* out)
{
    *out << group.name;
}

void PatchCalls(const Library& library)
{
    char patch[] = "1";
    library.StartPatch(1);
    library.SendPatch(1, patch, 0, 1, nullptr);
    library.FinishPatch(1);
}

void Branding(const Library& library)
{
    char* text = nullptr;
    library.GetBrandingString(1, &text);
    library.GetBrandingString(4, &text);
}

void ServiceDevices(const Library& library)
{
    library.ServiceDevices();
}

// The first call starts the library; each logs.
void Connect(const Library& library)
{
    LumenoHostApi::DetectEntry entry = {};
    entry.port[0] = '1';
    int unused = 0;
    library.Connect(&entry, &unused);
}

// The exit comes this long after the worker's first round, a step more in
// each run (of which a sanitizer build takes every kSweepStep-th).
constexpr auto kExitStep = std::chrono::microseconds(50);
constexpr int kRuns = 20;

class HostExitsWhileCallingTest : public testing::TestWithParam<CallGroup> {};

TEST_P(HostExitsWhileCallingTest, ExitEndsCleanlyWhileAThreadCallsOn)
{
    const CallGroup group = GetParam();
    for (int run = 0; run < kRuns; run += kSweepStep) {
        const auto delay = run * kExitStep;
        SCOPED_TRACE(testing::Message() << "exit " << delay.count() << " us after the first round");
        ExpectCleanEnd(RunChild([&group, delay] {
            std::atexit(&EndAfterTheLibrarysHandlers);
            const Library library;
            std::thread([library, round = group.round] {
                for (;;) {
                    round(library);
                    g_calling = true;
                }
            }).detach();
            EXPECT_TRUE(WaitFor([] { return g_calling.load(); })) << "the first round never returned";
            SpinFor(delay);
            g_exitStatus = testing::Test::HasFailure() ? 1 : 0;
            std::exit(g_exitStatus);
        }));
        if (testing::Test::HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, HostExitsWhileCallingTest,
                         testing::Values(CallGroup{"PatchCalls", &PatchCalls}, CallGroup{"Branding", &Branding},
                                         CallGroup{"ServiceDevices", &ServiceDevices},
                                         CallGroup{"Connect", &Connect}),
                         [](const testing::TestParamInfo<CallGroup>& info) { return std::string(info.param.name); });

} // namespace
