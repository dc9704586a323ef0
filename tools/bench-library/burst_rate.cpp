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
// rate counts as taken when one of a few tries reaches it and ends without a
// drop in the namespace's receive-buffer counter: a busy machine may stall a
// receiver or the sender now and then, which says nothing of their pace. The
// sender does not always reach the rate asked, nor the same rate for both
// receivers, so each step keeps the rate it reached, and a sweep ends at its
// first step not taken.
constexpr unsigned kRateMultiples[] = {1, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 80, 96, 128};
constexpr int kRateTries = 3;
constexpr auto kRateStep = std::chrono::milliseconds(300);
constexpr auto kRateDrain = std::chrono::milliseconds(50);
// What the library asks for its socket.
constexpr int kPlainReceiveBuffer = 1 << 20;
constexpr uint16_t kPlainPort = kNodePort + 1;

// Bursts at hz for one step; the rate it reached and the drops it caused.
RateStep SendAtRate(Console& console, uint32_t& burst, unsigned hz, const sockaddr_in& to)
{
    RateStep step;
    step.hz = hz;
    step.targetPerSecond = double(hz) * kUniverses;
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
    step.reachedPerSecond = double(console.Sent() - sentBefore) / seconds;
    std::this_thread::sleep_for(kRateDrain);
    step.drops = Delta(before, UdpCounters(), "RcvbufErrors");
    return step;
}

RateStep TryRate(Console& console, uint32_t& burst, unsigned hz, const sockaddr_in& to)
{
    RateStep best = SendAtRate(console, burst, hz, to);
    for (int attempt = 1; attempt < kRateTries && !best.Taken(); ++attempt) {
        const RateStep step = SendAtRate(console, burst, hz, to);
        if (BetterTry(step, best))
            best = step;
    }
    return best;
}

unsigned LastHz(const RateSweep& sweep)
{
    return sweep.steps.empty() ? 0 : sweep.steps.back().hz;
}

struct EndWords {
    const char* text; // before the last step's rate, but for NotRun
    const char* key;
};

EndWords WordsFor(SweepEnd end)
{
    switch (end) {
    case SweepEnd::NotRun:
        return {"not run: its receiver did not open", "not_run"};
    case SweepEnd::Dropped:
        return {"kernel drops at", "drop"};
    case SweepEnd::SenderShort:
        return {"the sender fell short at", "sender_short"};
    case SweepEnd::TookAll:
        break;
    }
    return {"took every rate up to", "took_all"};
}

} // namespace

void SweepBurstRates(Console& console, uint32_t& burst, RateSweep& library, RateSweep& plain)
{
    const sockaddr_in toLibrary = Address(kNodeIp, kNodePort);
    const sockaddr_in toPlain = Address(kNodeIp, kPlainPort);
    for (const unsigned multiple : kRateMultiples) {
        if (library.Ended() && plain.Ended())
            return;
        const unsigned hz = kBurstsPerSecond * multiple;
        if (!library.Ended())
            library.steps.push_back(TryRate(console, burst, hz, toLibrary));
        if (!plain.Ended())
            plain.steps.push_back(TryRate(console, burst, hz, toPlain));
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
    std::printf("burst rates, %s (bursts of %d frames, best of %d tries of %lld ms; a rate is reached within "
                "%.0f %%):\n",
                name, kUniverses, kRateTries, static_cast<long long>(kRateStep.count()), 100 * kReachTolerance);
    for (const RateStep& step : sweep.steps) {
        const char* end = !step.Reached() ? ": the sender fell short, the sweep ends"
                          : step.drops != 0 ? ": the sweep ends"
                                            : "";
        std::printf("  %5u Hz: %8.0f of %8.0f datagrams/s sent, kernel drops %llu%s\n", step.hz,
                    step.reachedPerSecond, step.targetPerSecond, static_cast<unsigned long long>(step.drops), end);
    }
    if (sweep.End() == SweepEnd::NotRun || sweep.End() == SweepEnd::TookAll)
        std::printf("  %s\n", EndText(sweep).c_str());
}

std::string EndText(const RateSweep& sweep)
{
    const EndWords words = WordsFor(sweep.End());
    if (sweep.End() == SweepEnd::NotRun)
        return words.text;
    return std::string(words.text) + " " + std::to_string(LastHz(sweep)) + " Hz";
}

const char* EndKey(const RateSweep& sweep)
{
    return WordsFor(sweep.End()).key;
}

void PrintLossFree(const RateSweep& library, const RateSweep& plain, const BurstVerdict& verdict)
{
    std::printf("loss-free burst rate  library %.0f datagrams/s (%s), plain recvfrom loop %.0f datagrams/s (%s)\n",
                library.LossFree(), EndText(library).c_str(), plain.LossFree(), EndText(plain).c_str());
    if (verdict.commonHz == 0)
        std::printf("  no rate that both were sent and took without a drop\n");
    else
        std::printf("  the highest rate both were sent and took without a drop: %u Hz, library %.0f, plain recvfrom "
                    "loop %.0f datagrams/s\n",
                    verdict.commonHz, verdict.libraryAtCommon, verdict.plainAtCommon);
    if (verdict.limitsKnown)
        std::printf("  library %.0f %% of the plain recvfrom loop (both sweeps ended in a kernel drop)\n",
                    verdict.libraryPercentOfPlain);
    else
        std::printf("  no ratio: a sweep that ended without a kernel drop has not found its receiver's limit\n");
}

} // namespace BenchLibrary
