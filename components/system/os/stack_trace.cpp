// The portable half of the stack traces: frame lines, the line-limit layout
// and the front ends the rest of the system calls. The walk and the symbol
// lookup live in the platform code.
#include "os/stack_trace.h"

#include "os/stack_trace_internal.h"
#include "os/thread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace Os {

namespace {

constexpr unsigned MaxCapturedFrames = 32;
constexpr size_t MaxLineLength = 1023;

void AppendLine(std::string& text, const std::optional<std::string>& line)
{
    if (!line)
        return;
    text += *line;
    text += '\n';
}

void AppendLines(std::string& text, const std::vector<std::optional<std::string>>& lines, size_t from,
                 size_t to)
{
    for (size_t i = from; i < to; ++i)
        AppendLine(text, lines[i]);
}

} // namespace

namespace StackTraceDetail {

std::string FrameLine(uintptr_t address, const char* name, uintptr_t offset)
{
    char head[32];
    char tail[32];
    std::snprintf(head, sizeof head, "[0x%08llx] ", static_cast<unsigned long long>(address));
    std::snprintf(tail, sizeof tail, " + 0x%llx", static_cast<unsigned long long>(offset));
    std::string line = head;
    line += name;
    line += tail;
    if (line.size() > MaxLineLength)
        line.resize(MaxLineLength);
    return line;
}

std::string LayoutStackTrace(const std::vector<std::optional<std::string>>& lines, unsigned first,
                             unsigned maxLines)
{
    const size_t count = lines.size();
    std::string text;
    if (maxLines == 0 || maxLines >= count) {
        AppendLines(text, lines, first, count);
        return text;
    }
    const size_t half = maxLines / 2;
    AppendLines(text, lines, first, half);
    text += ".\n.\n.\n";
    // The tail never reaches back before the first frame asked for.
    const size_t tailStart = std::max<size_t>(count - half - 1, first);
    AppendLines(text, lines, tailStart, count);
    return text;
}

} // namespace StackTraceDetail

// Kept out of line and out of tail position so that the frames the front
// ends leave out are always the same ones.
[[gnu::noinline]] unsigned CaptureStackTrace(uintptr_t frames[32])
{
    const unsigned count = WalkThreadStack(GetCurrentThreadId(), frames, MaxCapturedFrames);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return count;
}

std::string FormatStackTrace(const uintptr_t* frames, unsigned count, unsigned first, unsigned maxLines)
{
    if (count == 0)
        return {};
    const std::vector<std::optional<std::string>> lines = SymbolizeStackTrace(frames, count);
    if (lines.empty())
        return {};
    return StackTraceDetail::LayoutStackTrace(lines, first, maxLines);
}

[[gnu::noinline]] std::string GetStackTrace()
{
    uintptr_t frames[MaxCapturedFrames];
    const unsigned count = CaptureStackTrace(frames);
    return FormatStackTrace(frames, count, 2, 0);
}

} // namespace Os
