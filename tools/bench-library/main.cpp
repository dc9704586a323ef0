// lumeno-bench-library: the whole road wire -> liblumeno.so -> host. The
// library is loaded with dlopen and driven through its C exports, as a host
// does. A console thread with its own socket on 127.0.0.2 sends all 256
// universes (SubUni 0..255) at 44 Hz to 127.0.0.1:6447; a host thread sweeps
// GetPortBuffer over every device and port once a poll period, as a render
// loop would, and reads each port reported fresh. Each frame carries, in its
// channel data, its Sequence, its universe, its burst number and its send
// time, so the host can tell the latency and count the frames it never saw.
// Those are split by the namespace's UDP counters: a frame the node's socket
// never took was lost on the wire/receive path; one it took that the host
// never saw was overwritten in the store by a later frame of its universe
// before a poll read it. Then the cost of one GetPortBuffer call is timed on
// fresh and on not-fresh ports, a frame is timed right behind an empty and
// behind an over-long datagram, and bursts at rising rates find the highest
// rate the sender reached that the library takes without a kernel drop,
// beside a plain recvfrom loop.
//
// The library is started with StartDetectExt(5): with any start value but 0
// and 11 a port is reported only when a frame arrived since its last read
// (Connect's 11 reports every port on every call).
//
// It binds on 127.0.0.x and counts the namespace's UDP figures, so it runs
// in a network namespace of its own: scripts/bench does that.

#include "behind_junk.h"
#include "bench_library.h"
#include "burst_rate.h"
#include "command_line.h"
#include "console.h"
#include "host.h"
#include "latency_figures.h"
#include "lumeno_host_api.h"
#include "running_callback.h"
#include "udp_counters.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace BenchLibrary {
namespace {

using LumenoHostApi::Exports;
using LumenoTool::MaximumUs;
using LumenoTool::PercentileUs;

// Any start value but 0 and 11: reports mean fresh frames.
constexpr unsigned kStartValue = 5;

// Time for the receive thread to take a burst it was sent.
constexpr auto kSettle = std::chrono::milliseconds(200);
// The host goes on polling this long after the last burst.
constexpr auto kDrain = std::chrono::milliseconds(200);

constexpr const char* kName = "lumeno-bench-library";
constexpr const char* kDescription =
    "The whole road wire -> liblumeno.so -> host, timed; run it in a network namespace with lo up.";

struct Options {
    unsigned seconds = 5;
    unsigned pollUs = 1000;
    unsigned emptyPerSecond = 0;
    unsigned longPerSecond = 0;
    std::string library;
};

void AddOptions(LumenoTool::CommandLine& line)
{
    line.AddOption("seconds", "n", "How long the console sends (default 5, at least 1).");
    line.AddOption("poll-us", "n", "The host's poll period in microseconds (default 1000; 0 polls without pause).");
    line.AddOption("empty", "n", "N empty datagrams a second between the frames (default 0).");
    const std::string longText = "N over-long (" + std::to_string(kOverLongDatagram) +
                                 "-byte) datagrams a second between the frames (default 0; --empty wins "
                                 "when both are given).";
    line.AddOption("long", "n", longText.c_str());
    line.AddOption("library", "path", LumenoHostApi::kLibraryOptionText);
}

// The name of the first option whose value is bad, or null.
const char* ReadOptions(const LumenoTool::CommandLine& line, Options& options)
{
    line.ReadText("library", options.library);
    if (!line.ReadNumber("seconds", options.seconds) || options.seconds == 0)
        return "seconds";
    if (!line.ReadNumber("poll-us", options.pollUs))
        return "poll-us";
    if (!line.ReadNumber("empty", options.emptyPerSecond))
        return "empty";
    if (!line.ReadNumber("long", options.longPerSecond))
        return "long";
    if (options.library.empty())
        options.library = LumenoHostApi::DefaultLibraryPath(LumenoHostApi::kBuiltLibrary);
    return nullptr;
}

// Frames the host never saw, by where they fell in their universe's run.
struct Unseen {
    uint64_t head = 0; // before the first frame seen
    uint64_t gaps = 0; // between two frames seen
    uint64_t tail = 0; // after the last frame seen
    int universesSeen = 0;
    int universesWithGaps = 0;
    uint32_t longestGap = 0;
};

Unseen CountUnseen(const HostLoop& host, uint32_t bursts)
{
    Unseen unseen;
    for (int index = 0; index < kUniverses; ++index) {
        const UniverseRecord& u = host.Universe(index);
        if (u.last == 0) {
            unseen.head += bursts;
            continue;
        }
        ++unseen.universesSeen;
        unseen.head += u.first - 1;
        unseen.gaps += u.gaps;
        unseen.universesWithGaps += u.gaps != 0 ? 1 : 0;
        unseen.longestGap = std::max(unseen.longestGap, u.longestGap);
        unseen.tail += bursts - u.last;
    }
    return unseen;
}

unsigned long long U(uint64_t value)
{
    return static_cast<unsigned long long>(value);
}

// What the console sent and the namespace's UDP figures around the run.
struct Received {
    uint64_t sent;
    uint64_t sendFailures;
    UdpFigures udpBefore;
    UdpFigures udpAfter;
    int openingReported;
    const RateSweep& librarySweep;
    const RateSweep& plainSweep;
};

// Prints the figures; true when they are sound: frames seen, none corrupt or
// stale, and the opening burst dropped.
bool Report(const Options& options, const ConsoleRun& run, HostLoop& host, const Received& r, const CallCost& cost)
{
    const uint64_t sent = r.sent;
    // Every datagram in the namespace is the console's, so what the node's
    // socket took is the namespace's count. A frame it took that the host
    // never saw was overwritten in the store by the next one before a poll.
    const uint64_t taken = Delta(r.udpBefore, r.udpAfter, "InDatagrams");
    const uint64_t bufferDrops = Delta(r.udpBefore, r.udpAfter, "RcvbufErrors");
    const uint64_t inErrors = Delta(r.udpBefore, r.udpAfter, "InErrors");
    const uint64_t seen = host.Seen();
    const uint64_t lostBeforeLibrary = r.sendFailures + (sent > taken ? sent - taken : 0);
    const uint64_t overwritten = taken > seen ? taken - seen : 0;
    const uint64_t others = taken > sent ? taken - sent : 0;
    const Unseen unseen = CountUnseen(host, run.bursts);
    std::vector<int64_t>& latencies = host.Latencies();
    std::sort(latencies.begin(), latencies.end());
    const double medianUs = PercentileUs(latencies, 0.5);
    const double p99Us = PercentileUs(latencies, 0.99);
    const double maxUs = MaximumUs(latencies);

    std::printf("library            %s (started with StartDetectExt(%u))\n", options.library.c_str(), kStartValue);
    std::printf("duration           %u s, %u bursts of %d ArtDmx frames (%zu bytes) at %u Hz (late bursts %u)\n",
                options.seconds, run.bursts, kUniverses, kFrameSize, kBurstsPerSecond, run.lateBursts);
    std::printf("host poll          every %u us: %llu sweeps of %d ports (late %llu), sweep mean %.1f us, max %.1f us\n",
                options.pollUs, U(host.Sweeps()), kUniverses, U(host.LateSweeps()), host.MeanSweepUs(),
                host.MaxSweepUs());
    std::printf("                   longest time from one sweep's start to the next %.1f us\n",
                host.LongestIntervalUs());
    std::printf("opening burst      Sequence 1: %d of %d ports reported (a new slot holds Sequence 1: 0 expected)\n",
                r.openingReported, kUniverses);
    std::printf("frames sent        %llu (send failures %llu)\n", U(sent), U(r.sendFailures));
    std::printf("frames the node's socket took  %llu (receive-buffer drops %llu, UDP input errors %llu)\n", U(taken),
                U(bufferDrops), U(inErrors));
    std::printf("frames seen by the host  %llu in %d universes (corrupt %llu, stale %llu)\n", U(seen),
                unseen.universesSeen, U(host.Corrupt()), U(host.Stale()));
    std::printf("frames not seen    %llu: gaps inside a universe %llu, before its first %llu, after its last %llu\n",
                U(unseen.head + unseen.gaps + unseen.tail), U(unseen.gaps), U(unseen.head), U(unseen.tail));
    std::printf("  universes with a gap %d, longest gap %u frames\n", unseen.universesWithGaps, unseen.longestGap);
    std::printf("  lost on the wire/receive path  %llu\n", U(lostBeforeLibrary));
    std::printf("  overwritten before read        %llu\n", U(overwritten));
    if (others != 0)
        std::printf("  other datagrams in the namespace: %llu (the split above is off by as many)\n", U(others));
    std::printf("latency send->host sees it  median %.1f us, p99 %.1f us, max %.1f us\n", medianUs, p99Us, maxUs);
    std::printf("GetPortBuffer      fresh port %.1f ns/call (%llu calls, %d sweeps dropped), not fresh %.1f ns/call "
                "(%llu calls, %d reported)\n",
                cost.freshNs, U(cost.freshCalls), cost.freshSweepsDropped, cost.notFreshNs, U(cost.notFreshCalls),
                cost.notFreshReported);
    const BurstVerdict burst = CompareSweeps(r.librarySweep, r.plainSweep);
    PrintLossFree(r.librarySweep, r.plainSweep, burst);
    const std::string percent = burst.limitsKnown ? std::to_string(std::lround(burst.libraryPercentOfPlain)) : "none";
    std::printf("bench-library: seconds=%u poll_us=%u sent=%llu seen=%llu lost_receive=%llu overwritten=%llu "
                "latency_us_median=%.1f latency_us_p99=%.1f latency_us_max=%.1f call_ns_fresh=%.1f "
                "call_ns_not_fresh=%.1f loss_free_library=%.0f loss_free_plain=%.0f burst_end_library=%s "
                "burst_end_plain=%s burst_common_hz=%u loss_free_percent=%s\n",
                options.seconds, options.pollUs, U(sent), U(seen), U(lostBeforeLibrary), U(overwritten), medianUs,
                p99Us, maxUs, cost.freshNs, cost.notFreshNs, r.librarySweep.LossFree(), r.plainSweep.LossFree(),
                EndKey(r.librarySweep), EndKey(r.plainSweep), burst.commonHz, percent.c_str());
    return seen != 0 && host.Corrupt() == 0 && host.Stale() == 0 && r.openingReported == 0;
}

int Run(const Options& options)
{
    Exports x{};
    void* library = LumenoHostApi::LoadReportingFailures(options.library, x);
    if (library == nullptr)
        return 2;
    Console console;
    std::string error;
    if (!console.Open(error)) {
        std::fprintf(stderr, "console socket: %s (run it in a network namespace with lo up)\n", error.c_str());
        return 1;
    }

    x.Init();
    x.SetRunningCallback(OnRunning);
    x.StartDetectExt(kStartValue);
    if (!WaitForRunning()) {
        std::fprintf(stderr, "the running callback did not come\n");
        x.Shutdown();
        return 1;
    }

    // A new slot holds Sequence 1, so the library drops every universe's
    // first frame of Sequence 1 by design; the opening burst is that frame,
    // and the counts start after it.
    console.SendBurst(0);
    std::this_thread::sleep_for(kSettle);
    const int openingReported = SweepCount(x);
    const uint64_t openingSent = console.Sent();
    const uint64_t openingFailures = console.Failures();
    const auto udpBefore = UdpCounters();

    const size_t expected = size_t(options.seconds) * kBurstsPerSecond * kUniverses;
    HostLoop host(x, expected);
    std::atomic<bool> stop{false};
    std::thread hostThread([&] { host.Run(std::chrono::microseconds(options.pollUs), stop); });
    ConsoleRun run;
    if (options.emptyPerSecond != 0)
        console.SetJunk(options.emptyPerSecond, 0);
    else if (options.longPerSecond != 0)
        console.SetJunk(options.longPerSecond, kOverLongDatagram);
    std::thread consoleThread([&] { run = RunConsole(console, options.seconds); });
    consoleThread.join();
    console.SetJunk(0, 0);
    std::this_thread::sleep_for(kDrain);
    stop = true;
    hostThread.join();
    const auto udpAfter = UdpCounters();
    const uint64_t sent = console.Sent() - openingSent;
    const uint64_t sendFailures = console.Failures() - openingFailures;

    const CallCost cost = MeasureCalls(x, console, run.bursts + 1);
    uint32_t burst = run.bursts + 1 + kFreshBursts;
    const std::vector<int64_t> behindEmpty = MeasureBehindJunk(x, console, burst, 0);
    const std::vector<int64_t> behindLong = MeasureBehindJunk(x, console, burst, kOverLongDatagram);
    RateSweep librarySweep;
    RateSweep plainSweep;
    {
        PlainReceiver plain;
        plainSweep.failed = !plain.Open(error);
        if (plainSweep.failed)
            std::fprintf(stderr, "plain receiver: %s\n", error.c_str());
        SweepBurstRates(console, burst, librarySweep, plainSweep);
    }
    x.Shutdown();
    const int closed = dlclose(library);
    PrintBehindJunk("empty", behindEmpty);
    PrintBehindJunk("over-long", behindLong);
    if (console.Junk() != 0)
        std::printf("junk datagrams     %llu sent beside the frames\n", static_cast<unsigned long long>(console.Junk()));
    PrintSweep("library", librarySweep);
    PrintSweep("plain recvfrom loop", plainSweep);

    const Received received = {sent, sendFailures, udpBefore, udpAfter, openingReported, librarySweep, plainSweep};
    if (closed != 0)
        std::printf("dlclose            failed: %s\n", dlerror());
    return Report(options, run, host, received, cost) ? 0 : 1;
}

} // namespace
} // namespace BenchLibrary

int main(int argc, char** argv)
{
    namespace B = BenchLibrary;
    return LumenoTool::RunReport(argc, argv, B::kName, B::kDescription, B::AddOptions, B::ReadOptions, B::Run);
}
