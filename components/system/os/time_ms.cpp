#include "os/time_ms.h"

#include "kivlib/text.h"

#include <atomic>
#include <cstdio>

namespace Os {

namespace {

using CounterFunction = int64_t (*)();

std::atomic<CounterFunction> g_counter{nullptr};
std::atomic<CounterFunction> g_frequency{nullptr};
// Counts per millisecond; 0 until the first stamp works it out. Threads that
// take their first stamp together all arrive at the same value.
std::atomic<int64_t> g_countsPerMs{0};

int64_t ReadCounter()
{
    CounterFunction counter = g_counter.load(std::memory_order_acquire);
    return counter ? counter() : PerformanceCounter();
}

int64_t CountsPerMs()
{
    int64_t perMs = g_countsPerMs.load(std::memory_order_acquire);
    if (perMs)
        return perMs;
    CounterFunction frequency = g_frequency.load(std::memory_order_acquire);
    perMs = (frequency ? frequency() : PerformanceFrequency()) / 1000;
    if (perMs <= 0)
        perMs = 1;
    g_countsPerMs.store(perMs, std::memory_order_release);
    return perMs;
}

} // namespace

TimeMs::TimeMs()
    : circ(static_cast<uint32_t>(ReadCounter() / CountsPerMs()))
{
}

void SetPerformanceCounterForTesting(int64_t (*counter)(), int64_t (*frequency)())
{
    g_counter.store(counter, std::memory_order_release);
    g_frequency.store(frequency, std::memory_order_release);
    g_countsPerMs.store(0, std::memory_order_release);
}

TimeOfDay::TimeOfDay(const TimeMs& time)
    : hours(time.value() / 3600000)
    , minutes(static_cast<uint8_t>(time.value() / 60000 % 60))
    , seconds(static_cast<uint8_t>(time.value() / 1000 % 60))
    , milliseconds(static_cast<uint16_t>(time.value() % 1000))
{
}

std::string TimeOfDay::Text() const
{
    // Hours reach 1193 at most, so 20 characters would do; the compiler
    // cannot tell, so the buffer holds every 32-bit value.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lu:%02hu:%02hu.%03hu", static_cast<unsigned long>(hours),
                  static_cast<unsigned short>(minutes), static_cast<unsigned short>(seconds),
                  static_cast<unsigned short>(milliseconds));
    return buffer;
}

} // namespace Os

kiv::text<char>& operator<<(kiv::text<char>& text, const Os::TimeOfDay& time) { return text << time.Text(); }
