// A host's signals: those sent to the process reach the host's own threads,
// never one of the library's, and a handler that calls exit() ends the
// process, also when it breaks into a thread that is inside an export. Each
// run is a child process of its own, with a network of its own, that loads
// the built library afresh.

#include "child_process_test_support.h"
#include "host_exit_test_support.h"
#include "loaded_library_test_support.h"
#include "patience_test_support.h"
#include "sanitizer_test_support.h"

#include "os/patience.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The host's handler calls exit(), which is not safe in a signal handler:
// the thread sanitizer then reports each exit handler's calls, the library's,
// Qt's and the C library's, as made inside a signal. That is the host's
// fault, not the library's, and the only handler of this program that
// could be the cause, so such reports are left out here. Qt is built
// without the sanitizer, which so sees the memory Qt's code touches but not
// Qt's locks around it. Read by ThreadSanitizer builds only.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options()
{
    return "report_signal_unsafe=0";
}

extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt5Core.so.5\n";
}

namespace {

using namespace LumenoHost::test_support;
using namespace std::chrono_literals;

pid_t ThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void Handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(signal, &action, nullptr), 0);
}

void SetBlocked(int signal, int how)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ASSERT_EQ(pthread_sigmask(how, &set, nullptr), 0);
}

// ---- Where a signal sent to the process lands ----

std::atomic<pid_t> g_hostThread{0};
std::atomic<int> g_onHostThread{0};
std::atomic<int> g_elsewhere{0};

void CountWhere(int)
{
    if (ThreadId() == g_hostThread.load())
        ++g_onHostThread;
    else
        ++g_elsewhere;
}

constexpr int kSignalsSent = 2000;

// The host's main thread blocks the signal and one thread of its own takes
// it: every one of them must land there, though the library's three threads
// run beside it.
TEST(HostSignalTest, ASignalSentToTheProcessReachesTheHostsThreadOnly)
{
    ExpectCleanEnd(RunChild([] {
        Library library;
        library.SetRunningCallback(&RunningCallback);
        StartAndWait(library, 5);
        Handle(SIGUSR1, &CountWhere);
        SetBlocked(SIGUSR1, SIG_BLOCK);
        std::atomic<bool> done{false};
        std::thread taker([&done] {
            g_hostThread = ThreadId();
            SetBlocked(SIGUSR1, SIG_UNBLOCK);
            while (!done)
                std::this_thread::sleep_for(1ms);
        });
        EXPECT_TRUE(WaitFor([] { return g_hostThread.load() != 0; }));
        for (int sent = 0; sent < kSignalsSent; ++sent) {
            const int before = g_onHostThread + g_elsewhere;
            kill(getpid(), SIGUSR1);
            // One at a time: signals of one number pending together merge.
            // The thread sanitizer's runtime may hold one back for long; the
            // next is sent then all the same, as where they land is what
            // counts here.
            Os::WaitWithPatience(1s, [before] { return g_onHostThread + g_elsewhere > before; });
        }
        done = true;
        taker.join();
        EXPECT_EQ(g_elsewhere.load(), 0) << "of " << kSignalsSent << " signals, handled on a thread of the library";
        EXPECT_GE(g_onHostThread.load(), kSignalsSent / 2) << "the host's thread took too few of the signals";
        library.Shutdown();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
    }));
}

// ---- A handler that calls exit() ----

// Set in the child, read by the parent: when the signal was sent, in
// nanoseconds of the steady clock, which all processes share.
struct Shared {
    std::atomic<int64_t> sentAt{0};
};

Shared* g_shared = nullptr;

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ExitOnSignal(int)
{
    std::exit(0);
}

// A round of exports that start, read, send and log, and stop: the signal
// finds the thread inside a start, a hold on the application, a log write or
// a shutdown.
void Restarts(const Library& library, std::atomic<bool>& calling)
{
    const unsigned char midi[] = {0xF0, 0x7F, 0x00, 0xF7};
    for (;;) {
        library.StartDetectExt(5);
        for (int port = 0; port < 16; ++port) {
            PortBuffer* buffer = nullptr;
            library.GetPortBuffer(1, port, &buffer);
        }
        library.SendMIDI(1, 0, sizeof midi, midi);
        library.ServiceDevices();
        library.Shutdown();
        calling = true;
    }
}

// Reads and logs only, on a library that runs.
void Reads(const Library& library)
{
    for (;;) {
        unsigned char* data = nullptr;
        library.GetDMXBuffer(0, &data);
        library.ServiceDevices();
    }
}

// Reads data only, inside a hold on the application most of the time, and
// allocates nothing: a handler that exits from inside the allocator holds
// the allocator's lock, for which any exit, the library's or not, can wait
// for ever.
void ReadsData(const Library& library)
{
    for (;;) {
        unsigned char* data = nullptr;
        library.GetDMXBuffer(0, &data);
        PortBuffer* buffer = nullptr;
        library.GetPortBuffer(1, 0, &buffer);
    }
}

// The process; the worker inside its starts and stops; the reader inside
// its reads while the worker starts and stops the library beside it; a
// thread that unloads the library while it runs.
// Loads and starts the library, and unloads it running: the signal finds
// the thread inside dlclose, whose teardown stops the library, or inside the
// start. The load blocks the signal: an exit that breaks into dlopen is the
// loader's window, where even the thread sanitizer's runtime deadlocks.
[[noreturn]] void Unloads(std::atomic<bool>& calling)
{
    for (;;) {
        SetBlocked(SIGTERM, SIG_BLOCK);
        Library library;
        SetBlocked(SIGTERM, SIG_UNBLOCK);
        library.StartDetectExt(5);
        dlclose(library.handle);
        calling = true;
    }
}

enum class Target { Process, CallingThread, ReadingThread, UnloadingThread };

struct SignalCase {
    const char* name;
    Target target;
    int firstRun;
    int lastRun;
};

void PrintTo(const SignalCase& c, std::ostream* out)
{
    *out << c.name << ", runs " << c.firstRun << " to " << c.lastRun;
}

// The signal comes this long after the worker's first round, a step more in
// each run, over a few rounds of the worker.
constexpr auto kSignalStep = 53us;
constexpr int kStepsPerCycle = 200;
// Far more than an exit takes, far less than any of the library's waits
// (the teardown's ten seconds, the exit's join of five): an exit that runs
// into one of them fails.
constexpr auto kExitPatience = 3s;

// The child: the worker restarts the library over and over, the reader
// reads, and the signal goes to the process (the main thread, which blocks
// it, sends it, so that either of the two calling threads may take it) or
// straight to the worker or to the reader; or a thread loads and unloads
// the running library, and the signal goes to it.
void SignalledHost(Target target, std::chrono::nanoseconds delay)
{
    std::atexit(&EndAfterTheLibrarysHandlers);
    Handle(SIGTERM, &ExitOnSignal);
    std::atomic<bool> calling{false};
    pthread_t signalled{};
    if (target == Target::UnloadingThread) {
        std::thread unloader([&calling] { Unloads(calling); });
        signalled = unloader.native_handle();
        unloader.detach();
    } else {
        // Never destroyed: the exit ends the process around it.
        static const Library library;
        std::thread worker([&calling] { Restarts(library, calling); });
        std::thread reader([target] { (target == Target::ReadingThread ? ReadsData : Reads)(library); });
        signalled = target == Target::ReadingThread ? reader.native_handle() : worker.native_handle();
        worker.detach();
        reader.detach();
    }
    if (!WaitFor([&] { return calling.load(); }))
        _exit(3);
    SetBlocked(SIGTERM, SIG_BLOCK);
    SpinFor(delay);
    g_shared->sentAt = Now();
    if (target == Target::Process)
        kill(getpid(), SIGTERM);
    else
        pthread_kill(signalled, SIGTERM);
    for (;;)
        pause();
}

class HostExitsFromASignalHandlerTest : public testing::TestWithParam<SignalCase> {};

TEST_P(HostExitsFromASignalHandlerTest, TheExitEndsTheProcessAtOnce)
{
    const SignalCase c = GetParam();
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    g_shared = new (memory) Shared;
    std::chrono::nanoseconds slowest{0};
    for (int run = c.firstRun; run <= c.lastRun && !testing::Test::HasFailure(); run += kSweepStep) {
        const auto delay = (run % kStepsPerCycle) * kSignalStep;
        SCOPED_TRACE(testing::Message() << "run " << run << ", signal " << delay.count() << " us after the first round");
        g_shared->sentAt = 0;
        const ChildEnd end = RunChild([&c, delay] { SignalledHost(c.target, delay); });
        const std::chrono::nanoseconds took(Now() - g_shared->sentAt.load());
        ExpectCleanEnd(end);
        if (end.hung)
            continue;
        ASSERT_NE(g_shared->sentAt.load(), 0) << "the worker never returned from its first round";
        EXPECT_LT(took, kExitPatience) << "the exit took " << took.count() / 1000000 << " ms";
        slowest = std::max(slowest, took);
    }
    std::printf("slowest exit after the signal: %.1f ms\n", static_cast<double>(slowest.count()) / 1e6);
    munmap(memory, sizeof(Shared));
}

// Two hundred runs of the process and the worker, a hundred of the reader
// and the unloader (every kSweepStep-th in a sanitizer build), in bands that
// ctest runs side by side.
INSTANTIATE_TEST_SUITE_P(Targets, HostExitsFromASignalHandlerTest,
                         testing::Values(SignalCase{"Process", Target::Process, 1, 50},
                                         SignalCase{"Process", Target::Process, 51, 100},
                                         SignalCase{"Process", Target::Process, 101, 150},
                                         SignalCase{"Process", Target::Process, 151, 200},
                                         SignalCase{"ThreadInsideAnExport", Target::CallingThread, 1, 50},
                                         SignalCase{"ThreadInsideAnExport", Target::CallingThread, 51, 100},
                                         SignalCase{"ThreadInsideAnExport", Target::CallingThread, 101, 150},
                                         SignalCase{"ThreadInsideAnExport", Target::CallingThread, 151, 200},
                                         SignalCase{"ReaderBesideRestarts", Target::ReadingThread, 1, 50},
                                         SignalCase{"ReaderBesideRestarts", Target::ReadingThread, 51, 100},
                                         SignalCase{"ThreadInsideAnUnload", Target::UnloadingThread, 1, 50},
                                         SignalCase{"ThreadInsideAnUnload", Target::UnloadingThread, 51, 100}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name) + "Runs" + std::to_string(info.param.firstRun) +
                                    "To" + std::to_string(info.param.lastRun);
                         });

} // namespace
