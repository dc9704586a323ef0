// In-process tests of the host interface's start and stop paths that need no
// network: the library thread is made to give up before it builds its Qt
// application (the start hook throws), so nothing binds a socket here. The
// running library is tested through the built liblumeno.so in
// library_net_test.cpp.

#include "host_interface.h"
#include "lumeno_application.h"
#include "lumeno_application_internal.h"

#include "os/debug_output_test_support.h"
#include "os/lock.h"
#include "os/posix/task_list_test_support.h"
#include "os/thread.h"
#include "os/thread_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <chrono>
#include <thread>

namespace {

using Os::test_support::SettledTaskCount;
using Os::test_support::TaskCount;

// ---- Connect's port text ----

TEST(ParseDeviceTest, ReadsThePortTextAsA32BitStrtoulDoes)
{
    struct Case {
        const char* text;
        unsigned short device;
    };
    const Case cases[] = {
        {"Dummy", LumenoHost::kNoDevice},
        {"Dummy1", LumenoHost::kNoDevice},
        {"", LumenoHost::kNoDevice},
        {"x5", LumenoHost::kNoDevice},
        {"1", 1},
        {"7", 7},
        {"16", 16},
        {"0016", 16},
        {"17", LumenoHost::kNoDevice},
        {"0", LumenoHost::kNoDevice},
        {" 5x", 5},
        {"\t\n\v\f\r 9", 9},
        {"+3", 3},
        // strtoul negates a negative number: -5 reads as 4294967291.
        {"-5", LumenoHost::kNoDevice},
        {"- 5", LumenoHost::kNoDevice},
        {"+", LumenoHost::kNoDevice},
        // 32 bits: a magnitude above 4294967295 reads as 4294967295, whatever
        // the sign, and a smaller negative one as 2^32 minus the magnitude.
        // "64:" marks what a 64-bit strtoul would answer instead.
        {"4294967295", LumenoHost::kNoDevice},
        {"4294967297", LumenoHost::kNoDevice},            // saturates, no wrap to 1
        {"-4294967295", 1},                                // 64: 0xFFFF
        {"-4294967280", 16},                               // 64: 0xFFFF
        {"-4294967279", LumenoHost::kNoDevice},
        {" -4294967294x", 2},                              // 64: 0xFFFF
        {"-4294967296", LumenoHost::kNoDevice},
        {"-18446744073709551615", LumenoHost::kNoDevice}, // 64: 1
        {"-18446744073709551601", LumenoHost::kNoDevice}, // 64: 15
        {"18446744073709551617", LumenoHost::kNoDevice},
        {"99999999999999999999999", LumenoHost::kNoDevice},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LumenoHost::ParseDevice(c.text), c.device) << '"' << c.text << '"';
}

TEST(ParseDeviceTest, ReadsNoFurtherThanThePortField)
{
    // 32 zeros and a 7 in the field's last byte, then digits beyond it.
    char field[40];
    std::memset(field, '0', sizeof field);
    field[32] = '7';
    field[39] = '\0';
    EXPECT_EQ(LumenoHost::ParseDevice(field), 7);
}

// ---- Start and stop paths of a library thread that gives up ----

std::atomic<int> g_callbacks{0};

void CountCallback(int)
{
    ++g_callbacks;
}

std::atomic<int> g_hookRuns{0};

void FailingHook()
{
    ++g_hookRuns;
    throw std::runtime_error("no room for the application");
}

// Holds the library thread inside its start until the test lets it go.
Os::Semaphore* g_hookEntered = nullptr;
Os::Semaphore* g_hookRelease = nullptr;
std::atomic<bool> g_hookFinished{false};

void BlockingHook()
{
    g_hookEntered->Put();
    g_hookRelease->Get(-1);
    g_hookFinished = true;
    throw std::runtime_error("released");
}

// The debugger output is captured for the life of a test.
class LibraryStartTest : public testing::Test, protected Os::test_support::DebugCapture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Os::test_support::SettleFirstThread());
        m_tasksBefore = TaskCount();
        g_callbacks = 0;
        g_hookRuns = 0;
        SetRunningCallback(&CountCallback);
    }

    void TearDown() override
    {
        Shutdown();
        LumenoApplicationDetail::SetStartHookForTesting(nullptr);
        SetRunningCallback(nullptr);
        EXPECT_EQ(SettledTaskCount(m_tasksBefore), m_tasksBefore);
    }

    size_t m_tasksBefore = 0;
};

TEST_F(LibraryStartTest, FailedConstructionLeavesNoThreadAndTheNextStartTriesAgain)
{
    LumenoApplicationDetail::SetStartHookForTesting(&FailingHook);
    EXPECT_EQ(StartDetectExt(5), 1);
    // The start joined the thread that gave up: nothing runs, no shutdown needed.
    EXPECT_EQ(SettledTaskCount(m_tasksBefore), m_tasksBefore);
    EXPECT_EQ(g_hookRuns, 1);
    EXPECT_EQ(g_callbacks, 0);
    EXPECT_TRUE(AnyLineHas("Application construction failed: no room for the application"))
        << testing::PrintToString(Lines());
    unsigned char* data = nullptr;
    EXPECT_EQ(GetDMXBuffer(0, &data), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(SelectNone(), 0);

    // Each later start, StartDetectExt or Connect, makes a new thread.
    EXPECT_EQ(StartDetectExt(5), 1);
    unsigned short entry[358 / 2] = {};
    std::memcpy(reinterpret_cast<char*>(entry) + 68, "3", 2);
    EXPECT_EQ(Connect(entry, nullptr), 3);
    EXPECT_EQ(g_hookRuns, 3);
    EXPECT_EQ(g_callbacks, 0);
    EXPECT_EQ(SettledTaskCount(m_tasksBefore), m_tasksBefore);
    // A shutdown with nothing started changes nothing.
    Shutdown();
    EXPECT_EQ(StartDetectExt(5), 1);
    EXPECT_EQ(g_hookRuns, 4);
}

TEST_F(LibraryStartTest, ThreadCreationFailureRecordsNoThread)
{
    LumenoApplicationDetail::SetStartHookForTesting(&FailingHook);
    Os::ThreadDetail::FailNextStartForTesting(Os::ThreadDetail::Step::Create, EAGAIN);
    EXPECT_EQ(StartDetectExt(5), 1);
    EXPECT_EQ(SettledTaskCount(m_tasksBefore), m_tasksBefore);
    EXPECT_EQ(g_hookRuns, 0);
    // A shutdown with no thread recorded returns at once.
    Shutdown();

    // Nothing was recorded, so the next call tries again.
    EXPECT_EQ(StartDetectExt(5), 1);
    Shutdown();
    EXPECT_EQ(g_hookRuns, 1);
}

// The start returns once the thread has built its application or given up,
// so that a host may exit right after it; a shutdown from another host thread
// meanwhile waits for the start and then ends the thread.
TEST_F(LibraryStartTest, StartAndAShutdownMeanwhileWaitForTheThread)
{
    Os::Semaphore entered(0, "entered");
    Os::Semaphore release(0, "release");
    g_hookEntered = &entered;
    g_hookRelease = &release;
    g_hookFinished = false;
    LumenoApplicationDetail::SetStartHookForTesting(&BlockingHook);

    std::atomic<bool> finishedAtStart{false};
    std::thread starter([&] {
        EXPECT_EQ(StartDetectExt(5), 1);
        finishedAtStart = g_hookFinished.load();
    });
    entered.Get(-1);
    // The thread is inside its start now; the shutdown has to wait for it.
    std::atomic<bool> finishedAtShutdown{false};
    std::thread host([&] {
        Shutdown();
        finishedAtShutdown = g_hookFinished.load();
    });
    // Give the shutdown a moment to reach its wait; it is correct either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.Put();
    starter.join();
    host.join();
    EXPECT_TRUE(finishedAtStart);
    EXPECT_TRUE(finishedAtShutdown);
    EXPECT_EQ(g_callbacks, 0);
    EXPECT_EQ(SettledTaskCount(m_tasksBefore), m_tasksBefore);
}

TEST_F(LibraryStartTest, ShutdownBeforeAnyStartChangesNothing)
{
    Shutdown();
    ShutdownOB(0);
    EXPECT_EQ(SettledTaskCount(m_tasksBefore), m_tasksBefore);
    EXPECT_EQ(g_hookRuns, 0);
}

} // namespace
