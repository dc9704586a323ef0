/*
 * Tests the split of a millisecond stamp into hours, minutes, seconds and milliseconds, the
 * unsigned difference across the 32-bit wrap, and TimeMs over a counter injected through
 * SetPerformanceCounterForTesting. The InjectedCounter fixture puts Counter and Frequency in place
 * and its destructor restores the platform's counter, so later tests read the real clock.
 */
#include "os/time_ms.h"

#include "kivlib/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct DayCase {
    uint32_t ms;
    uint32_t hours;
    unsigned minutes;
    unsigned seconds;
    unsigned milliseconds;
    const char* text;
};

TEST(TimeOfDay, SplitsAStampAndShowsHoursPastADay)
{
    // The last case traces the largest stamp: 4294967295 / 3600000 gives 1193 hours, leaving
    // 167295 ms, which is 2 minutes, 47 seconds and 295 ms.
    const DayCase cases[] = {
        {0, 0, 0, 0, 0, "0:00:00.000"},
        {62003, 0, 1, 2, 3, "0:01:02.003"},
        {3599999, 0, 59, 59, 999, "0:59:59.999"},
        {3600000, 1, 0, 0, 0, "1:00:00.000"},
        {90061001, 25, 1, 1, 1, "25:01:01.001"},
        {4294967295u, 1193, 2, 47, 295, "1193:02:47.295"},
    };
    for (const DayCase& c : cases) {
        const Os::TimeOfDay day{Os::TimeMs(c.ms)};
        EXPECT_EQ(day.hours, c.hours) << c.ms;
        EXPECT_EQ(day.minutes, c.minutes) << c.ms;
        EXPECT_EQ(day.seconds, c.seconds) << c.ms;
        EXPECT_EQ(day.milliseconds, c.milliseconds) << c.ms;
        EXPECT_EQ(day.Text(), c.text);

        // The stream operator must give exactly the text of Text(), here between brackets.
        kiv::text<char> line(64);
        line << "[" << day << "]";
        EXPECT_EQ(std::string(line.c_str()), std::string("[") + c.text + "]");
    }
}

TEST(TimeMs, DifferenceIsRightAcrossTheWrap)
{
    // 0xFFFFFFFB is 5 below the wrap and later is 5 past it, so the unsigned subtraction gives 10.
    const Os::TimeMs earlier(0xFFFFFFFB);
    const Os::TimeMs later(5);
    EXPECT_EQ(uint32_t(later.value() - earlier.value()), 10u);
    EXPECT_TRUE(later.IsWrapped(earlier.value(), later.value()));
}

// The injected counter; atomic because several threads read it at once.
std::atomic<int64_t> g_count{0};
std::atomic<int64_t> g_hertz{1000};

int64_t Counter() { return g_count.load(); }
int64_t Frequency() { return g_hertz.load(); }

class InjectedCounter : public ::testing::Test {
protected:
    ~InjectedCounter() override { Os::SetPerformanceCounterForTesting(nullptr, nullptr); }

    // The values are stored before the hook is installed because installing clears the cached
    // counts per millisecond, and the next stamp then reads this frequency.
    static void Use(int64_t count, int64_t hertz)
    {
        g_count = count;
        g_hertz = hertz;
        Os::SetPerformanceCounterForTesting(&Counter, &Frequency);
    }
};

struct CounterCase {
    int64_t count;
    int64_t hertz;
    uint32_t ms;
};

TEST_F(InjectedCounter, StampIsCounterOverCountsPerMillisecondInThirtyTwoBits)
{
    // Below 1000 Hz, frequency / 1000 is 0 and is raised to 1, so the stamp is the raw counter. At
    // 1999 Hz this gives 1 count per ms, and at 2000 Hz it gives 2. The last case is 2^32 - 1 at 1
    // count per ms, which is 0xFFFFFFFF.
    const CounterCase cases[] = {
        {123456, 999, 123456},                                      // below 1000 Hz: the raw counter
        {123456, 1, 123456},                                        //
        {123456, 0, 123456},                                        //
        {5000000000, 1000000000, 5000},                             // nanoseconds
        {5000999999, 1000000000, 5000},                             // rounds down
        {3000, 1999, 3000},                                         // 1 count per ms
        {3000, 2000, 1500},                                         //
        {(int64_t(1) << 32) + 7, 1000, 7},                          // low 32 bits only
        {((int64_t(1) << 32) + 7) * 1000000, 1000000000, 7},        //
        {(int64_t(1) << 32) - 1, 999, 0xFFFFFFFF},                  // the last stamp before the wrap
    };
    for (const CounterCase& c : cases) {
        Use(c.count, c.hertz);
        EXPECT_EQ(Os::TimeMs().value(), c.ms) << c.count << " at " << c.hertz << " Hz";
    }
}

TEST_F(InjectedCounter, FrequencyIsReadOnceUntilTheCounterIsReplaced)
{
    // 4000 Hz gives 4 counts per ms, so 8000 reads as 2000. The cached 4 stays when g_hertz
    // changes, so 16000 reads 4000. Re-installing recomputes 8 per ms, which turns 16000 back into
    // 2000.
    Use(8000, 4000);
    EXPECT_EQ(Os::TimeMs().value(), 2000u);
    g_hertz = 8000; // not read again
    EXPECT_EQ(Os::TimeMs().value(), 2000u);
    g_count = 16000; // read every time
    EXPECT_EQ(Os::TimeMs().value(), 4000u);
    Os::SetPerformanceCounterForTesting(&Counter, &Frequency);
    EXPECT_EQ(Os::TimeMs().value(), 2000u);
}

TEST_F(InjectedCounter, ThreadsTakingTheirFirstStampTogetherAgree)
{
    // 1000000000 Hz gives 1000000 counts per ms, so 7000000000 reads as 7000 on every thread.
    Use(7000000000, 1000000000);
    // The spin on go releases all threads at once, so they race to fill the empty per-millisecond
    // cache.
    std::atomic<bool> go{false};
    std::vector<uint32_t> stamps(8);
    std::vector<std::thread> threads;
    for (uint32_t& stamp : stamps) {
        threads.emplace_back([&go, &stamp] {
            while (!go)
                std::this_thread::yield();
            stamp = Os::TimeMs().value();
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    for (uint32_t stamp : stamps)
        EXPECT_EQ(stamp, 7000u);
}

TEST_F(InjectedCounter, RestoringUsesTheMonotonicClockInNanoseconds)
{
    Use(0, 1000);
    Os::SetPerformanceCounterForTesting(nullptr, nullptr);
    EXPECT_EQ(Os::PerformanceFrequency(), 1000000000);
    // The expected value is read before the stamps and divided by the same 1000000 counts per ms.
    // Unsigned differences below 2^31 then show that each later value is not earlier, even across
    // the wrap.
    const uint32_t expected = static_cast<uint32_t>(Os::PerformanceCounter() / 1000000);
    const uint32_t stamp = Os::TimeMs().value();
    const uint32_t later = Os::TimeMs().value();
    // The clock only moves forward.
    EXPECT_LT(uint32_t(stamp - expected), 0x80000000u);
    EXPECT_LT(uint32_t(later - stamp), 0x80000000u);
}

} // namespace
