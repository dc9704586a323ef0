/*
 * Checks the line SysLogWriter writes to the debugger output, the writer's name, and what
 * Writer::Guard does. A fake performance counter drives the time stamp, and the debugger output is
 * captured for each test. The Guard tests check that its busy mark is seen only on the marking
 * thread. They also check that the guard keeps the writer alive until the guard is destroyed.
 */
#include "os/log_writer.h"

#include "os/debug_output_test_support.h"
#include "os/log_context.h"
#include "os/time_ms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The fake counter's value. With Frequency at 1000 counts a second, each count is one millisecond,
// so a case's ms value becomes its time stamp unchanged.
std::atomic<int64_t> g_now{0};

int64_t Counter() { return g_now.load(); }
int64_t Frequency() { return 1000; }

// The debugger output is captured for the life of a test.
class SysLogLine : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    // SetUp points TimeMs at the fake counter. TearDown passes null to undo that before the next
    // test.
    void SetUp() override { Os::SetPerformanceCounterForTesting(&Counter, &Frequency); }
    void TearDown() override { Os::SetPerformanceCounterForTesting(nullptr, nullptr); }

    // The line SysLog writes for a record at the given time.
    std::string Write(uint32_t ms, const char* process, const char* thread, const char* file, uint32_t line,
                      const char* text)
    {
        // The clock is set before the write because SysLog stamps the time of writing, not of the
        // call.
        g_now = ms;
        // Earlier output is dropped so that exactly one captured line is expected.
        ClearLines();
        Os::SysLogWriter writer;
        const uint16_t level = Os::Log::kInformation;
        EXPECT_TRUE(writer.Write(17, Os::GetLogContext(), level, 1234, process, 99, thread, file, "void f()", line,
                                 text, text ? static_cast<uint32_t>(std::strlen(text)) : 0));
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::string() : lines.front();
    }
};

TEST_F(SysLogLine, RecordsBecomeOneBracketedLine)
{
    struct Case {
        const char* what;
        uint32_t ms;
        const char* process;
        const char* thread;
        const char* file;
        uint32_t line;
        const char* text;
        const char* expected;
    };
    // Worked stamp: 3723004 ms = 3600000 + 120000 + 3000 + 4, giving 1:02:03.004. 90000000 ms is
    // 25 whole hours. 4294967295 ms leaves 167295 ms after 1193 hours, giving 2 minutes and 47.295
    // seconds.
    const Case cases[] = {
        {"the example record", 3723004, "lumeno_host", "Main", "node.cpp", 70, "text",
         "[1:02:03.004 lumeno_host Main node.cpp:70] text\n"},
        {"a text with its own line feed gets no second one", 3723004, "p", "Main", "node.cpp", 70, "done\n",
         "[1:02:03.004 p Main node.cpp:70] done\n"},
        {"an empty text", 0, "p", "Main", "node.cpp", 1, "", "[0:00:00.000 p Main node.cpp:1] \n"},
        {"hours go past 24", 90000000, "p", "t", "a.cpp", 5, "x", "[25:00:00.000 p t a.cpp:5] x\n"},
        {"the largest stamp", 4294967295u, "p", "t", "a.cpp", 4294967295u, "x",
         "[1193:02:47.295 p t a.cpp:4294967295] x\n"},
        {"null parts are left out, their separators stay", 61001, nullptr, nullptr, nullptr, 9, nullptr,
         "[0:01:01.001   :9] \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(c.ms, c.process, c.thread, c.file, c.line, c.text), c.expected) << c.what;
}

TEST_F(SysLogLine, ALongTextIsWrittenWhole)
{
    // The 5000 characters exceed the 2048 that SysLog passes to its text buffer, yet the whole
    // text must come out.
    const std::string text(5000, 'x');
    const std::string line = Write(1, "p", "t", "a.cpp", 2, text.c_str());
    EXPECT_EQ(line, "[0:00:00.001 p t a.cpp:2] " + text + "\n");
}

TEST(LogWriter, SysLogIsNamedSysLog)
{
    Os::SysLogWriter writer;
    EXPECT_EQ(writer.GetName(), "SysLog");
}

TEST(LogWriterGuard, MarksTheWriterBusyOnTheCallingThreadOnly)
{
    kiv::counted_ref<Os::Log::Writer> writer(new Os::SysLogWriter);
    EXPECT_FALSE(writer->IsBusy());
    {
        Os::Log::Writer::Guard guard(writer);
        EXPECT_TRUE(writer->IsBusy());
        bool busyElsewhere = true;
        // The busy mark lives in a thread-local key, so the other thread must read it as unset.
        std::thread other([&] { busyElsewhere = writer->IsBusy(); });
        other.join();
        EXPECT_FALSE(busyElsewhere);
    }
    EXPECT_FALSE(writer->IsBusy());
}

// Counts its own destructions, which shows when the last counted reference went away.
class CountedWriter : public Os::Log::Writer {
public:
    explicit CountedWriter(std::atomic<int>& deletions) : Writer("Counted"), m_deletions(deletions) {}
    ~CountedWriter() override { m_deletions.fetch_add(1); }

    bool Write(uint32_t, const Os::Log::Context&, const uint16_t&, uint32_t, const char*, uint32_t, const char*,
               const char*, const char*, uint32_t, const char*, uint32_t) override
    {
        return true;
    }

private:
    std::atomic<int>& m_deletions;
};

TEST(LogWriterGuard, KeepsTheWriterAliveWhileItMarksIt)
{
    std::atomic<int> deletions{0};
    kiv::counted_ref<Os::Log::Writer> writer(new CountedWriter(deletions));
    {
        Os::Log::Writer::Guard guard(writer);
        // After this, the guard's copy is the only reference left, so the deletion must wait for
        // the guard's destructor.
        writer = nullptr;
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(LogWriterGuard, WithoutAWriterDoesNothing)
{
    // The guard's constructor and destructor both test for a writer, so a null reference marks
    // nothing; the test passes if nothing traps.
    Os::Log::Writer::Guard guard{kiv::counted_ref<Os::Log::Writer>()};
}

} // namespace
