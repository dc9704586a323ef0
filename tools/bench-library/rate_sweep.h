#pragma once
// The burst-rate sweep's steps and what they say, apart from the sockets
// that measure them.

#include <cstdint>
#include <vector>

namespace BenchLibrary {

// A sender that came within 5 % of its step's rate reached it. It makes up a
// late burst at once, so a step's 300 ms lose only the last sleep's wake-up
// lag, well under 1 %; a larger shortfall is the sender's own limit (on a
// small machine it shares the cores with the receiver), and the step then
// says nothing of what the receiver takes.
constexpr double kReachTolerance = 0.05;

struct RateStep {
    unsigned hz = 0;
    double targetPerSecond = 0;  // datagrams a second that bursts at hz make
    double reachedPerSecond = 0; // datagrams a second the sender sent
    uint64_t drops = 0;          // kernel drops

    bool Reached() const { return reachedPerSecond >= targetPerSecond * (1.0 - kReachTolerance); }
    // Sent at its rate and taken whole.
    bool Taken() const { return Reached() && drops == 0; }
};

// Of two tries at one rate, whether a says more than b: a reached one more
// than a short one; of two reached ones the one with fewer drops, of two
// short ones the one that came closer.
bool BetterTry(const RateStep& a, const RateStep& b);

enum class SweepEnd {
    NotRun,      // its receiver did not open
    Dropped,     // a kernel drop at a reached rate: the receiver's limit
    SenderShort, // the sender fell short of a rate
    TookAll,     // every rate of the sweep taken
};

// One receiver's steps at rising rates; its first step not taken ends it.
struct RateSweep {
    std::vector<RateStep> steps;
    bool failed = false; // its receiver did not open

    bool Ended() const;
    SweepEnd End() const;
    // The highest rate the sender reached without a kernel drop; 0 when none.
    double LossFree() const;
};

// The library against the plain loop, only at rates both were sent.
struct BurstVerdict {
    // The highest step both took (0: none) and the rates reached at it.
    unsigned commonHz = 0;
    double libraryAtCommon = 0;
    double plainAtCommon = 0;
    // Only a sweep that ended in a kernel drop found its receiver's limit,
    // so the loss-free rates compare only when both did.
    bool limitsKnown = false;
    double libraryPercentOfPlain = 0;
};

BurstVerdict CompareSweeps(const RateSweep& library, const RateSweep& plain);

} // namespace BenchLibrary
