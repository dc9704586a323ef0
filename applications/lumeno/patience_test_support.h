#pragma once
// How long the tests that load the built liblumeno.so wait for what a healthy
// run gives in milliseconds, and what ends a call that never returns.

#include "os/patience.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace LumenoHost {
namespace test_support {

// Guards against a hang; a healthy run waits milliseconds.
constexpr auto kPatience = std::chrono::seconds(60);

// True once predicate() holds; false when it still does not after kPatience.
template <typename Predicate>
bool WaitFor(Predicate predicate)
{
    return Os::WaitWithPatience(kPatience, predicate);
}

// Keeps the processor busy for the delay, as a host's own work does.
void SpinFor(std::chrono::nanoseconds delay);

// Ends the process as failed, saying so on standard output, when the scope
// it guards has not been left within the patience: a hanging call cannot be
// unwound.
class HangGuard {
public:
    explicit HangGuard(const char* call);
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
    ~HangGuard();

private:
    void Watch(const char* call);

    std::mutex m_mutex;
    std::condition_variable m_left;
    bool m_done = false;
    std::thread m_watcher;
};

} // namespace test_support
} // namespace LumenoHost
