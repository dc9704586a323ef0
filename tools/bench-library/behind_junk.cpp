#include "behind_junk.h"

#include "bench_library.h"
#include "console.h"
#include "latency_figures.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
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

// The turns of the host's thread and the console's: the console sends a
// round once the host has read the port, and the host opens the next round
// once the console has sent, so no two rounds overlap.
class Rounds {
public:
    void Open(int round) { Set(m_opened, round); }
    void WaitOpened(int round) { WaitFor(m_opened, round); }
    void Sent(int round) { Set(m_sent, round); }
    void WaitSent(int round) { WaitFor(m_sent, round); }

private:
    void Set(int& field, int round)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            field = round;
        }
        m_changed.notify_all();
    }

    void WaitFor(const int& field, int round)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&field, round] { return field >= round; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_opened = -1;
    int m_sent = -1;
};

// The console's thread: each round, once it is open, a pause, the junk, then
// universe 0's frame of the round's burst.
void SendRounds(Console& console, Rounds& rounds, uint32_t firstBurst, size_t junkSize)
{
    for (int round = 0; round < kBehindRounds; ++round) {
        rounds.WaitOpened(round);
        std::this_thread::sleep_for(kBehindPause);
        console.SendJunk(junkSize);
        console.SendOne(firstBurst + static_cast<uint32_t>(round));
        rounds.Sent(round);
    }
}

// Polls port 0 of device 1 without pause until that burst's frame is
// reported: the time from the send stamped in it; the patience at the
// deadline.
int64_t WaitForFrame(const Exports& x, uint32_t burst, Clock::time_point deadline)
{
    PortBuffer* out = nullptr;
    for (;;) {
        if (x.GetPortBuffer(1, 0, &out) == kPortBufferSize) {
            const int64_t now = NowNs();
            uint32_t frameBurst = 0;
            int64_t sentNs = 0;
            std::memcpy(&frameBurst, out->data + kDataBurst, sizeof frameBurst);
            std::memcpy(&sentNs, out->data + kDataSentNs, sizeof sentNs);
            if (frameBurst == burst)
                return now - sentNs;
        }
        if (Clock::now() >= deadline)
            return std::chrono::nanoseconds(kBehindPatience).count();
    }
}

} // namespace

std::vector<int64_t> MeasureBehindJunk(const Exports& x, Console& console, uint32_t& burst, size_t junkSize)
{
    const uint32_t first = burst + 1;
    burst += kBehindRounds;
    Rounds rounds;
    std::thread sender([&] { SendRounds(console, rounds, first, junkSize); });
    std::vector<int64_t> latencies;
    for (int round = 0; round < kBehindRounds; ++round) {
        PortBuffer* out = nullptr;
        x.GetPortBuffer(1, 0, &out); // read what is there, so the next report is a new frame
        const auto deadline = Clock::now() + kBehindPause + kBehindPatience;
        rounds.Open(round);
        latencies.push_back(WaitForFrame(x, first + static_cast<uint32_t>(round), deadline));
        rounds.WaitSent(round);
    }
    sender.join();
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
