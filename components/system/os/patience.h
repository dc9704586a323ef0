#pragma once
// A wait with a bound, for a condition that no event announces: another
// thread's lock, a count or an entry that some other code gives up.

#include <chrono>
#include <thread>

namespace Os {

// Asks done() at once and then every millisecond until it is true (true) or
// the patience has run out (false).
template <class Done>
bool WaitWithPatience(std::chrono::steady_clock::duration patience, Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The whole milliseconds left until the deadline; 0 once it has passed.
inline int MillisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace Os
