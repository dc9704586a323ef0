/*
 * Keeps one process-wide count of open pseudo-blocking spans and one installed handler, both
 * atomic so any thread may open or close spans or swap the handler. Only the destructor that takes
 * the count from 1 to 0 fetches the handler and calls its End.
 */
#include "os/pseudo_block.h"

#include "kivlib/trap.h"

#include <atomic>

namespace Os {

namespace {

std::atomic<PseudoBlockEvent::Handler*> g_handler{nullptr};
std::atomic<int32_t> g_nesting{0};

} // namespace

PseudoBlockEvent::Handler::~Handler() = default;

void PseudoBlockEvent::Handler::Begin() {}

PseudoBlockEvent::Handler* PseudoBlockEvent::GetHandler() { return g_handler.load(std::memory_order_acquire); }

PseudoBlockEvent::Handler* PseudoBlockEvent::SetHandler(Handler* handler)
{
    return g_handler.exchange(handler, std::memory_order_acq_rel);
}

PseudoBlockWait::PseudoBlockWait() { g_nesting.fetch_add(1, std::memory_order_acq_rel); }

PseudoBlockWait::~PseudoBlockWait()
{
    // fetch_sub returns the count from before the decrement, so a count of 2 leaves 1 and returns
    // here, and only a result of 1 goes on.
    if (g_nesting.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Fetched once: the handler may be swapped by another thread meanwhile.
    PseudoBlockEvent::Handler* handler = PseudoBlockEvent::GetHandler();
    if (!handler)
        kiv::Trap("Trap: '!Os::PseudoBlockEvent::GetHandler( )' is TRUE", __LINE__, KIV_TRAP_FILE);
    handler->End();
}

int32_t PseudoBlockWait::GetNesting() { return g_nesting.load(std::memory_order_acquire); }

} // namespace Os
