/*
 * Judges a burst-rate sweep from its recorded steps. BetterTry picks which of two tries at one
 * rate to keep, Ended and End read a sweep's state from its last step, and LossFree scans every
 * step. CompareSweeps walks two sweeps side by side and gives a percentage only when both ended at
 * a kernel drop.
 */
#include "rate_sweep.h"

#include <algorithm>
#include <cstddef>

namespace BenchLibrary {

bool BetterTry(const RateStep& a, const RateStep& b)
{
    // A reached try beats a short one, whatever its drops.
    if (a.Reached() != b.Reached())
        return a.Reached();
    // Both short: the closer rate wins and drops are not weighed.
    if (!a.Reached())
        return a.reachedPerSecond > b.reachedPerSecond;
    // Both reached: fewer drops wins; a tie gives false.
    return a.drops < b.drops;
}

bool RateSweep::Ended() const
{
    // An empty sweep that did not fail has not ended.
    return failed || (!steps.empty() && !steps.back().Taken());
}

SweepEnd RateSweep::End() const
{
    if (failed || steps.empty())
        return SweepEnd::NotRun;
    const RateStep& last = steps.back();
    if (!last.Reached())
        return SweepEnd::SenderShort;
    return last.drops != 0 ? SweepEnd::Dropped : SweepEnd::TookAll;
}

double RateSweep::LossFree() const
{
    double best = 0;
    // Short steps count too, so a drop-free short step counts at the rate it reached.
    for (const RateStep& step : steps) {
        if (step.drops == 0)
            best = std::max(best, step.reachedPerSecond);
    }
    return best;
}

BurstVerdict CompareSweeps(const RateSweep& library, const RateSweep& plain)
{
    BurstVerdict verdict;
    const size_t both = std::min(library.steps.size(), plain.steps.size());
    for (size_t i = 0; i < both; ++i) {
        const RateStep& l = library.steps[i];
        const RateStep& p = plain.steps[i];
        // Stops at the first rate that differs or that either side did not take, so commonHz stays
        // 0 when step 0 fails.
        if (l.hz != p.hz || !l.Taken() || !p.Taken())
            break;
        verdict.commonHz = l.hz;
        verdict.libraryAtCommon = l.reachedPerSecond;
        verdict.plainAtCommon = p.reachedPerSecond;
    }
    const double libraryLossFree = library.LossFree();
    const double plainLossFree = plain.LossFree();
    // For example, 176*256 over 352*256 gives 50.
    verdict.limitsKnown = library.End() == SweepEnd::Dropped && plain.End() == SweepEnd::Dropped &&
                          libraryLossFree > 0 && plainLossFree > 0;
    if (verdict.limitsKnown)
        verdict.libraryPercentOfPlain = 100.0 * libraryLossFree / plainLossFree;
    return verdict;
}

} // namespace BenchLibrary
