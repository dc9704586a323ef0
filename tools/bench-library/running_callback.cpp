/*
 * Counts calls of the running callback under a mutex and lets WaitForRunning block up to ten
 * seconds for the first. A call made before the wait still counts.
 */
#include "running_callback.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace BenchLibrary {
namespace {

constexpr auto kRunningWait = std::chrono::seconds(10);

std::mutex g_runningMutex;
std::condition_variable g_runningChanged;
int g_runningCalls = 0;

} // namespace

extern "C" void OnRunning(int)
{
    {
        std::lock_guard<std::mutex> lock(g_runningMutex);
        ++g_runningCalls;
    }
    // Notifies after the lock is released so the woken waiter can take it at once.
    g_runningChanged.notify_all();
}

bool WaitForRunning()
{
    std::unique_lock<std::mutex> lock(g_runningMutex);
    return g_runningChanged.wait_for(lock, kRunningWait, [] { return g_runningCalls > 0; });
}

} // namespace BenchLibrary
