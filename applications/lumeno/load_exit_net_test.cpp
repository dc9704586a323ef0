// A host that calls exit() while a thread of its own loads and unloads the
// library over and over, with or without a start in between. The exit's
// handlers run the library's code while the unload would unmap it: the
// library keeps itself mapped from its first exit-time step on, so that such
// an exit never hangs and crashes only where the loader itself leaves a
// window (an unload already under way when the exit's handler entered the
// library, which no library can stop). Each run is a child process of its
// own, with a network of its own.

#include "child_process_test_support.h"
#include "host_exit_test_support.h"
#include "loaded_library_test_support.h"
#include "patience_test_support.h"
#include "sanitizer_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

// Qt is built without the thread sanitizer, which so sees the memory Qt's
// code touches but not Qt's locks around it. Read by ThreadSanitizer builds
// only.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt5Core.so.5\n";
}

namespace {

using namespace LumenoHost::test_support;
using namespace std::chrono_literals;

void StartReadStop(Library& library)
{
    library.StartDetectExt(5);
    PortBuffer* buffer = nullptr;
    library.GetPortBuffer(1, 0, &buffer);
    library.Shutdown();
}

void LoadOnly(Library&)
{
}

struct LoopCase {
    const char* name;
    // What the worker does between each load and unload.
    void (*between)(Library& library);
};

void PrintTo(const LoopCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr int kRuns = 100;
// The exit comes this long after the worker's first cycle, a step more in
// each run: over several cycles. A sanitizer build takes every
// kSweepStep-th run.
constexpr auto kExitStep = 250us;
// Of every hundred runs made, at most these may crash in the loader's window.
constexpr int kMostCrashes = 20;

[[noreturn]] void HostThatExits(const LoopCase& c, std::chrono::microseconds delay)
{
    std::atexit(&EndAfterTheLibrarysHandlers);
    std::atomic<bool> cycled{false};
    std::thread([&c, &cycled] {
        for (;;) {
            Library library;
            c.between(library);
            dlclose(library.handle);
            cycled = true;
            // The loader's lock is no fair one: a thread that takes it again
            // at once starves the exit's own finalisation (_dl_fini) for
            // seconds, whatever the library does.
            std::this_thread::sleep_for(100us);
        }
    }).detach();
    if (!WaitFor([&] { return cycled.load(); }))
        _exit(3);
    SpinFor(delay);
    std::exit(0);
}

class HostExitsWhileAThreadLoadsTest : public testing::TestWithParam<LoopCase> {};

TEST_P(HostExitsWhileAThreadLoadsTest, TheExitNeverHangs)
{
    const LoopCase c = GetParam();
#ifdef LUMENO_THREAD_SANITIZER
    // The thread sanitizer's runtime ends such a process with status 1 and
    // no word when the exit meets a load under way.
    if (c.between == &LoadOnly)
        GTEST_SKIP() << "the thread sanitizer's runtime ends an exit beside a bare load loop with status 1";
#endif
    int crashed = 0;
    int made = 0;
    for (int run = 0; run < kRuns; run += kSweepStep) {
        ++made;
        const auto delay = run * kExitStep;
        SCOPED_TRACE(testing::Message() << "exit " << delay.count() << " us after the first cycle");
        const ChildEnd end = RunChild([&c, delay] { HostThatExits(c, delay); });
        EXPECT_FALSE(end.hung) << "the child hung; it printed:\n" << end.errors;
        if (end.hung)
            return;
        // A sanitizer reports the fault itself and ends the process with an
        // exit code of its own.
        if (WIFSIGNALED(end.status) || end.errors.find("DEADLYSIGNAL") != std::string::npos) {
            ++crashed;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
            << "exit code " << WEXITSTATUS(end.status) << "; it printed:\n"
            << end.errors;
    }
    std::printf("%s: %d of %d runs crashed in the loader's window\n", c.name, crashed, made);
    EXPECT_LE(crashed * 100, kMostCrashes * made);
}

INSTANTIATE_TEST_SUITE_P(Loops, HostExitsWhileAThreadLoadsTest,
                         testing::Values(LoopCase{"StartReadStop", &StartReadStop}, LoopCase{"LoadOnly", &LoadOnly}),
                         [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

} // namespace
