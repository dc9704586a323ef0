#pragma once
// The loss-free burst rate: bursts of 256 frames at rising rates, to the
// library and to a plain recvfrom loop beside it.

#include "udp_socket.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace BenchLibrary {

class Console;

struct RateStep {
    unsigned hz = 0;
    double datagramsPerSecond = 0;
    uint64_t drops = 0; // of the best try
};

struct RateSweep {
    std::vector<RateStep> steps;
    bool failed = false;
    // Datagrams a second of the last rate before the first one not taken.
    double LossFree() const
    {
        double best = 0;
        for (const RateStep& step : steps) {
            if (step.drops != 0)
                break;
            best = step.datagramsPerSecond;
        }
        return best;
    }
};

// Each rate to the library, then to the plain loop (unless it failed), until
// neither takes one.
void SweepBurstRates(Console& console, uint32_t& burst, RateSweep& library, RateSweep& plain);

// A blocking recvfrom loop on its own thread: the most a socket takes.
class PlainReceiver {
public:
    PlainReceiver() = default;
    PlainReceiver(const PlainReceiver&) = delete;
    PlainReceiver& operator=(const PlainReceiver&) = delete;
    ~PlainReceiver();

    bool Open(std::string& error);

private:
    void Run();

    UdpSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void PrintSweep(const char* name, const RateSweep& sweep);

} // namespace BenchLibrary
