#include "behind_junk.h"

#include "bench_library.h"
#include "console.h"
#include "latency_figures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace BenchLibrary {
namespace {

using LumenoHostApi::Exports;
using LumenoHostApi::PortBuffer;
using LumenoTool::MaximumUs;
using LumenoTool::PercentileUs;

constexpr int kBehindRounds = 40;
// Longer than the listener's idle time, so each round finds it waiting.
constexpr auto kBehindPause = std::chrono::milliseconds(30);
constexpr auto kBehindPatience = std::chrono::milliseconds(500);

} // namespace

std::vector<int64_t> MeasureBehindJunk(const Exports& x, Console& console, uint32_t& burst, size_t junkSize)
{
    std::vector<int64_t> latencies;
    for (int round = 0; round < kBehindRounds; ++round) {
        std::this_thread::sleep_for(kBehindPause);
        PortBuffer* out = nullptr;
        x.GetPortBuffer(1, 0, &out); // read what is there, so the next report is the new frame
        console.SendJunk(junkSize);
        const int64_t sent = console.SendOne(++burst);
        const int64_t patience = sent + std::chrono::nanoseconds(kBehindPatience).count();
        int64_t now = NowNs();
        while (x.GetPortBuffer(1, 0, &out) != kPortBufferSize && now < patience)
            now = NowNs();
        latencies.push_back(now - sent);
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

void PrintBehindJunk(const char* what, const std::vector<int64_t>& latencies)
{
    std::printf("frame behind %-9s send->host sees it  median %.1f us, max %.1f us (%d rounds)\n", what,
                PercentileUs(latencies, 0.5), MaximumUs(latencies),
                kBehindRounds);
}

} // namespace BenchLibrary
