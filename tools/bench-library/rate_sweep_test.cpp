/*
 * Checks the sweep verdicts against hand-built steps. Step and Full build RateSteps whose target
 * is hz bursts of 256 frames. Each SweepCase pairs two sweeps with every figure expected of them,
 * and one table-driven test runs LossFree, End, Ended and CompareSweeps over each case. A second
 * table checks BetterTry's choice between two tries at one rate.
 */
#include "rate_sweep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using BenchLibrary::BetterTry;
using BenchLibrary::BurstVerdict;
using BenchLibrary::CompareSweeps;
using BenchLibrary::RateStep;
using BenchLibrary::RateSweep;
using BenchLibrary::SweepEnd;

// A step's target is hz times this, so 44 Hz targets 11264 datagrams a second.
constexpr double kFramesPerBurst = 256;

RateStep Step(unsigned hz, double reached, uint64_t drops = 0)
{
    RateStep step;
    step.hz = hz;
    step.targetPerSecond = hz * kFramesPerBurst;
    step.reachedPerSecond = reached;
    step.drops = drops;
    return step;
}

// Reached in full.
RateStep Full(unsigned hz, uint64_t drops = 0)
{
    // The reached rate equals the target exactly, so Reached holds whatever the drops.
    return Step(hz, hz * kFramesPerBurst, drops);
}

struct SweepCase {
    const char* name;
    std::vector<RateStep> library;
    std::vector<RateStep> plain;
    // Sets only the plain sweep's failed flag; the library sweep never fails in these cases.
    bool plainFailed;
    double libraryLossFree;
    double plainLossFree;
    SweepEnd libraryEnd;
    SweepEnd plainEnd;
    unsigned commonHz;
    double libraryAtCommon;
    double plainAtCommon;
    bool limitsKnown;
    // The expected libraryPercentOfPlain; 0 whenever limitsKnown is false.
    double percent;
};

// Each sweep's loss-free rate is the highest it reached without a drop, and
// the two compare only at rates both were sent.
TEST(RateSweep, ComparesOnlyRatesBothReached)
{
    // In the second case 2816 Hz targets 720896 a second, and 430191 is under 95 % of that, so the
    // step is short and ends the sweep while 540597 at 2112 Hz stays the loss-free rate. In the
    // fifth case 0.96 of the target reaches and 0.94 falls short.
    const SweepCase cases[] = {
        {"both end in a kernel drop: their limits compare",
         {Full(44), Full(176), Full(352, 9)},
         {Full(44), Full(176), Full(352), Full(528, 3)},
         false, 176 * 256, 352 * 256, SweepEnd::Dropped, SweepEnd::Dropped,
         176, 176 * 256, 176 * 256, true, 50},
        {"a short step after a faster one: the faster one is the loss-free rate",
         {Step(1408, 360360), Step(2112, 540597), Step(2816, 430191)},
         {Step(1408, 360357), Step(2112, 539419), Step(2816, 441000)},
         false, 540597, 539419, SweepEnd::SenderShort, SweepEnd::SenderShort,
         2112, 540597, 539419, false, 0},
        {"a short step taken whole counts at the rate it reached, but ends the sweep",
         {Full(1056), Full(1408), Step(1760, 372073)},
         {Full(1056), Step(1408, 291551)},
         false, 372073, 291551, SweepEnd::SenderShort, SweepEnd::SenderShort,
         1056, 1056 * 256, 1056 * 256, false, 0},
        {"a step short for one receiver only is no common rate",
         {Full(44), Full(176), Full(352, 1)},
         {Full(44), Step(176, 40000)},
         false, 176 * 256, 40000, SweepEnd::Dropped, SweepEnd::SenderShort,
         44, 44 * 256, 44 * 256, false, 0},
        {"within the tolerance a step is reached",
         {Step(44, 0.96 * 44 * 256), Full(176, 2)},
         {Full(44), Step(176, 0.94 * 176 * 256)},
         false, 0.96 * 44 * 256, 0.94 * 176 * 256, SweepEnd::Dropped, SweepEnd::SenderShort,
         44, 0.96 * 44 * 256, 44 * 256, false, 0},
        {"a drop at the first rate leaves no common rate and no ratio",
         {Full(44, 5)},
         {Full(44), Full(176, 1)},
         false, 0, 44 * 256, SweepEnd::Dropped, SweepEnd::Dropped,
         0, 0, 0, false, 0},
        {"so does a drop of the plain loop's at the first rate",
         {Full(44), Full(176, 1)},
         {Full(44, 3)},
         false, 44 * 256, 0, SweepEnd::Dropped, SweepEnd::Dropped,
         0, 0, 0, false, 0},
        {"every rate taken has found no limit",
         {Full(44), Full(176, 4)},
         {Full(44), Full(176)},
         false, 44 * 256, 176 * 256, SweepEnd::Dropped, SweepEnd::TookAll,
         44, 44 * 256, 44 * 256, false, 0},
        {"the plain loop did not open",
         {Full(44), Full(176, 4)},
         {},
         true, 44 * 256, 0, SweepEnd::Dropped, SweepEnd::NotRun,
         0, 0, 0, false, 0},
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        RateSweep library;
        library.steps = c.library;
        RateSweep plain;
        plain.steps = c.plain;
        plain.failed = c.plainFailed;
        EXPECT_DOUBLE_EQ(library.LossFree(), c.libraryLossFree);
        EXPECT_DOUBLE_EQ(plain.LossFree(), c.plainLossFree);
        EXPECT_EQ(library.End(), c.libraryEnd);
        EXPECT_EQ(plain.End(), c.plainEnd);
        // Ended holds for every end but TookAll: NotRun through failed, and Dropped and
        // SenderShort through a last step not taken.
        EXPECT_EQ(library.Ended(), c.libraryEnd != SweepEnd::TookAll);
        EXPECT_EQ(plain.Ended(), c.plainEnd != SweepEnd::TookAll);
        const BurstVerdict verdict = CompareSweeps(library, plain);
        EXPECT_EQ(verdict.commonHz, c.commonHz);
        EXPECT_DOUBLE_EQ(verdict.libraryAtCommon, c.libraryAtCommon);
        EXPECT_DOUBLE_EQ(verdict.plainAtCommon, c.plainAtCommon);
        EXPECT_EQ(verdict.limitsKnown, c.limitsKnown);
        EXPECT_DOUBLE_EQ(verdict.libraryPercentOfPlain, c.percent);
    }
}

struct TryCase {
    const char* name;
    RateStep a;
    RateStep b;
    bool aBetter;
};

// The try a step keeps says the most of the receiver.
TEST(RateSweep, KeepsTheTryThatSaysMost)
{
    // 704 Hz targets 180224 a second, so 150000 and 160000 are both short, and 160000 wins despite
    // its 5 drops because drops count only between reached tries.
    const TryCase cases[] = {
        {"reached with drops over short without", Full(704, 10), Step(704, 150000), true},
        {"short without drops under reached with", Step(704, 150000), Full(704, 10), false},
        {"fewer drops of two reached", Full(704, 2), Full(704, 10), true},
        {"more drops of two reached", Full(704, 10), Full(704, 2), false},
        {"the closer of two short", Step(704, 160000, 5), Step(704, 150000), true},
        {"the farther of two short", Step(704, 150000), Step(704, 160000, 5), false},
    };
    for (const TryCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BetterTry(c.a, c.b), c.aBetter);
    }
}

} // namespace
