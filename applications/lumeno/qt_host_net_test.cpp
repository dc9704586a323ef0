// liblumeno.so loaded by hosts that are Qt programs themselves: a
// QCoreApplication or a QApplication (offscreen) lives on the host's main
// thread, which runs the host's event loop and calls the library from it.
// The library builds no application of its own, prints nothing of Qt's, and
// its shutdown ends its own event loop only, never the host's.

#include "child_process_test_support.h"
#include "console_test_support.h"
#include "error_capture_test_support.h"
#include "host_exit_test_support.h"
#include "loaded_library_test_support.h"
#include "patience_test_support.h"
#include "offscreen_sanitizer_hooks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace LumenoHost::test_support;

enum class HostKind { Core, Widgets };

struct HostCase {
    const char* name;
    HostKind kind;
};

// The host's application, made on the calling thread (the host's main one).
std::unique_ptr<QCoreApplication> MakeHostApplication(HostKind kind)
{
    static int argc = 3;
    static char name[] = "qt-host";
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platformOption, platform, nullptr};
    if (kind == HostKind::Widgets)
        return std::make_unique<QApplication>(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Runs the steps one after the other, each as an event of the host's loop
// on its main thread, and then ends that loop. A step that ended the host's
// loop early leaves the steps after it unrun.
void RunSteps(HostKind kind, const std::vector<std::function<void()>>& steps)
{
    std::unique_ptr<QCoreApplication> application = MakeHostApplication(kind);
    constexpr int kHostExit = 7;
    size_t ran = 0;
    std::function<void()> next = [&] {
        if (ran == steps.size()) {
            QCoreApplication::exit(kHostExit);
            return;
        }
        steps[ran++]();
        QTimer::singleShot(0, application.get(), next);
    };
    QTimer::singleShot(0, application.get(), next);
    EXPECT_EQ(application->exec(), kHostExit);
    EXPECT_EQ(ran, steps.size()) << "the host's event loop ended early";
}

// RunSteps in a host with a runtime directory of its own, which a GUI
// application looks up: the test host makes none elsewhere.
void RunInHostLoop(HostKind kind, const std::vector<std::function<void()>>& steps)
{
    char runtime[] = "/tmp/qt-host-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(runtime), nullptr);
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    RunSteps(kind, steps);
    std::filesystem::remove_all(runtime);
}

// One cycle of the library's life, called from the host's main thread: it
// runs, sees a frame, sends a command and shuts down, all without touching
// the host's application.
void RunOneCycle(Library& library, Console& console)
{
    QCoreApplication* const host = QCoreApplication::instance();
    StartAndWait(library, 5);
    SendMarkerAndWait(library, console);
    EXPECT_EQ(library.SelectNone(), 1);
    EXPECT_EQ(console.Receive(), ArtCommand({0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x21, 0x5E, 0xF7}));
    EXPECT_EQ(QCoreApplication::instance(), host);
    HangGuard guard("Shutdown");
    library.Shutdown();
}

class QtHostTest : public testing::TestWithParam<HostCase> {};

TEST_P(QtHostTest, LibraryRunsBesideTheHostsApplication)
{
    const HostCase c = GetParam();
    RunIsolated([&c] {
        Console console;
        Library library;
        library.SetRunningCallback(&RunningCallback);
        std::unique_ptr<ErrorCapture> capture;
        RunInHostLoop(c.kind, {
                                  [&] { capture = std::make_unique<ErrorCapture>(); },
                                  [&] { RunOneCycle(library, console); },
                                  [&] { RunOneCycle(library, console); },
                                  [&] { EXPECT_EQ(ForeignLines(capture->Text()), std::vector<std::string>{}); },
                              });
        EXPECT_EQ(g_runningCalls, 2);
    });
}

std::atomic<int> g_secondCopyCalls{0};

void SecondCopyCallback(int)
{
    ++g_secondCopyCalls;
}

// Under the host's application, which neither copy deletes, two copies of
// the library (two files) both run, and each one's shutdown ends its own
// loop only.
TEST_P(QtHostTest, TwoCopiesRunBesideTheHostsApplication)
{
    const HostCase c = GetParam();
    RunIsolated([&c] {
        LibraryCopy copy;
        Console console;
        Library first;
        Library second(copy.Path());
        first.SetRunningCallback(&RunningCallback);
        second.SetRunningCallback(&SecondCopyCallback);
        std::unique_ptr<ErrorCapture> capture;
        RunInHostLoop(c.kind, {
                                  [&] { capture = std::make_unique<ErrorCapture>(); },
                                  [&] {
                                      StartAndWait(first, 5);
                                      EXPECT_EQ(second.StartDetectExt(5), 1);
                                      ASSERT_TRUE(WaitFor([] { return g_secondCopyCalls == 1; }));
                                  },
                                  [&] {
                                      HangGuard guard("the second copy's Shutdown");
                                      second.Shutdown();
                                  },
                                  [&] {
                                      SendMarkerAndWait(first, console);
                                      HangGuard guard("the first copy's Shutdown");
                                      first.Shutdown();
                                  },
                                  [&] { EXPECT_EQ(ForeignLines(capture->Text()), std::vector<std::string>{}); },
                              });
    });
}

// A Qt host that returns from main without shutting the library down: its
// application is gone by the time the exit handlers run, and with it Qt's
// delivery of events to the library thread; the library stops all the same.
TEST_P(QtHostTest, HostReturnsFromMainWithoutShutdown)
{
    const HostCase c = GetParam();
    RunHostThatExits([&c] {
        Console console;
        Library library;
        library.SetRunningCallback(&RunningCallback);
        RunInHostLoop(c.kind, {[&] {
                          StartAndWait(library, 5);
                          SendMarkerAndWait(library, console);
                      }});
    });
}

INSTANTIATE_TEST_SUITE_P(Hosts, QtHostTest,
                         testing::Values(HostCase{"QCoreApplication", HostKind::Core},
                                         HostCase{"QApplication", HostKind::Widgets}),
                         [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

} // namespace
