// liblumeno.so loaded by a host whose main thread runs a GLib main loop on
// the default context, as every GTK program does, while frames flow. The
// library's event loop never takes that context: the host's callbacks run on
// its main thread, Shutdown returns whether it is called from a callback or
// from another host thread, an exit from a callback ends cleanly, and GLib
// prints nothing. Each scenario runs in a child process of its own with a
// hang guard; a host that is itself a Qt program (its QCoreApplication made
// on the main thread, whose GLib dispatcher shares the default context) is
// tried as well.

// As in fork_net_test.cpp: GCC 12 under the thread sanitizer sees the vector
// copies of the support's ArtDmx builder run past their ends, a false alarm.
#if defined(__GNUC__) && !defined(__clang__) && defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

#include "child_process_test_support.h"
#include "host_exit_test_support.h"
#include "loaded_library_test_support.h"
#include "patience_test_support.h"
#include "sanitizer_test_support.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <QCoreApplication>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// As in start_net_test.cpp: Qt is built without ThreadSanitizer, which sees
// the memory Qt's code touches but not Qt's locks around it.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt5Core.so.5\n";
}

namespace {

using namespace LumenoHost::test_support;

// One step of the host: called from a callback of the host's loop until it
// returns true.
using Step = std::function<bool()>;

Step Do(std::function<void()> action)
{
    return [action = std::move(action)] {
        action();
        return true;
    };
}

// The host's main loop on the default context, run on the calling thread
// (the host's main one). Each step runs from a timeout callback of its own,
// so the loop turns between the steps; every callback checks that it runs
// on the host's thread.
class GlibHost {
public:
    GlibHost() = default;
    GlibHost(const GlibHost&) = delete;
    GlibHost& operator=(const GlibHost&) = delete;
    ~GlibHost() { g_main_loop_unref(m_loop); }

    // Returns once the last step is done.
    void Run(std::vector<Step> steps)
    {
        m_steps = std::move(steps);
        m_next = 0;
        g_timeout_add(kTickMs, &GlibHost::Tick, this);
        g_main_loop_run(m_loop);
        EXPECT_EQ(m_next, m_steps.size()) << "the host's loop ended early";
    }

private:
    static constexpr guint kTickMs = 5;

    static gboolean Tick(gpointer self)
    {
        return static_cast<GlibHost*>(self)->RunNextStep() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    // False once the loop is to end.
    bool RunNextStep()
    {
        EXPECT_EQ(std::this_thread::get_id(), m_thread) << "a callback of the host's loop ran on another thread";
        if (m_next < m_steps.size() && m_steps[m_next]())
            ++m_next;
        if (m_next < m_steps.size() && !testing::Test::HasFailure())
            return true;
        g_main_loop_quit(m_loop);
        return false;
    }

    GMainLoop* m_loop = g_main_loop_new(nullptr, FALSE);
    const std::thread::id m_thread = std::this_thread::get_id();
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

// Frames keep coming without taking a processor of their own.
constexpr std::chrono::microseconds kFramePause(200);

// What a scenario has: the library, loaded afresh, frames flowing to it all
// along, and the host's loop.
struct Host {
    Library library;
    GlibHost loop;

    Host()
    {
        library.SetRunningCallback(&RunningCallback);
        SendFramesUntilTheEnd(kFramePause);
    }
};

bool SeesFrames(Library& library)
{
    PortBuffer* out = nullptr;
    return WaitFor([&] { return library.GetPortBuffer(1, 0, &out) == int(LumenoHostApi::kChannels); });
}

Step Start(Host& host)
{
    return Do([&host] {
        StartAndWait(host.library, 5);
        EXPECT_TRUE(SeesFrames(host.library)) << "the library received no frames";
    });
}

Step ShutdownAndExpectStopped(Host& host)
{
    return Do([&host] {
        {
            HangGuard guard("Shutdown");
            host.library.Shutdown();
        }
        PortBuffer* out = nullptr;
        EXPECT_EQ(host.library.GetPortBuffer(1, 0, &out), 0) << "the library still runs after Shutdown";
    });
}

void StartFromACallbackAndShutdownFromALaterOne(Host& host)
{
    host.loop.Run({Start(host), ShutdownAndExpectStopped(host)});
}

// The loop goes on turning while another host thread shuts the library down.
void ShutdownFromAnotherThreadWhileTheLoopRuns(Host& host)
{
    std::atomic<bool> stopped{false};
    std::thread stopper;
    host.loop.Run({
        Start(host),
        Do([&] {
            stopper = std::thread([&] {
                HangGuard guard("Shutdown from another thread");
                host.library.Shutdown();
                stopped = true;
            });
        }),
        [&] { return stopped.load(); },
    });
    stopper.join();
    PortBuffer* out = nullptr;
    EXPECT_EQ(host.library.GetPortBuffer(1, 0, &out), 0) << "the library still runs after Shutdown";
}

// No Shutdown: the exit stops the library.
void ExitFromACallback(Host& host)
{
    host.loop.Run({Start(host), Do([] {
                       std::fflush(nullptr);
                       std::exit(testing::Test::HasFailure() ? 1 : 0);
                   })});
}

// Started before the loop runs, the library leaves the default context to
// the host's loop when it comes.
void StartBeforeTheLoopRuns(Host& host)
{
    Start(host)();
    // A turn of the loop with nothing to do first.
    host.loop.Run({Do([] {}), ShutdownAndExpectStopped(host)});
}

// A child forked while the library runs unloads it, loads it again, starts
// it and shuts it down; the parent's library runs on.
void ForkedChildReloadsTheLibrary(Host& host)
{
    host.loop.Run({
        Start(host),
        Do([&host] {
            std::fflush(nullptr);
            const pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                // Its threads are the parent's: the child ends without
                // running the exit handlers.
                if (dlclose(host.library.handle) != 0)
                    _exit(2);
                Library again;
                again.StartDetectExt(5);
                {
                    HangGuard guard("Shutdown of the library loaded again in the forked child");
                    again.Shutdown();
                }
                std::fflush(nullptr);
                _exit(testing::Test::HasFailure() ? 1 : 0);
            }
            int status = 0;
            ASSERT_TRUE(AwaitChild(child, status)) << "the forked child never ended";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the forked child failed";
            EXPECT_TRUE(SeesFrames(host.library)) << "the parent's library stopped receiving";
        }),
        ShutdownAndExpectStopped(host),
    });
}

struct HostCase {
    const char* name;
    void (*scenario)(Host&);
    bool qtApplication; // the host's own, made on its main thread first
};

class GlibHostTest : public testing::TestWithParam<HostCase> {};

TEST_P(GlibHostTest, LibraryLeavesTheDefaultContextToTheHost)
{
    const HostCase c = GetParam();
#if defined(LUMENO_THREAD_SANITIZER)
    // As in fork_net_test.cpp.
    if (c.scenario == &ForkedChildReloadsTheLibrary)
        GTEST_SKIP() << "the thread sanitizer's runtime can hang in a child forked while threads allocate";
#endif
    ExpectCleanEnd(RunChild([&c] {
        static int argc = 1;
        static char name[] = "glib-host";
        static char* argv[] = {name, nullptr};
        std::unique_ptr<QCoreApplication> application;
        if (c.qtApplication)
            application = std::make_unique<QCoreApplication>(argc, argv);
        {
            Host host;
            c.scenario(host);
        }
        application.reset();
        std::fflush(nullptr);
        std::exit(testing::Test::HasFailure() ? 1 : 0);
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, GlibHostTest,
    testing::Values(HostCase{"StartFromACallbackAndShutdownFromALaterOne", &StartFromACallbackAndShutdownFromALaterOne, false},
                    HostCase{"ShutdownFromAnotherThreadWhileTheLoopRuns", &ShutdownFromAnotherThreadWhileTheLoopRuns, false},
                    HostCase{"ExitFromACallback", &ExitFromACallback, false},
                    HostCase{"StartBeforeTheLoopRuns", &StartBeforeTheLoopRuns, false},
                    HostCase{"ForkedChildReloadsTheLibrary", &ForkedChildReloadsTheLibrary, false},
                    HostCase{"QtHostStartFromACallbackAndShutdownFromALaterOne",
                             &StartFromACallbackAndShutdownFromALaterOne, true},
                    HostCase{"QtHostShutdownFromAnotherThreadWhileTheLoopRuns",
                             &ShutdownFromAnotherThreadWhileTheLoopRuns, true},
                    HostCase{"QtHostStartBeforeTheLoopRuns", &StartBeforeTheLoopRuns, true}),
    [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

} // namespace
