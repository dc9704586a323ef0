// Hosts without a Qt application of their own that start the library and
// do not wait: one that exits at once, one that exits while a worker thread
// starts the library (once, or over and over), one that starts two copies of
// it (two files) at the same moment from two threads, and one in which the
// copies' claim on the Qt application is held for ever. Each scenario runs
// in a child process of its own, whose standard error goes to a file of the
// parent's, so that what a crashing or hanging child printed is still read,
// and whose hang is ended from outside.

#include "child_process_test_support.h"
#include "error_capture_test_support.h"
#include "loaded_library_test_support.h"
#include "patience_test_support.h"
#include "qt_application_internal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QObject>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Qt is built without ThreadSanitizer, which so sees the memory Qt's own
// code touches through the C library (the type registry's entries, which
// every copy of the library enters and reads) but not Qt's locks around it:
// Qt's calls are left unchecked. Read by ThreadSanitizer builds only.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt5Core.so.5\n";
}

namespace {

using namespace LumenoHost::test_support;
using namespace std::chrono_literals;

// A host that starts the library and calls exit() a moment later, while
// the library thread may still be making its Qt application: the library
// stops before any of Qt's statics that it uses go. The delays step through
// the start (a few milliseconds), several runs each; each band of them is a
// test of its own, so that the sanitizer builds run them side by side.
constexpr auto kExitStep = std::chrono::microseconds(125);
constexpr int kStepsPerBand = 5;
constexpr int kBands = 5; // 0 to 3 ms
constexpr int kRunsPerStep = 3;

class HostExitsWhileStartingTest : public testing::TestWithParam<int> {};

TEST_P(HostExitsWhileStartingTest, ExitAtAnyMomentAfterTheStartEndsCleanly)
{
    const int band = GetParam();
    for (int step = band * kStepsPerBand; step < (band + 1) * kStepsPerBand; ++step) {
        const auto delay = step * kExitStep;
        for (int run = 1; run <= kRunsPerStep; ++run) {
            SCOPED_TRACE(testing::Message() << "exit " << delay.count() << " us after the start, run " << run);
            ExpectCleanEnd(RunChild([delay] {
                Library library;
                EXPECT_EQ(library.StartDetectExt(5), 1);
                SpinFor(delay);
                std::exit(testing::Test::HasFailure() ? 1 : 0);
            }));
            if (testing::Test::HasFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, HostExitsWhileStartingTest, testing::Range(0, kBands),
                         [](const testing::TestParamInfo<int>& info) {
                             const auto first = info.param * kStepsPerBand * kExitStep;
                             const auto last = first + (kStepsPerBand - 1) * kExitStep;
                             return "From" + std::to_string(first.count()) + "To" + std::to_string(last.count()) + "us";
                         });

// The host's worker thread, which goes on while the process exits. An exit
// handler that the host registered before it loaded the library, and that so
// runs after the library's, ends it and joins it: a start or shutdown that
// never returned would hang there. (LeakSanitizer's check at the very end
// fails on the thread-local storage that a loaded library has in a thread
// still running.)
std::thread* g_worker = nullptr;
std::atomic<bool> g_workerEnds{false};

void EndTheWorker()
{
    g_workerEnds = true;
    if (g_worker != nullptr)
        g_worker->join();
}

// The main thread exits the delay after a worker thread entered the start,
// while the start still waits for the library thread to build, or once it
// runs: the exit waits for the build, which never sees Qt's statics go
// under it, and the start returns.
void ExitWhileAWorkerStarts(Library& library, std::chrono::microseconds delay)
{
    std::atomic<bool> starting{false};
    g_worker = new std::thread([&] {
        starting = true;
        library.StartDetectExt(5);
    });
    while (!starting) {
    }
    SpinFor(delay);
    std::exit(testing::Test::HasFailure() ? 1 : 0);
}

// The worker starts and shuts the library down over and over, and goes on
// after the exit has stopped the library until the host's exit handler
// ends it: the exit meets a start, a running library or a shutdown, and no
// start after it makes a library thread.
void ExitWhileAWorkerRestarts(Library& library, std::chrono::microseconds delay)
{
    std::atomic<bool> started{false};
    g_worker = new std::thread([&] {
        while (!g_workerEnds) {
            library.StartDetectExt(5);
            started = true;
            library.Shutdown();
        }
    });
    while (!started) {
    }
    SpinFor(delay);
    std::exit(testing::Test::HasFailure() ? 1 : 0);
}

// A host with a worker thread and a band of exit delays, from first to last
// in steps; each band is a test of its own, so that the sanitizer builds run
// them side by side.
struct WorkerCase {
    const char* name;
    void (*host)(Library& library, std::chrono::microseconds delay);
    std::chrono::microseconds first;
    std::chrono::microseconds last;
    std::chrono::microseconds step;
};

void PrintTo(const WorkerCase& c, std::ostream* out)
{
    *out << c.name << ", exits " << c.first.count() << " to " << c.last.count() << " us later in steps of "
         << c.step.count() << " us";
}

// Twice each delay: seconds in all, under the sanitizers too.
constexpr int kRunsPerWorkerDelay = 2;

class HostExitsWhileAWorkerIsInsideTest : public testing::TestWithParam<WorkerCase> {};

TEST_P(HostExitsWhileAWorkerIsInsideTest, ExitAtAnyMomentEndsCleanly)
{
    const WorkerCase c = GetParam();
    for (auto delay = c.first; delay <= c.last; delay += c.step) {
        for (int run = 1; run <= kRunsPerWorkerDelay; ++run) {
            SCOPED_TRACE(testing::Message() << "exit " << delay.count() << " us later, run " << run);
            ExpectCleanEnd(RunChild([&c, delay] {
                std::atexit(&EndTheWorker);
                // Never destroyed: the exit leaves the worker running.
                Library library;
                c.host(library, delay);
            }));
            if (testing::Test::HasFailure())
                return;
        }
    }
}

// The first build in a process takes milliseconds, more under the
// sanitizers: the steps are finest at the start.
INSTANTIATE_TEST_SUITE_P(Delays, HostExitsWhileAWorkerIsInsideTest,
                         testing::Values(WorkerCase{"Starts", &ExitWhileAWorkerStarts, 0us, 1750us, 250us},
                                         WorkerCase{"Starts", &ExitWhileAWorkerStarts, 2000us, 5500us, 500us},
                                         WorkerCase{"Starts", &ExitWhileAWorkerStarts, 6000us, 13000us, 1000us},
                                         WorkerCase{"Starts", &ExitWhileAWorkerStarts, 14000us, 50000us, 4000us},
                                         WorkerCase{"Restarts", &ExitWhileAWorkerRestarts, 0us, 9000us, 1000us},
                                         WorkerCase{"Restarts", &ExitWhileAWorkerRestarts, 10000us, 50000us, 5000us}),
                         [](const testing::TestParamInfo<WorkerCase>& info) {
                             return std::string(info.param.name) + "From" + std::to_string(info.param.first.count()) +
                                    "To" + std::to_string(info.param.last.count()) + "us";
                         });

// Which copy the running callback came from.
std::atomic<int> g_running[2] = {};

void FirstRunning(int)
{
    ++g_running[0];
}

void SecondRunning(int)
{
    ++g_running[1];
}

constexpr char kRefusal[] =
    "] The Qt application belongs to another copy of the library; the library does not start\n";

size_t Refusals()
{
    const std::string text = FileText(STDERR_FILENO);
    size_t count = 0;
    for (size_t at = text.find(kRefusal); at != std::string::npos; at = text.find(kRefusal, at + 1))
        ++count;
    return count;
}

// Two copies started at the same moment from two host threads, then shut
// down at the same moment. Without a Qt application of the host's, one copy
// makes one and runs and the other refuses: never two applications (Qt would
// warn that one was not made on its main thread, and the two event loops
// would wait for each other). Under the host's application both run.
void StartTwoCopiesAtOnce(const char* firstPath, const char* secondPath)
{
    Library copies[2] = {Library(firstPath), Library(secondPath)};
    ASSERT_NE(copies[0].handle, copies[1].handle);
    copies[0].SetRunningCallback(&FirstRunning);
    copies[1].SetRunningCallback(&SecondRunning);
    const auto atOnce = [&copies](const std::function<void(Library&)>& call) {
        std::atomic<int> ready{0};
        std::vector<std::thread> hosts;
        for (Library& copy : copies) {
            hosts.emplace_back([&] {
                ++ready;
                while (ready < 2) {
                }
                call(copy);
            });
        }
        for (std::thread& host : hosts)
            host.join();
    };
    {
        HangGuard guard("the starts");
        atOnce([](Library& copy) { EXPECT_EQ(copy.StartDetectExt(5), 1); });
    }
    ASSERT_TRUE(WaitFor([] { return g_running[0] + g_running[1] + Refusals() >= 2; }))
        << "a copy neither ran nor refused";
    {
        HangGuard guard("the shutdowns");
        atOnce([](Library& copy) { copy.Shutdown(); });
    }
    const int running = g_running[0] + g_running[1];
    const size_t refusals = Refusals();
    if (QCoreApplication::instance() != nullptr) {
        EXPECT_EQ(running, 2);
        EXPECT_EQ(refusals, 0u);
    } else {
        EXPECT_EQ(running, 1);
        EXPECT_EQ(refusals, 1u);
    }
}

struct HostCase {
    const char* name;
    bool qtApplication; // made on the host's main thread before the starts
    int firstRound;
    int lastRound;
    // The host's program name: one named as the library's own application
    // is no copy of the library.
    const char* programName = "two-copies-host";
};

class TwoCopiesAtOnceTest : public testing::TestWithParam<HostCase> {};

TEST_P(TwoCopiesAtOnceTest, OneApplicationAndNoHang)
{
    const HostCase c = GetParam();
    const LibraryCopy first;
    const LibraryCopy second;
    for (int round = c.firstRound; round <= c.lastRound; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ExpectCleanEnd(RunChild([&] {
            static int argc = 1;
            static std::string name;
            static char* argv[] = {nullptr, nullptr};
            name = c.programName;
            argv[0] = name.data();
            std::unique_ptr<QCoreApplication> host;
            if (c.qtApplication)
                host = std::make_unique<QCoreApplication>(argc, argv);
            StartTwoCopiesAtOnce(first.Path(), second.Path());
            host.reset();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        }));
        if (testing::Test::HasFailure())
            return;
    }
}

// Fifty rounds without a host's application, ten under one and ten under
// one whose program is named "liblumeno", in tests of ten rounds that the
// sanitizer builds run side by side.
INSTANTIATE_TEST_SUITE_P(Hosts, TwoCopiesAtOnceTest,
                         testing::Values(HostCase{"WithoutQtApplication", false, 1, 10},
                                         HostCase{"WithoutQtApplication", false, 11, 20},
                                         HostCase{"WithoutQtApplication", false, 21, 30},
                                         HostCase{"WithoutQtApplication", false, 31, 40},
                                         HostCase{"WithoutQtApplication", false, 41, 50},
                                         HostCase{"QCoreApplication", true, 1, 10},
                                         HostCase{"QCoreApplicationNamedLiblumeno", true, 1, 10, "liblumeno"}),
                         [](const testing::TestParamInfo<HostCase>& info) {
                             return std::string(info.param.name) + "Rounds" + std::to_string(info.param.firstRound) +
                                    "To" + std::to_string(info.param.lastRound);
                         });

// A claim that another copy holds and never lets go (this test's entry under
// the claim's name, with a meta-object that is no copy's): the start waits
// within its bound, logs it and refuses, and Shutdown then returns.
TEST(ApplicationClaimTest, AClaimNeverReleasedRefusesTheStartInTime)
{
    ExpectCleanEnd(RunChild([] {
        const int claim = QMetaType::registerNormalizedType(
            QtApplicationDetail::kApplicationClaimName, [](void*) {}, [](void* where, const void*) { return where; },
            QtApplicationDetail::kClaimSize, QtApplicationDetail::kClaimFlags, &QObject::staticMetaObject);
        ASSERT_GE(claim, int(QMetaType::User));
        Library library;
        library.SetRunningCallback(&FirstRunning);
        {
            HangGuard guard("StartDetectExt");
            EXPECT_EQ(library.StartDetectExt(5), 1);
        }
        {
            HangGuard guard("Shutdown");
            library.Shutdown();
        }
        const std::string expected = "] Another copy of the library has held the Qt application's claim for " +
                                     std::to_string(QtApplicationDetail::kClaimPatience.count()) +
                                     " s; the library does not start\n";
        EXPECT_NE(FileText(STDERR_FILENO).find(expected), std::string::npos) << "no line: " << expected;
        EXPECT_EQ(g_running[0], 0);
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        std::exit(testing::Test::HasFailure() ? 1 : 0);
    }));
}

} // namespace
