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
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace LumenoHost::test_support;

// A child that has not ended by then hangs; a healthy one takes milliseconds
// (a second under the thread sanitizer).
constexpr auto kChildPatience = kPatience;
// Forks of each kind, each at its own moment in the frame stream.
constexpr int kRounds = 8;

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
int WaitForChild(pid_t child)
{
    int status = 0;
    if (!AwaitChild(child, status, kChildPatience))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the body in a child process that exits with the body's result; the
// child's exit status as WaitForChild gives it.
int ForkChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == -1)
        return -2;
    if (child == 0) {
        g_childStatus = kChildPassed;
        ExitChild(body());
    }
    return WaitForChild(child);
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

} // namespace
