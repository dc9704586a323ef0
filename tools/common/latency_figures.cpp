/*
 * Reads figures from an ascending list of nanosecond latencies and gives them in microseconds.
 */
#include "latency_figures.h"

#include <algorithm>

namespace LumenoTool {

double PercentileUs(const std::vector<int64_t>& sortedNs, double fraction)
{
    if (sortedNs.empty())
        return 0;
    // The index is floor(fraction * size), clamped to the last entry: 10 entries at 0.5 give index
    // 5, and at 1.0 give index 9.
    const size_t index =
        std::min(sortedNs.size() - 1, static_cast<size_t>(fraction * static_cast<double>(sortedNs.size())));
    return static_cast<double>(sortedNs[index]) / 1000.0;
}

double MaximumUs(const std::vector<int64_t>& sortedNs)
{
    return sortedNs.empty() ? 0.0 : static_cast<double>(sortedNs.back()) / 1000.0;
}

} // namespace LumenoTool
