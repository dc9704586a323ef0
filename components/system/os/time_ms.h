#pragma once
// The millisecond time stamp: the performance counter divided by its counts
// per millisecond, truncated to 32 bits, so it wraps about every 49.7 days.
// Differences are 32-bit unsigned subtractions, later minus earlier:
//     uint32_t(later.value() - earlier.value())

#include "kivlib/circ.h"

#include <cstdint>
#include <string>

namespace Os {

class TimeMs : public circ {
public:
    // The current time stamp.
    TimeMs();
    // A stamp of a known value (a remembered stamp, or 0 for "never").
    explicit TimeMs(uint32_t value) : circ(value) {}
};

// A time stamp split for display; hours are not reduced modulo 24.
struct TimeOfDay {
    explicit TimeOfDay(const TimeMs& time);

    uint32_t hours;
    uint8_t minutes;
    uint8_t seconds;
    uint16_t milliseconds;

    // "h:mm:ss.mmm", for example "0:01:02.003".
    std::string Text() const;
};

// The platform's performance counter and its counts per second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Test hook: replaces the counter and its frequency (null, null restores the
// platform's). Each call makes the next TimeMs work out the counts per
// millisecond again.
void SetPerformanceCounterForTesting(int64_t (*counter)(), int64_t (*frequency)());

} // namespace Os

kiv::text<char>& operator<<(kiv::text<char>& text, const Os::TimeOfDay& time);
