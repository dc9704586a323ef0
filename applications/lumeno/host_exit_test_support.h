#pragma once
// A host that returns from main while the library runs and frames keep
// arriving, and the frames that keep arriving.

#include <chrono>
#include <functional>

namespace LumenoHost {
namespace test_support {

// Sends ArtDmx frames to the node until the process ends, as fast as it can
// or with a pause after each. It touches no static object, so it may run on
// while the process exits.
void SendFramesUntilTheEnd(std::chrono::microseconds pause = std::chrono::microseconds(0));

// Runs the scenario in a child process, as a host that then returns from
// main without shutting the library down while frames keep arriving, and
// expects that process to end cleanly, with no library thread left once the
// exit handlers registered after the scenario's start have run. A hang at
// exit ends it by the alarm.
void RunHostThatExits(const std::function<void()>& scenario);

// What the process's exit() is given, for the handler below.
extern int g_exitStatus;

// Registered with atexit before the library is loaded, so that it runs once
// the library's exit handlers have; under a sanitizer it ends the process
// there with g_exitStatus, and what the sanitizer found is on standard error
// by then. The leak checker's handler, which comes later, crashes on the
// thread-local storage that a thread still running has in a module loaded
// with dlopen, and the thread sanitizer's, which it runs on _exit too, waits
// a second for such a thread; std::_Exit runs neither.
void EndAfterTheLibrarysHandlers();

} // namespace test_support
} // namespace LumenoHost
