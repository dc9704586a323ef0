/*
 * Tests the shared nesting count and the end report. The fixture installs a counting handler
 * before each test and removes it afterwards, so the death test, which has no fixture, starts with
 * no handler. The cases cover nested spans, removing the handler during an inner span, spans on
 * four threads, and the trap.
 */
#include "os/pseudo_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

class CountingHandler : public Os::PseudoBlockEvent::Handler {
public:
    void End() override { ++ends; }

    std::atomic<int> ends{0};
};

class PseudoBlock : public ::testing::Test {
protected:
    PseudoBlock() { Os::PseudoBlockEvent::SetHandler(&m_handler); }
    ~PseudoBlock() override { Os::PseudoBlockEvent::SetHandler(nullptr); }

    CountingHandler m_handler;
};

TEST_F(PseudoBlock, OnlyTheOutermostSpansEndIsReported)
{
    EXPECT_EQ(Os::PseudoBlockEvent::GetHandler(), &m_handler);
    {
        Os::PseudoBlockWait outer;
        {
            Os::PseudoBlockWait inner;
            EXPECT_EQ(Os::PseudoBlockWait::GetNesting(), 2);
        }
        EXPECT_EQ(Os::PseudoBlockWait::GetNesting(), 1);
        EXPECT_EQ(m_handler.ends, 0);
    }
    EXPECT_EQ(Os::PseudoBlockWait::GetNesting(), 0);
    EXPECT_EQ(m_handler.ends, 1);

    { Os::PseudoBlockWait again; }
    EXPECT_EQ(m_handler.ends, 2);
}

TEST_F(PseudoBlock, AnInnerSpanEndsWithoutAHandler)
{
    auto outer = std::make_unique<Os::PseudoBlockWait>();
    // Removing the handler while outer is open does not trap: the inner span's end leaves the
    // count at 1, so no handler is fetched.
    EXPECT_EQ(Os::PseudoBlockEvent::SetHandler(nullptr), &m_handler);
    { Os::PseudoBlockWait inner; }
    EXPECT_EQ(Os::PseudoBlockEvent::SetHandler(&m_handler), nullptr);
    outer.reset();
    EXPECT_EQ(m_handler.ends, 1);
}

TEST_F(PseudoBlock, SpansOfManyThreadsShareOneCount)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&go] {
            // Each thread waits on go, which is set only after held is open, so every span of
            // theirs nests inside held.
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 1000; ++i) {
                Os::PseudoBlockWait outer;
                Os::PseudoBlockWait inner;
            }
        });
    }
    {
        // Held across the threads' spans, so none of theirs is outermost.
        Os::PseudoBlockWait held;
        go = true;
        for (std::thread& thread : threads)
            thread.join();
        // Four threads each close 1000 pairs of spans before their loop moves on, so after the
        // joins only held is still open.
        EXPECT_EQ(Os::PseudoBlockWait::GetNesting(), 1);
        EXPECT_EQ(m_handler.ends, 0);
    }
    EXPECT_EQ(Os::PseudoBlockWait::GetNesting(), 0);
    EXPECT_EQ(m_handler.ends, 1);
}

TEST(PseudoBlockDeathTest, TheOutermostEndWithoutAHandlerTraps)
{
    ASSERT_EQ(Os::PseudoBlockEvent::GetHandler(), nullptr);
    EXPECT_DEATH({ Os::PseudoBlockWait span; },
                 ::testing::HasSubstr("Trap: '!Os::PseudoBlockEvent::GetHandler( )' is TRUE"));
}

} // namespace
