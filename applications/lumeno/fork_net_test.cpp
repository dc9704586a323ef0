// A host that forks while the library runs: the child has the library's
// objects, but none of its threads, and the locks and conditions those
// threads held or waited on stay as the fork found them. Whichever way the
// child ends - exit(), a return from main, dlclose first - and whatever it
// calls before, it ends promptly, and the parent goes on receiving frames.
//
// As in library_net_test.cpp, the scenario runs in a child process of its
// own, with a network of its own, that loads the built library afresh.

// GCC 12 under the thread sanitizer sees the vector copies of the support's
// ArtDmx builder, made in this file, run past their ends: a false alarm.
#if defined(__GNUC__) && !defined(__clang__) && defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

#include "child_process_test_support.h"
#include "console_test_support.h"
#include "error_capture_test_support.h"
#include "loaded_library_test_support.h"
#include "patience_test_support.h"
#include "sanitizer_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace LumenoHost::test_support;

// A child that has not ended by then hangs; a healthy one takes milliseconds
// (a second under the thread sanitizer).
constexpr auto kChildPatience = kPatience;
// Forks of each kind, each at its own moment in the frame stream.
constexpr int kRounds = 8;
// A child forked beside a busy host thread that has not ended by then waits
// for a lock that a thread of the parent held: a healthy one takes
// milliseconds, and the library's own waits at exit last 10 s.
constexpr auto kBusyChildPatience = std::chrono::seconds(8);
// Forks beside each busy host thread.
constexpr int kBusyForks = 40;

// What a child reports by its exit status.
constexpr int kChildPassed = 0;
constexpr int kChildWrongResult = 2;
constexpr int kChildNotClosed = 3;

// Connect's answer for an entry that names no device.
constexpr unsigned short kNoDevice = 0xFFFF;

// Universe 1 of sub-net 0: device 1, port 1.
constexpr uint8_t kFlowSubUni = 0x01;
constexpr unsigned short kFlowDevice = 1;
constexpr int kFlowPort = 1;

// The status the child forked last ends with; -1 in a process that is not
// such a child.
int g_childStatus = -1;

// Ends the process when it is such a child, once every exit handler made
// after the scenario's start has run: the library's and those of Qt's that
// the library's start made. A leak checker's own handler runs after it and
// would report, in a child of a process with threads, what the stacks of
// the threads the child lacks pointed to.
void EndChildAtExit()
{
#if defined(LUMENO_ADDRESS_SANITIZER)
    if (g_childStatus >= 0) {
        std::fflush(nullptr);
        _exit(g_childStatus);
    }
#endif
}

// At the scenario's start, before the library is loaded.
void WatchChildEnds()
{
    std::atexit(&EndChildAtExit);
}

[[noreturn]] void ExitChild(int status)
{
    g_childStatus = status;
    std::fflush(nullptr);
    std::exit(status);
}

// Reports on standard output (standard error is captured) and fails.
int Wrong(const char* call)
{
    std::printf("in the child: %s gave an unexpected result\n", call);
    std::fflush(stdout);
    return kChildWrongResult;
}

// The host calls a child may make. The library does not run in the child,
// so everything that needs it answers as without an application.
int CallExports(Library& library)
{
    if (library.StartDetectExt(5) != 1)
        return Wrong("StartDetectExt");
    if (library.Connect(nullptr, nullptr) != kNoDevice)
        return Wrong("Connect");
    unsigned char sentinel = 0;
    unsigned char* data = &sentinel;
    if (library.GetDMXBuffer(kFlowPort, &data) != 0 || data != &sentinel)
        return Wrong("GetDMXBuffer");
    PortBuffer* const untouched = reinterpret_cast<PortBuffer*>(&sentinel);
    PortBuffer* out = untouched;
    if (library.GetPortBuffer(kFlowDevice, kFlowPort, &out) != 0 || out != untouched)
        return Wrong("GetPortBuffer");
    if (library.ClearProgrammer() != 0 || library.SelectNone() != 0 || library.SelectFixture(1) != 0 ||
        library.SetFixtureIntensity(1, 255) != 0 || library.SetFixturePanTilt(1, 2, 3) != 0)
        return Wrong("a command export");
    const unsigned char midi[] = {0xF0, 0x7F, 0xF7};
    library.SendMIDI(1, 0, sizeof midi, midi);
    library.ServiceDevices();
    library.Shutdown();
    library.ShutdownOB(0);
    // Still nothing after a shutdown and a start in the child.
    if (library.StartDetectExt(11) != 1)
        return Wrong("StartDetectExt after Shutdown");
    if (library.GetPortBuffer(kFlowDevice, kFlowPort, &out) != 0 || out != untouched)
        return Wrong("GetPortBuffer after a start");
    // Queries that need no running library answer as ever.
    if (library.GetNumPorts(1) != 16)
        return Wrong("GetNumPorts");
    return kChildPassed;
}

struct Ending {
    const char* name;
    bool callsExports;
    bool closes;          // dlclose before the end
    bool returnsFromMain; // else exit() from further down
};

const Ending kEndings[] = {
    {"exit()", false, false, false},
    {"a return from main", false, false, true},
    {"dlclose, then exit()", false, true, false},
    {"host calls, then exit()", true, false, false},
    {"host calls, dlclose, then a return from main", true, true, true},
};

// The child's host program up to its end.
int HostMainOfChild(Library& library, const Ending& ending)
{
    if (ending.callsExports) {
        if (const int result = CallExports(library); result != kChildPassed)
            return result;
    }
    if (ending.closes && dlclose(library.handle) != 0)
        return kChildNotClosed;
    if (!ending.returnsFromMain)
        ExitChild(kChildPassed);
    return kChildPassed;
}

// The child's exit status; -1, with the child killed, when it has not ended
// in time.
int WaitForChild(pid_t child, std::chrono::milliseconds patience)
{
    int status = 0;
    if (!AwaitChild(child, status, patience))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the body in a child process that exits with the body's result; the
// child's exit status as WaitForChild gives it.
int ForkChild(const std::function<int()>& body, std::chrono::milliseconds patience = kChildPatience)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == -1)
        return -2;
    if (child == 0) {
        g_childStatus = kChildPassed;
        ExitChild(body());
    }
    return WaitForChild(child, patience);
}

// Sequence 0: always stored.
Bytes FlowFrame()
{
    return ArtDmx(0, kFlowSubUni, 0, Channels(1, LumenoHostApi::kChannels));
}

// Frames keep arriving in the parent: a fresh one for the flow's port once
// the last one has been read.
bool SeesFrames(Library& library)
{
    PortBuffer* out = nullptr;
    library.GetPortBuffer(kFlowDevice, kFlowPort, &out);
    return WaitFor(
        [&] { return library.GetPortBuffer(kFlowDevice, kFlowPort, &out) == int(LumenoHostApi::kChannels); });
}

// While it lives, the console sends frames to the flow's port and a host
// thread keeps calling the exports, so that some forks catch one of the
// library's locks held.
class Traffic {
public:
    Traffic(Library& library, Console& console)
        : m_flow([this, &console, frame = FlowFrame()] {
              while (!m_stop) {
                  console.Send(frame);
                  std::this_thread::sleep_for(std::chrono::microseconds(500));
              }
          }),
          m_host([this, &library] {
              const unsigned char midi[] = {0xF0, 0x7F, 0xF7};
              while (!m_stop) {
                  PortBuffer* out = nullptr;
                  library.GetPortBuffer(1, 2, &out);
                  library.SendMIDI(1, 0, sizeof midi, midi);
                  library.SelectNone();
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    Traffic(const Traffic&) = delete;
    Traffic& operator=(const Traffic&) = delete;
    ~Traffic()
    {
        m_stop = true;
        m_flow.join();
        m_host.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_flow;
    std::thread m_host;
};

// The thread sanitizer's runtime does not take every lock of its own across
// fork (its stack depot's allocator among them): a child forked while other
// threads allocate can spin for ever in its first allocation with a new
// stack, inside the runtime, whatever the program does.
TEST(ForkWhileRunningTest, ChildrenEndPromptlyAndTheParentGoesOnReceiving)
{
#if defined(LUMENO_THREAD_SANITIZER)
    GTEST_SKIP() << "the thread sanitizer's runtime can hang in a child forked while threads allocate";
#endif
    RunIsolated([] {
        WatchChildEnds();
        Console console;
        ErrorCapture capture;
        Library library;
        library.SetRunningCallback(&RunningCallback);
        StartAndWait(library, 5);
        {
            Traffic traffic(library, console);
            ASSERT_TRUE(SeesFrames(library)) << "no frames before the first fork";
            for (const Ending& ending : kEndings) {
                SCOPED_TRACE(ending.name);
                for (int round = 1; round <= kRounds && !testing::Test::HasFailure(); ++round) {
                    SCOPED_TRACE(round);
                    const int status = ForkChild([&] { return HostMainOfChild(library, ending); });
                    ASSERT_NE(status, -1) << "the child forked while the library ran never ended";
                    ASSERT_EQ(status, kChildPassed) << "the child failed (see above)";
                    ASSERT_TRUE(SeesFrames(library)) << "the parent saw no frames after its child ended";
                }
            }
        }
        library.Shutdown();
    });
}

// The library the running callback below forks beside, whether its host
// thread has gone into Shutdown, and what the callback's child ended with
// (-1: it hung; kChildPassed before the callback ran).
Library* g_forkingLibrary = nullptr;
std::atomic<bool> g_shuttingDown{false};
std::atomic<int> g_callbackChildStatus{kChildPassed};

// Forks on the library thread, inside the library, once the host thread that
// started it is shutting it down: the child is the copy of a running
// library, made at once.
void ForkingCallback(int)
{
    WaitFor([] { return g_shuttingDown.load(); });
    // Time for the shutdown to take the start/stop lock and wait for this
    // thread; were it shorter, the fork would only come before the shutdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_callbackChildStatus = ForkChild([] { return CallExports(*g_forkingLibrary); });
}

// The running callback forks while the host shuts the library down, which
// holds the start/stop lock as it waits for the library thread, the one
// that forks: the fork waits for none of the library's locks.
TEST(ForkWhileRunningTest, TheRunningCallbackForksWhileTheHostShutsTheLibraryDown)
{
#if defined(LUMENO_THREAD_SANITIZER)
    GTEST_SKIP() << "the thread sanitizer's runtime can hang in a child forked while threads allocate";
#endif
    RunIsolated([] {
        WatchChildEnds();
        Library library;
        g_forkingLibrary = &library;
        library.SetRunningCallback(&ForkingCallback);
        EXPECT_EQ(library.StartDetectExt(5), 1);
        {
            HangGuard guard("Shutdown while the running callback forks");
            g_shuttingDown = true;
            library.Shutdown();
        }
        EXPECT_NE(g_callbackChildStatus, -1) << "the child forked by the running callback never ended";
        EXPECT_EQ(g_callbackChildStatus, kChildPassed) << "the child failed (see above)";
    });
}

// Runs the scenario in a process of its own on the library after one start
// and shutdown: it watches forks from then on, and none of its threads runs.
void RunOnStoppedLibrary(const std::function<void(Library&)>& scenario)
{
    RunIsolated([&scenario] {
        WatchChildEnds();
        Library library;
        library.SetRunningCallback(&RunningCallback);
        StartAndWait(library, 5);
        library.Shutdown();
        scenario(library);
    });
}

// A child forked while the library is stopped has none of its threads to
// miss: it starts the library and receives as any process does.
TEST(ForkWhileRunningTest, AChildForkedWhileTheLibraryIsStoppedStartsIt)
{
    RunOnStoppedLibrary([](Library& library) {
        const int status = ForkChild([&] {
            Console console;
            StartAndWait(library, 5);
            {
                Traffic traffic(library, console);
                EXPECT_TRUE(SeesFrames(library)) << "the child's library received nothing";
            }
            library.Shutdown();
            std::fflush(nullptr);
            return testing::Test::HasFailure() ? kChildWrongResult : kChildPassed;
        });
        EXPECT_EQ(status, kChildPassed) << "the child could not run the library (see above)";
    });
}

// Unloaded, the library leaves nothing of its own code to run in a later
// fork. The unloading is done in a child, so that this tests the fork and
// not what an unloading frees.
TEST(ForkWhileRunningTest, AForkAfterTheLibraryIsUnloadedRunsNoneOfItsCode)
{
    RunOnStoppedLibrary([](Library& library) {
        const int status = ForkChild([&] {
            if (!Unload(library).empty())
                return kChildNotClosed;
            return ForkChild([] { return kChildPassed; });
        });
        EXPECT_EQ(status, kChildPassed) << "the fork after the unloading failed, or ran unloaded code";
    });
}

// A host thread that does one thing with the library over and over while
// the scenario's process forks: each takes one of the library's locks with
// no library thread running for part or all of the time.
struct HostLoop {
    const char* testName;
    void (*body)(Library&);
    bool staysStopped; // never starts the library: every child must start it
    bool allocates;    // the host thread or the library's threads allocate
};

void StartsAndShutsDown(Library& library)
{
    library.StartDetectExt(5);
    library.Shutdown();
}

// The start/stop lock, for a look at the absent library thread.
void ShutsDown(Library& library)
{
    library.Shutdown();
}

// A record of its own at every call; the flood control drops most of them
// once they are written, after the call site's entry is updated.
void Logs(Library& library)
{
    library.ServiceDevices();
}

// A hold on the application, which a stopped library does not have.
void ReadsAPort(Library& library)
{
    PortBuffer* out = nullptr;
    library.GetPortBuffer(kFlowDevice, kFlowPort, &out);
}

const HostLoop kHostLoops[] = {
    {"StartsAndShutsDown", &StartsAndShutsDown, false, true},
    {"ShutsDown", &ShutsDown, true, false},
    {"Logs", &Logs, true, true},
    {"ReadsAPort", &ReadsAPort, true, false},
};

class BusyHost {
public:
    BusyHost(Library& library, const HostLoop& loop)
        : m_thread([this, &library, &loop] {
              while (!m_stop)
                  loop.body(library);
          })
    {
    }
    BusyHost(const BusyHost&) = delete;
    BusyHost& operator=(const BusyHost&) = delete;
    ~BusyHost()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// How far a child has got, in memory that the scenario's process shares
// with it: a child ended for hanging tells where it hung.
class ChildSteps {
public:
    enum Step { Forked, Starting, AwaitingRunning, ShuttingDown, Exiting };

    ChildSteps()
        : m_room(mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))
    {
        if (m_room == MAP_FAILED)
            ADD_FAILURE() << "no shared memory: " << std::strerror(errno);
        else
            m_step = new (m_room) std::atomic<int>(Forked);
    }
    ChildSteps(const ChildSteps&) = delete;
    ChildSteps& operator=(const ChildSteps&) = delete;
    ~ChildSteps()
    {
        if (m_room != MAP_FAILED)
            munmap(m_room, sizeof(std::atomic<int>));
    }

    void Reach(Step step)
    {
        if (m_step != nullptr)
            m_step->store(step);
    }

    const char* Name() const
    {
        static const char* const kNames[] = {"the fork", "StartDetectExt", "the wait for the running callback",
                                             "Shutdown", "the exit"};
        return m_step != nullptr ? kNames[m_step->load()] : "an unknown step";
    }

private:
    void* m_room;
    std::atomic<int>* m_step = nullptr;
};

// The child's host program: a start, a shutdown and an exit, none of which
// may wait for a lock that the parent's busy thread held at the fork.
int HostMainBesideABusyThread(Library& library, bool mustStart, ChildSteps& steps)
{
    steps.Reach(ChildSteps::Starting);
    const int before = g_runningCalls;
    if (library.StartDetectExt(5) != 1)
        return Wrong("StartDetectExt");
    // The parent's patience ends a child that never gets there.
    steps.Reach(ChildSteps::AwaitingRunning);
    while (mustStart && g_runningCalls == before)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    steps.Reach(ChildSteps::ShuttingDown);
    library.Shutdown();
    steps.Reach(ChildSteps::Exiting);
    return kChildPassed;
}

// A host thread is inside a start, a shutdown, a log record or a hold on
// the application at any moment, mostly with no library thread running, and
// another host thread forks: the child finds none of the library's locks
// held by the thread it lacks. It starts the library where the parent's was
// stopped, or answers as the child of a running library, and its start,
// shutdown and exit end.
class ForkBesideABusyHostTest : public testing::TestWithParam<HostLoop> {};

void PrintTo(const HostLoop& loop, std::ostream* out)
{
    *out << loop.testName;
}

// The address sanitizer's runtime does not hold its allocator's locks across
// fork either: a child forked while another thread refills or drains its
// allocation cache waits for ever in its own first refill.
TEST_P(ForkBesideABusyHostTest, TheChildWaitsForNoneOfTheLibrarysLocks)
{
#if defined(LUMENO_THREAD_SANITIZER)
    GTEST_SKIP() << "the thread sanitizer's runtime can hang in a child forked while threads allocate";
#endif
    const HostLoop& loop = GetParam();
#if defined(LUMENO_ADDRESS_SANITIZER)
    if (loop.allocates)
        GTEST_SKIP() << "the address sanitizer's runtime can hang in a child forked while threads allocate";
#endif
    RunOnStoppedLibrary([&loop](Library& library) {
        ErrorCapture capture;
        ChildSteps steps;
        const BusyHost host(library, loop);
        for (int fork = 1; fork <= kBusyForks && !testing::Test::HasFailure(); ++fork) {
            SCOPED_TRACE(fork);
            steps.Reach(ChildSteps::Forked);
            const int status = ForkChild(
                [&] { return HostMainBesideABusyThread(library, loop.staysStopped, steps); }, kBusyChildPatience);
            ASSERT_NE(status, -1) << "the child hung in " << steps.Name();
            ASSERT_EQ(status, kChildPassed) << "the child failed (see above)";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(HostLoops, ForkBesideABusyHostTest, testing::ValuesIn(kHostLoops),
                         [](const testing::TestParamInfo<HostLoop>& info) { return std::string(info.param.testName); });

// While it lives, standard error is a pipe that is full and that nobody
// reads: a log record's write blocks there until Drain.
class StuckStandardError {
public:
    StuckStandardError()
    {
        std::fflush(nullptr);
        if (pipe2(m_pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe: " << std::strerror(errno);
            return;
        }
        m_saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        const int flags = fcntl(m_pipe[1], F_GETFL);
        fcntl(m_pipe[1], F_SETFL, flags | O_NONBLOCK);
        const char room[4096] = {};
        while (write(m_pipe[1], room, sizeof room) > 0) {
        }
        fcntl(m_pipe[1], F_SETFL, flags);
        fcntl(m_pipe[0], F_SETFL, fcntl(m_pipe[0], F_GETFL) | O_NONBLOCK);
        dup2(m_pipe[1], STDERR_FILENO);
    }
    StuckStandardError(const StuckStandardError&) = delete;
    StuckStandardError& operator=(const StuckStandardError&) = delete;
    ~StuckStandardError()
    {
        if (m_saved >= 0) {
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
        }
        for (int end : m_pipe) {
            if (end >= 0)
                close(end);
        }
    }

    // Reads what the pipe holds, as long as done() is false.
    template <class Done>
    bool Drain(Done&& done)
    {
        char sink[4096];
        return WaitFor([&] {
            while (read(m_pipe[0], sink, sizeof sink) > 0) {
            }
            return done();
        });
    }

private:
    int m_pipe[2] = {-1, -1};
    int m_saved = -1;
};

// Whether the thread of this process is blocked in write(2).
bool IsBlockedInWrite(pid_t thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    file >> number;
    return number == SYS_write;
}

// A host thread's log record is stuck in its write, with no library thread
// running, as another host thread forks: the fork waits a second for the
// record and no longer, and the child, which cannot have the log's locks
// free, counts as forked while the library runs. It writes nothing (so it
// does not block on the full pipe), starts nothing and ends.
TEST(ForkWhileRunningTest, AForkBesideAStuckLogRecordGivesTheChildOfARunningLibrary)
{
    RunOnStoppedLibrary([](Library& library) {
        StuckStandardError stuck;
        std::atomic<pid_t> hostThread{0};
        std::atomic<bool> logged{false};
        std::thread host([&] {
            hostThread = static_cast<pid_t>(syscall(SYS_gettid));
            library.ServiceDevices();
            logged = true;
        });
        EXPECT_TRUE(WaitFor([&] { return hostThread != 0 && IsBlockedInWrite(hostThread); }))
            << "the host thread's record never reached its write";
        int status = -2;
        {
            HangGuard guard("The fork beside a stuck log record");
            status = ForkChild(
                [&] {
                    library.StartDetectExt(5);
                    library.Shutdown();
                    return kChildPassed;
                },
                kBusyChildPatience);
        }
        EXPECT_TRUE(stuck.Drain([&] { return logged.load(); })) << "the host thread's record never ended";
        host.join();
        EXPECT_NE(status, -1) << "the child forked beside a stuck log record never ended";
        EXPECT_EQ(status, kChildPassed);
    });
}

} // namespace
