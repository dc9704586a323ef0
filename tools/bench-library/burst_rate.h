#pragma once
// The loss-free burst rate: bursts of 256 frames at rising rates, to the
// library and to a plain recvfrom loop beside it.

#include "rate_sweep.h"
#include "udp_socket.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace BenchLibrary {

class Console;

// Each rate to the library, then to the plain loop, while its sweep has not
// ended, until both have.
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

// How the sweep ended, in words ("kernel drops at 2816 Hz") and as a word
// for the closing key=value line ("drop").
std::string EndText(const RateSweep& sweep);
const char* EndKey(const RateSweep& sweep);

// The loss-free rates and the verdict of the two sweeps.
void PrintLossFree(const RateSweep& library, const RateSweep& plain, const BurstVerdict& verdict);

} // namespace BenchLibrary
