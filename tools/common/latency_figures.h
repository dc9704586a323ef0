#pragma once
// Figures of a sorted list of latencies in nanoseconds, in microseconds; 0
// for an empty list.

#include <cstdint>
#include <vector>

namespace LumenoTool {

// The latency that fraction of the list lies below (0.5: the median).
double PercentileUs(const std::vector<int64_t>& sortedNs, double fraction);

double MaximumUs(const std::vector<int64_t>& sortedNs);

} // namespace LumenoTool
