/*
 * Holds helpers for tests that load the built library. SpinFor busy-waits on the steady clock.
 * HangGuard starts a watcher thread that waits on a condition variable for its destructor and ends
 * the process if kPatience passes first.
 */
#include "patience_test_support.h"

#include <cstdio>

#include <unistd.h>

namespace LumenoHost {
namespace test_support {

void SpinFor(std::chrono::nanoseconds delay)
{
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
    }
}

HangGuard::HangGuard(const char* call)
    : m_watcher([this, call] { Watch(call); })
{
}

HangGuard::~HangGuard()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_left.notify_one();
    m_watcher.join();
}

void HangGuard::Watch(const char* call)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also covers a destructor that sets m_done before the watcher starts waiting.
    if (m_left.wait_for(lock, kPatience, [this] { return m_done; }))
        return;
    // Standard error may be captured.
    std::printf("%s never returned\n", call);
    std::fflush(stdout);
    // _exit skips destructors and exit handlers, which could block on the hung call.
    _exit(1);
}

} // namespace test_support
} // namespace LumenoHost
