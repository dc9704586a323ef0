/*
 * Tests the stack trace front ends, the frame line format, the line-limit layout, walking only the
 * calling thread, when symbol tables get read, and naming from several threads at once. The
 * helpers in stack_test are noinline and touch g_sink after each call. That keeps the call out of
 * tail position, so each helper's own frame stays on the stack and can be named in the text.
 */
#include "os/stack_trace.h"

#include "kivlib/exception.h"
#include "os/debug_output_test_support.h"
#include "os/log.h"
#include "os/log_manager.h"
#include "os/stack_trace_internal.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

namespace stack_test {

// Touched after each call so that no call below ends its caller as a jump.
std::atomic<int> g_sink{0};

[[gnu::noinline]] std::string TraceFromNamedFunction()
{
    // GetStackTrace skips the first two captured frames, so this text starts at GetStackTrace's
    // frame and then names this function.
    std::string text = Os::GetStackTrace();
    g_sink.fetch_add(1);
    return text;
}

[[gnu::noinline]] int Leaf(int value)
{
    g_sink.fetch_add(value);
    return g_sink.load() * 3;
}

// Recurses depth times before capturing, so there are depth + 1 frames of this function above
// CaptureStackTrace; with 40 the stack is deeper than the 32 frames a capture keeps.
[[gnu::noinline]] unsigned CaptureAtDepth(unsigned depth, uintptr_t frames[32])
{
    const unsigned count = depth == 0 ? Os::CaptureStackTrace(frames) : CaptureAtDepth(depth - 1, frames);
    g_sink.fetch_add(1);
    return count;
}

} // namespace stack_test

namespace {

using Lines = std::vector<std::optional<std::string>>;

// Builds FrameLine's "[0x%08llx] " head on its own, so expected lines do not come from the code
// under test.
std::string Hex(uintptr_t address)
{
    char text[32];
    std::snprintf(text, sizeof text, "[0x%08llx] ", static_cast<unsigned long long>(address));
    return text;
}

std::string FirstLine(const std::string& text)
{
    // With no newline, find gives npos and substr returns the whole text.
    return text.substr(0, text.find('\n'));
}

TEST(StackTrace, NamesTheFunctionThatAsksForIt)
{
    const std::string text = stack_test::TraceFromNamedFunction();
    EXPECT_NE(text.find("stack_test::TraceFromNamedFunction"), std::string::npos) << text;
    // The walk's own frames are left out; the text starts at the front end.
    EXPECT_NE(FirstLine(text).find("Os::GetStackTrace"), std::string::npos) << text;
    EXPECT_EQ(text.find("WalkThreadStack"), std::string::npos) << text;
    EXPECT_EQ(text.find("CaptureStackTrace"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

TEST(StackTrace, FrameLineShowsAddressFullNameAndOffset)
{
    // Four bytes past Leaf's start: the symbol lookup should give the full signature and an offset
    // of 0x4.
    const uintptr_t address = reinterpret_cast<uintptr_t>(&stack_test::Leaf) + 4;
    const Lines lines = Os::SymbolizeStackTrace(&address, 1);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(lines[0]);
    EXPECT_EQ(*lines[0], Hex(address) + "stack_test::Leaf(int) + 0x4");
}

TEST(StackTrace, AddressesPrintWithAtLeastEightDigits)
{
    // A short address is zero-padded to eight digits; a wider one prints in full.
    EXPECT_EQ(Os::StackTraceDetail::FrameLine(0x1234, "f()", 0x10), "[0x00001234] f() + 0x10");
    EXPECT_EQ(Os::StackTraceDetail::FrameLine(0x7f12345678ab, "g", 0), "[0x7f12345678ab] g + 0x0");
}

TEST(StackTrace, LongLinesAreCutTo1023Characters)
{
    // The 13-character head plus 2000 name characters is 2013, so the cut at 1023 also drops the "
    // + 0x1" tail.
    const std::string name(2000, 'n');
    const std::string line = Os::StackTraceDetail::FrameLine(0x1000, name.c_str(), 1);
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line, ("[0x00001000] " + name).substr(0, 1023));
}

TEST(StackTrace, NullAndUnknownAddresses)
{
    // Address 0 yields "(null)"; 0x10 finds no symbol and yields no line.
    const uintptr_t frames[] = {0, 0x10};
    const Lines lines = Os::SymbolizeStackTrace(frames, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::optional<std::string>("(null)"));
    EXPECT_FALSE(lines[1]) << *lines[1];
    // A frame without a line is left out of the text.
    EXPECT_EQ(Os::FormatStackTrace(frames, 2, 0, 0), "(null)\n");
    // A count of 0 gives the empty vector, which means no list at all.
    EXPECT_TRUE(Os::SymbolizeStackTrace(frames, 0).empty());
}

TEST(StackTrace, TwoOrFewerFramesFormatEmpty)
{
    uintptr_t frames[32];
    const unsigned count = Os::CaptureStackTrace(frames);
    ASSERT_GT(count, 2u);
    // With first 2: a count of 0 returns early, and counts 1 and 2 leave nothing from index 2 on,
    // so both give empty text; a count of 3 gives one line.
    for (unsigned few = 0; few <= 2; ++few)
        EXPECT_EQ(Os::FormatStackTrace(frames, few, 2, 0), "") << few;
    EXPECT_NE(Os::FormatStackTrace(frames, 3, 2, 0), "");
}

TEST(StackTrace, CaptureKeepsAtMost32Frames)
{
    uintptr_t frames[32];
    // The capture is capped at 32 frames, and every frame formatted from index 1 still lies within
    // the recursion.
    EXPECT_EQ(stack_test::CaptureAtDepth(40, frames), 32u);
    const std::string text = Os::FormatStackTrace(frames, 32, 1, 0);
    EXPECT_NE(text.find("stack_test::CaptureAtDepth(unsigned int, unsigned long*)"), std::string::npos) << text;
}

Lines FakeLines(unsigned count)
{
    Lines lines;
    for (unsigned i = 0; i < count; ++i)
        lines.push_back("frame " + std::to_string(i));
    return lines;
}

std::string FakeText(unsigned from, unsigned to)
{
    std::string text;
    for (unsigned i = from; i <= to; ++i)
        text += "frame " + std::to_string(i) + "\n";
    return text;
}

TEST(StackTraceLayout, LineLimit)
{
    // With 32 lines and limit 10, half is 5. The head covers indices first..4, and the tail starts
    // at max(32 - 5 - 1, first) = 26, so it keeps 26..31. Limit 11 halves to 5 as well. With {2,2}
    // or {30,10} the head range is empty and the tail starts at 30.
    const Lines lines = FakeLines(32);
    struct Case {
        unsigned first;
        unsigned limit;
        std::string text;
    } const cases[] = {
        {1, 0, FakeText(1, 31)},
        {1, 40, FakeText(1, 31)},
        {1, 32, FakeText(1, 31)},
        {1, 10, FakeText(1, 4) + ".\n.\n.\n" + FakeText(26, 31)},
        {0, 11, FakeText(0, 4) + ".\n.\n.\n" + FakeText(26, 31)},
        {2, 2, ".\n.\n.\n" + FakeText(30, 31)},
        // The tail does not reach back before the first frame asked for.
        {30, 10, ".\n.\n.\n" + FakeText(30, 31)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Os::StackTraceDetail::LayoutStackTrace(lines, c.first, c.limit), c.text)
            << "first " << c.first << " limit " << c.limit;
}

TEST(StackTraceLayout, MissingLinesAreLeftOut)
{
    Lines lines = FakeLines(6);
    lines[2].reset();
    lines[5].reset();
    EXPECT_EQ(Os::StackTraceDetail::LayoutStackTrace(lines, 1, 0), "frame 1\nframe 3\nframe 4\n");
}

TEST(StackTrace, OnlyTheCallingThreadCanBeWalked)
{
    std::promise<unsigned> started;
    std::promise<void> release;
    // The other thread publishes its id and then waits for release, so it is still alive while it
    // is walked.
    std::thread other([&] {
        started.set_value(Os::GetCurrentThreadId());
        release.get_future().wait();
    });
    const unsigned otherId = started.get_future().get();
    uintptr_t frames[32] = {};
    EXPECT_EQ(Os::WalkThreadStack(otherId, frames, 32), 0u);
    release.set_value();
    other.join();

    const unsigned self = Os::GetCurrentThreadId();
    EXPECT_NE(self, otherId);
    EXPECT_GT(Os::WalkThreadStack(self, frames, 32), 2u);
    // max caps the walk, and 0 writes nothing.
    EXPECT_EQ(Os::WalkThreadStack(self, frames, 2), 2u);
    EXPECT_EQ(Os::WalkThreadStack(self, frames, 0), 0u);
}

TEST(StackTrace, InitialisationIsKeptOnceDone)
{
    // After a successful initialisation, each later call of any of the three still reports true.
    EXPECT_TRUE(Os::InitStackWalk());
    EXPECT_TRUE(Os::LoadDebugHelp());
    EXPECT_TRUE(Os::LoadModuleSymbols());
    EXPECT_TRUE(Os::InitStackWalk());
}

// Every error record and exception captures a stack; reading the modules'
// symbol tables there stalled the first of them for tens of milliseconds.
TEST(StackTrace, CapturesReadNoSymbolsWritingOneOutDoes)
{
    // Starts with no symbol tables read, so the check below shows that these captures read none.
    Os::StackTraceDetail::ForgetSymbolsForTesting();
    uintptr_t frames[32];
    const unsigned count = Os::CaptureStackTrace(frames);
    const kiv::exception made(u"captured");
    {
        const Os::test_support::QuietDebugOutput quiet;
        OS_LOG(Os::GetLogContext(), Os::Log::kError, "an error record");
    }
    // The log's latest stack and the exception's capture each hold more than two frames, yet no
    // symbols have been read.
    const auto history = Os::Log::Manager::Get().GetStackHistoryForTesting();
    ASSERT_FALSE(history.empty());
    EXPECT_GT(history.rbegin()->second.count, 2u);
    EXPECT_GT(made.frame_count_for_testing(), 2u);
    EXPECT_FALSE(Os::StackTraceDetail::SymbolsReadForTesting());

    // Turning frames into text is the first step that reads the symbol tables.
    const std::string text = Os::FormatStackTrace(frames, count, 0, 0);
    EXPECT_TRUE(Os::StackTraceDetail::SymbolsReadForTesting());
    EXPECT_NE(text.find("StackTrace_CapturesReadNoSymbolsWritingOneOutDoes"), std::string::npos) << text;
}

TEST(StackTrace, SeveralThreadsWalkAndNameAtOnce)
{
    constexpr int Threads = 6;
    constexpr int Rounds = 20;
    std::atomic<int> unnamed{0};
    std::vector<std::thread> threads;
    // Six threads, twenty traces each, all symbolising at once; every trace must still carry the
    // helper's name.
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < Rounds; ++round)
                if (stack_test::TraceFromNamedFunction().find("stack_test::TraceFromNamedFunction") ==
                    std::string::npos)
                    unnamed.fetch_add(1);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(unnamed.load(), 0);
}

} // namespace
