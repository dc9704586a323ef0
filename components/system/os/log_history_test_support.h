#pragma once
// Test support for fuzz targets: the log manager's stack history filled up
// front. Until the history holds its limit, each record written adds an
// entry that stays; a fuzzer that counts allocations against frees then
// takes every input that logs for a leak and scans the heap after it. Once
// the history is full, each record replaces its oldest entry.

#include "os/log_context.h"
#include "os/log_manager.h"

#include <cstddef>
#include <cstdint>

namespace Os {
namespace test_support {

// Writes records from call sites of their own (so the flood control passes
// each) until the history stops growing. The writers get them: silence the
// debugger output first.
inline void FillStackHistory()
{
    static Log::Context context("StackHistoryFill", false);
    constexpr unsigned kBatch = 100;
    const uintptr_t frame = 0;
    Log::Manager& manager = Log::Manager::Get();
    unsigned line = 1;
    for (size_t held = manager.GetStackHistoryForTesting().size();;) {
        for (unsigned i = 0; i < kBatch; ++i, ++line)
            context.Log(Log::kInformation, "stack_history_fill", "FillStackHistory", line, &frame, 1, "", 0);
        const size_t now = manager.GetStackHistoryForTesting().size();
        if (now < held + kBatch)
            return;
        held = now;
    }
}

} // namespace test_support
} // namespace Os
