#include "host.h"

#include "console.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace BenchLibrary {
namespace {

using LumenoHostApi::Exports;
using LumenoHostApi::PortBuffer;

constexpr auto kFreshSettle = std::chrono::milliseconds(5);
// Sweeps of not-fresh ports the cost figure is taken over.
constexpr int kNotFreshSweeps = 4000;

// One GetPortBuffer call for every device and port, in the universe order;
// visit gets the universe index, the result and the record handed out.
template <typename Visit>
void ForEachPort(const Exports& x, Visit&& visit)
{
    for (int device = 1; device <= kDevices; ++device) {
        for (int port = 0; port < kPorts; ++port) {
            PortBuffer* out = nullptr;
            const int result = x.GetPortBuffer(static_cast<unsigned short>(device), port, &out);
            visit((device - 1) * kPorts + port, result, out);
        }
    }
}

} // namespace

void HostLoop::Run(std::chrono::microseconds period, const std::atomic<bool>& stop)
{
    auto next = Clock::now();
    int64_t previousStart = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        const int64_t start = NowNs();
        if (previousStart != 0)
            m_longestIntervalNs = std::max(m_longestIntervalNs, start - previousStart);
        previousStart = start;
        Sweep();
        const int64_t took = NowNs() - start;
        ++m_sweeps;
        m_sweepNs += took;
        m_maxSweepNs = std::max(m_maxSweepNs, took);
        if (period.count() == 0)
            continue;
        next += period;
        const auto now = Clock::now();
        // A late sweep starts the schedule anew instead of catching up.
        if (now > next) {
            ++m_lateSweeps;
            next = now;
            continue;
        }
        std::this_thread::sleep_until(next);
    }
}

void HostLoop::Sweep()
{
    ForEachPort(m_x, [this](int index, int result, const PortBuffer* out) {
        if (result == kPortBufferSize)
            Take(index, out, NowNs());
    });
}

void HostLoop::Take(int index, const PortBuffer* out, int64_t seenNs)
{
    if (out == nullptr || out->size != kPortBufferSize || out->data == nullptr) {
        ++m_corrupt;
        return;
    }
    const unsigned char* data = out->data;
    uint32_t burst = 0;
    int64_t sentNs = 0;
    std::memcpy(&burst, data + kDataBurst, sizeof burst);
    std::memcpy(&sentNs, data + kDataSentNs, sizeof sentNs);
    if (data[kDataUniverse] != index || data[kDataSequence] != SequenceOf(burst) || burst == 0) {
        ++m_corrupt;
        return;
    }
    // The burst number counts the frames between two seen; the Sequence
    // beside it must agree, and alone it could not tell a gap of 255
    // frames from none.
    UniverseRecord& universe = m_universes[index];
    // A report is a newer frame; an older or the same one is a fault.
    if (burst <= universe.last) {
        ++m_stale;
        return;
    }
    if (universe.last == 0)
        universe.first = burst;
    else
        NoteGap(universe, burst - universe.last - 1);
    universe.last = burst;
    if (m_latencies.size() < m_latencies.capacity())
        m_latencies.push_back(seenNs - sentNs);
    else
        ++m_unrecorded;
}

void HostLoop::NoteGap(UniverseRecord& universe, uint32_t gap)
{
    universe.gaps += gap;
    universe.longestGap = std::max(universe.longestGap, gap);
}

int SweepCount(const Exports& x)
{
    int fresh = 0;
    ForEachPort(x, [&fresh](int, int result, const PortBuffer*) { fresh += result == kPortBufferSize ? 1 : 0; });
    return fresh;
}

CallCost MeasureCalls(const Exports& x, Console& console, uint32_t firstBurst)
{
    CallCost cost;
    int64_t freshNs = 0;
    for (int round = 0; round < kFreshBursts; ++round) {
        console.SendBurst(firstBurst + static_cast<uint32_t>(round));
        std::this_thread::sleep_for(kFreshSettle);
        const int64_t start = NowNs();
        const int fresh = SweepCount(x);
        const int64_t took = NowNs() - start;
        if (fresh != kUniverses) {
            ++cost.freshSweepsDropped;
            continue;
        }
        freshNs += took;
        cost.freshCalls += kUniverses;
    }
    // Every port was read at least once since the last burst: none is fresh.
    SweepCount(x);
    const int64_t start = NowNs();
    for (int sweep = 0; sweep < kNotFreshSweeps; ++sweep)
        cost.notFreshReported += SweepCount(x);
    const int64_t notFreshNs = NowNs() - start;
    cost.notFreshCalls = uint64_t(kNotFreshSweeps) * kUniverses;
    cost.freshNs = cost.freshCalls ? double(freshNs) / double(cost.freshCalls) : 0.0;
    cost.notFreshNs = double(notFreshNs) / double(cost.notFreshCalls);
    return cost;
}

} // namespace BenchLibrary
