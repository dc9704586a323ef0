#pragma once
// The host: a render loop that sweeps GetPortBuffer over every device and
// port and checks what each fresh port holds, and the cost of one call.

#include "bench_library.h"
#include "lumeno_host_api.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace BenchLibrary {

class Console;

// The cost figures read back this many bursts, one sweep each.
constexpr int kFreshBursts = 200;

// What the host learnt of one universe; burst 0 is "none seen yet".
struct UniverseRecord {
    uint32_t first = 0;
    uint32_t last = 0;
    uint64_t gaps = 0;
    uint32_t longestGap = 0;
};

// The host's render loop: one sweep of every port a poll period. Tables are
// sized before the run, so a sweep does not allocate.
class HostLoop {
public:
    HostLoop(const LumenoHostApi::Exports& exports, size_t expectedFrames) : m_x(exports)
    {
        m_latencies.reserve(expectedFrames);
    }

    void Run(std::chrono::microseconds period, const std::atomic<bool>& stop);

    const UniverseRecord& Universe(int index) const { return m_universes[index]; }
    uint64_t Seen() const { return m_latencies.size() + m_unrecorded; }
    uint64_t Corrupt() const { return m_corrupt; }
    uint64_t Stale() const { return m_stale; }
    uint64_t Sweeps() const { return m_sweeps; }
    uint64_t LateSweeps() const { return m_lateSweeps; }
    double MeanSweepUs() const { return m_sweeps ? double(m_sweepNs) / double(m_sweeps) / 1000.0 : 0.0; }
    double MaxSweepUs() const { return double(m_maxSweepNs) / 1000.0; }
    // From one sweep's start to the next: the poll period, unless the thread
    // ran late.
    double LongestIntervalUs() const { return double(m_longestIntervalNs) / 1000.0; }
    std::vector<int64_t>& Latencies() { return m_latencies; }

private:
    void Sweep();
    void Take(int index, const LumenoHostApi::PortBuffer* out, int64_t seenNs);
    static void NoteGap(UniverseRecord& universe, uint32_t gap);

    const LumenoHostApi::Exports& m_x;
    UniverseRecord m_universes[kUniverses];
    std::vector<int64_t> m_latencies;
    uint64_t m_unrecorded = 0;
    uint64_t m_corrupt = 0;
    uint64_t m_stale = 0;
    uint64_t m_sweeps = 0;
    uint64_t m_lateSweeps = 0;
    int64_t m_sweepNs = 0;
    int64_t m_maxSweepNs = 0;
    int64_t m_longestIntervalNs = 0;
};

// One GetPortBuffer call on every port; how many reported a fresh frame.
int SweepCount(const LumenoHostApi::Exports& x);

struct CallCost {
    double freshNs = 0;
    uint64_t freshCalls = 0;
    int freshSweepsDropped = 0;
    double notFreshNs = 0;
    uint64_t notFreshCalls = 0;
    int notFreshReported = 0;
};

// Whole sweeps are timed, so the clock's own cost is spread over 256 calls.
// A fresh sweep counts only when every port was fresh; the console sends the
// bursts after the run's last one.
CallCost MeasureCalls(const LumenoHostApi::Exports& x, Console& console, uint32_t firstBurst);

} // namespace BenchLibrary
