#include "os/fork.h"

#include "os/log_manager.h"
#include "os/patience.h"
#include "os/stack_trace_internal.h"

#include <chrono>
#include <mutex>
#include <type_traits>

namespace Os {

namespace {

// Constant-initialised and never destroyed: a fork may come at any moment
// of the process. One fork's prepare step at a time, as the manager keeps
// what one holds for its fork in one place.
static_assert(std::is_trivially_destructible_v<std::mutex>, "the fork's lock registers no destructor");
std::mutex g_forking;

} // namespace

bool TakeLocksForFork(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const auto left = [&] { return deadline - std::chrono::steady_clock::now(); };
    if (!WaitWithPatience(left(), [] { return g_forking.try_lock(); }))
        return false;
    // Records first: one on its way may walk its stack.
    if (Log::Manager::HoldForFork(MillisecondsUntil(deadline))) {
        if (WaitWithPatience(left(), [] { return StackTraceDetail::StackLock().TryLock(); }))
            return true;
        Log::Manager::ResumeAfterFork();
    }
    g_forking.unlock();
    return false;
}

void GiveBackLocksAfterFork()
{
    StackTraceDetail::StackLock().Unlock();
    Log::Manager::ResumeAfterFork();
    g_forking.unlock();
}

void FreeLocksInForkedChild()
{
    StackTraceDetail::StackLock().FreeInForkedChild();
    Log::Manager::ResumeInForkedChild();
    // A plain mutex: its unlock does not ask which thread took it.
    g_forking.unlock();
}

} // namespace Os
