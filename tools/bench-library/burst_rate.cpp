#include "burst_rate.h"

#include "bench_library.h"
#include "console.h"
#include "udp_counters.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdio>

namespace BenchLibrary {
namespace {

// Bursts of 256 frames at rising rates. Each rate goes to the library and
// then to a plain blocking recvfrom loop with the same receive buffer on the
// next port, so both figures come from one machine under the same load. A
// rate counts as taken when one of a few tries ends without a drop in the
// namespace's receive-buffer counter: a busy machine may stall a receiver
// now and then, which says nothing of its pace.
constexpr unsigned kRateMultiples[] = {1, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 80, 96, 128};
constexpr int kRateTries = 3;
constexpr auto kRateStep = std::chrono::milliseconds(300);
constexpr auto kRateDrain = std::chrono::milliseconds(50);
// What the library asks for its socket.
constexpr int kPlainReceiveBuffer = 1 << 20;
constexpr uint16_t kPlainPort = kNodePort + 1;

// Bursts at hz for one step; the drops it caused.
RateStep SendAtRate(Console& console, uint32_t& burst, unsigned hz, const sockaddr_in& to)
{
    RateStep step;
    step.hz = hz;
    const auto before = UdpCounters();
    const uint64_t sentBefore = console.Sent();
    const auto period = std::chrono::nanoseconds(1000000000 / hz);
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < kRateStep) {
        console.SendBatch(++burst, to);
        next += period;
        std::this_thread::sleep_until(next);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    step.datagramsPerSecond = double(console.Sent() - sentBefore) / seconds;
    std::this_thread::sleep_for(kRateDrain);
    step.drops = Delta(before, UdpCounters(), "RcvbufErrors");
    return step;
}

RateStep TryRate(Console& console, uint32_t& burst, unsigned hz, const sockaddr_in& to)
{
    RateStep best;
    for (int attempt = 0; attempt < kRateTries; ++attempt) {
        const RateStep step = SendAtRate(console, burst, hz, to);
        if (attempt == 0 || step.drops < best.drops)
            best = step;
        if (best.drops == 0)
            break;
    }
    return best;
}

} // namespace

void SweepBurstRates(Console& console, uint32_t& burst, RateSweep& library, RateSweep& plain)
{
    const sockaddr_in toLibrary = Address(kNodeIp, kNodePort);
    const sockaddr_in toPlain = Address(kNodeIp, kPlainPort);
    for (const unsigned multiple : kRateMultiples) {
        const unsigned hz = kBurstsPerSecond * multiple;
        library.steps.push_back(TryRate(console, burst, hz, toLibrary));
        if (!plain.failed)
            plain.steps.push_back(TryRate(console, burst, hz, toPlain));
        if (library.steps.back().drops != 0 && (plain.failed || plain.steps.back().drops != 0))
            return;
    }
}

PlainReceiver::~PlainReceiver()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool PlainReceiver::Open(std::string& error)
{
    ReceiveSetup receive;
    receive.bufferBytes = kPlainReceiveBuffer;
    receive.wake = {0, 100000}; // the stop flag is looked at this often
    if (!m_socket.Open(Address(kAnyIp, kPlainPort), "bind", error, receive))
        return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void PlainReceiver::Run()
{
    unsigned char buffer[1472];
    while (!m_stop.load(std::memory_order_relaxed)) {
        sockaddr_in from = {};
        socklen_t length = sizeof from;
        recvfrom(m_socket.Get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    }
}

void PrintSweep(const char* name, const RateSweep& sweep)
{
    std::printf("burst rates, %s (bursts of %d frames, best of %d tries of %lld ms):\n", name, kUniverses,
                kRateTries, static_cast<long long>(kRateStep.count()));
    for (const RateStep& step : sweep.steps)
        std::printf("  %5u Hz: %8.0f datagrams/s sent, kernel drops %llu\n", step.hz, step.datagramsPerSecond,
                    static_cast<unsigned long long>(step.drops));
}

} // namespace BenchLibrary
