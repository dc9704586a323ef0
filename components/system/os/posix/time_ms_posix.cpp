#include "os/time_ms.h"

#include <time.h>

namespace Os {

// The monotonic clock in nanoseconds stands in for the performance counter.
int64_t PerformanceCounter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t PerformanceFrequency() { return 1000000000; }

} // namespace Os
