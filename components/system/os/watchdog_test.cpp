/*
 * Tests of the watchdog's slot registry and kick cycles, driven from the test thread and from
 * Worker threads. Each fixture test initialises the key and clears leftover marks first, and the
 * fixture's destructor checks that every slot is free again before uninitialising, so each test
 * must detach every thread it attached. Worker runs steps one at a time on its own thread, which
 * makes slot order and kick order deterministic. The last two tests run without the fixture, to
 * cover calls made with no key and the trap on a thirty-third thread.
 */
#include "os/watchdog.h"

#include "os/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A real thread that runs the steps it is handed, one at a time, each to its
// end before Run returns, so a test can interleave threads deterministically.
class Worker {
public:
    // m_thread is declared last, so the thread starts only after the mutex, condition variable,
    // step and stop flag that Loop uses have been constructed.
    Worker() : m_thread([this] { Loop(); }) {}
    ~Worker()
    {
        // The stop flag is set as a step on the worker itself, so Loop finishes and acknowledges
        // that step, sees the flag and leaves, and join then returns.
        Run([this] { m_stop = true; });
        m_thread.join();
    }

    // Hands one step to the worker and blocks until Loop has run it and cleared m_step; the wait
    // releases the mutex so Loop can take it. Only one step is pending at a time, so steps given
    // from one thread run in order.
    void Run(std::function<void()> step)
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_step = std::move(step);
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return !m_step; });
    }

    WatchdogThreadData* Attach()
    {
        WatchdogThreadData* data = nullptr;
        // AttachThread runs on the worker, so the slot belongs to the worker's thread; data is
        // written there and read here after Run returns, ordered by the mutex.
        Run([&data] { data = Os::Watchdog::AttachThread(); });
        return data;
    }
    void Kick() { Run([] { Os::Watchdog::Kick(); }); }
    void Detach() { Run([] { Os::Watchdog::DetachThread(); }); }
    unsigned Id()
    {
        unsigned id = 0;
        // The worker's own id, for comparison with GetSlotOwner.
        Run([&id] { id = Os::GetCurrentThreadId(); });
        return id;
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        // m_stop is checked only between steps, so the step that sets it is completed and
        // acknowledged before the loop ends.
        while (!m_stop) {
            // Waits under the mutex for a non-empty step; clearing m_step and notifying then wakes
            // the waiting Run.
            m_changed.wait(hold, [this] { return bool(m_step); });
            m_step();
            m_step = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_step;
    bool m_stop = false;
    std::thread m_thread;
};

// A thread alone completes a cycle with its first kick, which also clears
// marks that an earlier test left.
void ClearMarks()
{
    // The test thread attaches, its single kick covers the only slot in use, and detaching frees
    // that slot again.
    Os::Watchdog::AttachThread();
    Os::Watchdog::Kick();
    Os::Watchdog::DetachThread();
}

class Watchdog : public ::testing::Test {
protected:
    Watchdog()
    {
        Os::Watchdog::Initialise();
        ClearMarks();
    }
    ~Watchdog() override
    {
        // A test that leaves any thread attached fails here.
        EXPECT_EQ(Os::Watchdog::GetFreeMask(), 0xFFFFFFFFu);
        Os::Watchdog::Uninitialise();
    }
};

TEST_F(Watchdog, ThreadsTakeTheLowestFreeSlot)
{
    Worker first;
    Worker second;
    Worker third;
    ASSERT_EQ(Os::Watchdog::GetKickedMask(), 0u);

    WatchdogThreadData* a = first.Attach();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Bit(), 1u);
    WatchdogThreadData* b = second.Attach();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Bit(), 2u);
    EXPECT_EQ(Os::Watchdog::GetFreeMask(), 0xFFFFFFFCu);
    EXPECT_EQ(Os::Watchdog::GetSlotOwner(1), first.Id());
    EXPECT_EQ(Os::Watchdog::GetSlotOwner(2), second.Id());

    first.Detach();
    EXPECT_EQ(Os::Watchdog::GetFreeMask(), 0xFFFFFFFDu);
    EXPECT_EQ(Os::Watchdog::GetSlotOwner(1), 0u);

    // Bit 1 was freed by the first worker's detach, so the third worker gets bit 1 rather than bit
    // 4.
    WatchdogThreadData* c = third.Attach();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Bit(), 1u);
    EXPECT_EQ(Os::Watchdog::GetSlotOwner(1), third.Id());

    second.Detach();
    third.Detach();
}

TEST_F(Watchdog, AttachingTwiceKeepsOneSlot)
{
    WatchdogThreadData* data = Os::Watchdog::AttachThread();
    ASSERT_NE(data, nullptr);
    // A second attach on the same thread returns the same data and takes no second slot, so only
    // bit 1 is clear in the free mask.
    EXPECT_EQ(Os::Watchdog::AttachThread(), data);
    EXPECT_EQ(Os::Watchdog::GetFreeMask(), 0xFFFFFFFEu);
    Os::Watchdog::DetachThread();
    Os::Watchdog::DetachThread(); // no data left: nothing to do
}

TEST_F(Watchdog, ALoneThreadCompletesACycleWithEveryKick)
{
    Worker only;
    only.Attach();
    for (int i = 0; i < 3; ++i) {
        only.Kick();
        // With one slot in use, each kick completes the cycle and resets the kicked mask to 0.
        EXPECT_EQ(Os::Watchdog::GetKickedMask(), 0u);
    }
    only.Detach();
}

TEST_F(Watchdog, ACycleCompletesOnceEverySlotInUseHasKicked)
{
    Worker slot0;
    Worker slot1;
    slot0.Attach();
    slot1.Attach();

    slot0.Kick();
    // Bit 1 is marked; kicking it again changes nothing until bit 2 also kicks, which completes
    // the cycle without counting a missed one.
    EXPECT_EQ(Os::Watchdog::GetKickedMask(), 1u);
    slot0.Kick();
    EXPECT_EQ(Os::Watchdog::GetKickedMask(), 1u);
    slot1.Kick();
    EXPECT_EQ(Os::Watchdog::GetKickedMask(), 0u);
    EXPECT_EQ(Os::Watchdog::GetMissedCycles(), 0u);

    slot1.Kick();
    // The next cycle starts from the second slot's kick: mask 2, which the first slot's kick then
    // completes.
    EXPECT_EQ(Os::Watchdog::GetKickedMask(), 2u);
    slot0.Kick();
    EXPECT_EQ(Os::Watchdog::GetKickedMask(), 0u);

    slot0.Detach();
    slot1.Detach();
}

TEST_F(Watchdog, KickOfAThreadThatNeverAttachedLeavesNoMark)
{
    Worker attached;
    Worker stranger;
    attached.Attach();
    // The stranger never attached, so its kick finds no slot and leaves the mask as it was.
    stranger.Kick();
    EXPECT_EQ(Os::Watchdog::GetKickedMask(), 0u);
    attached.Detach();
}

TEST_F(Watchdog, ManyThreadsAttachKickAndDetachTogether)
{
    const int count = 8;
    std::atomic<int> ready{0};
    std::vector<uint32_t> bits(count);
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            bits[t] = Os::Watchdog::AttachThread()->Bit();
            ++ready;
            // All eight threads attach before any of them kicks, so every kick counts against
            // eight slots in use.
            while (ready < count)
                std::this_thread::yield();
            for (int i = 0; i < 1000; ++i)
                Os::Watchdog::Kick();
            // Everyone kicked before anyone leaves, so no slot is freed mid-cycle.
            ++ready;
            while (ready < 2 * count)
                std::this_thread::yield();
            Os::Watchdog::DetachThread();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    uint32_t all = 0;
    for (uint32_t bit : bits) {
        // Eight distinct lowest free bits are 1 through 0x80, which OR together to 0xFF.
        EXPECT_EQ(all & bit, 0u) << "slot handed out twice";
        all |= bit;
    }
    EXPECT_EQ(all, 0xFFu);
}

TEST(WatchdogWithoutKey, AttachKickAndDetachDoNothing)
{
    // Initialise has not been called in this test, so there is no key: attach returns null, and
    // kick and detach change nothing.
    EXPECT_EQ(Os::Watchdog::AttachThread(), nullptr);
    Os::Watchdog::Kick();
    Os::Watchdog::DetachThread();
    EXPECT_EQ(Os::Watchdog::GetFreeMask(), 0xFFFFFFFFu);

    // A thread attached while the key existed is not seen once it is gone.
    Os::Watchdog::Initialise();
    ClearMarks();
    Worker slot0;
    Worker slot1;
    std::unique_ptr<WatchdogThreadData> data0(slot0.Attach());
    std::unique_ptr<WatchdogThreadData> data1(slot1.Attach());
    slot0.Kick();
    EXPECT_EQ(Os::Watchdog::GetKickedMask(), 1u);
    Os::Watchdog::Uninitialise();
    // After Uninitialise the second worker's kick leaves the mask at 1, and the first worker's
    // detach frees nothing.
    slot1.Kick();
    EXPECT_EQ(Os::Watchdog::GetKickedMask(), 1u);
    slot0.Detach();
    EXPECT_EQ(Os::Watchdog::GetFreeMask(), 0xFFFFFFFCu);
    // The key went with their values; only the data itself frees the slots.
    data0.reset();
    data1.reset();
    EXPECT_EQ(Os::Watchdog::GetFreeMask(), 0xFFFFFFFFu);
}

TEST(WatchdogDeathTest, AThirtyThirdThreadTraps)
{
    // The threadsafe style re-executes the test binary for the child, which matters because the
    // test starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each of the 32 threads takes one slot and ends without detaching, so every slot is taken
    // when the test thread attaches, and the registry traps with the matched message.
    EXPECT_DEATH(
        {
            Os::Watchdog::Initialise();
            // Threads that end without detaching keep their slots.
            for (int i = 0; i < 32; ++i)
                std::thread([] { Os::Watchdog::AttachThread(); }).join();
            Os::Watchdog::AttachThread();
        },
        ::testing::HasSubstr("Trap: '!mask' is TRUE"));
}

} // namespace
