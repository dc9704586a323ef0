/*
 * Tests of the log manager. Each test builds a manager of its own through the ForTesting
 * constructor, adds writers that keep what they are given, drives Log or UpdateState, and checks
 * what the writers and the captured debugger output received. Before each fixture test the
 * injected clock stands at kStart and the calling thread is named "Main"; afterwards the real
 * counter is put back. Fixture tests whose records reach the debugger output drain it with
 * TakeLines. Every case that sets the flood environment does so before it builds its manager.
 */
#include "os/log_manager.h"

#include "kivlib/exception.h"
#include "kivlib/string.h"
#include "os/debug_output_test_support.h"
#include "os/process.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Os::Log::Context;
using Os::Log::Manager;

// ---- An injected clock ----------------------------------------------------------

std::atomic<int64_t> g_now{0};
// Returns g_now unchanged, so every reading during one Log call sees the time the test set.
int64_t StandingClock() { return g_now.load(); }
// Every reading is a millisecond later than the one before.
int64_t TickingClock() { return g_now.fetch_add(1) + 1; }
// A thousand counts a second, so one count of g_now is one millisecond.
int64_t Frequency() { return 1000; }

// ---- A writer that keeps what it is given -----------------------------------------

struct Record {
    // Each field copies an argument of Writer::Write, so the test can read a record after the
    // manager's buffers are gone.
    uint32_t sequence;
    std::string context;
    uint16_t level;
    std::string file;
    std::string function;
    uint32_t line;
    std::string text;
};

// Keeps every record it is handed, under a mutex, because several threads write through one
// Recorder in the thread tests.
class Recorder : public Os::Log::Writer {
public:
    explicit Recorder(const char* name = "Recorder") : Writer(name) {}

    // The unnamed parameters are ignored. The text is copied by its length, so it need not end in
    // a null. Returning true makes WriteLog, and so Log, answer true.
    bool Write(uint32_t sequence, const Context& context, const uint16_t& level, uint32_t, const char*, uint32_t,
               const char*, const char* file, const char* function, uint32_t line, const char* text,
               uint32_t length) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_records.push_back({sequence, context.GetFullName(), level, file, function, line, std::string(text, length)});
        return true;
    }

    // Returns a copy taken under the lock, so callers can read it while other threads still write.
    std::vector<Record> Records() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_records;
    }

    // Only the texts, in the order the writer received them.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const Record& r : Records())
            texts.push_back(r.text);
        return texts;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Record> m_records;
};

// Sets an environment variable for the life of a scope (null: unset).
class ScopedEnv {
public:
    // The last argument of setenv, 1, replaces any value the variable already has.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Unsets instead of restoring, so a value that was set before the scope is gone after it.
    ~ScopedEnv() { unsetenv(m_name); }

private:
    const char* m_name;
};

// The clock's reading, in milliseconds, at the start of every fixture test, and the time of the
// first message in the flood cases.
constexpr uint32_t kStart = 1000000;

// The debugger output is captured for the life of a test.
class LogManager : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    void SetUp() override
    {
        g_now = kStart;
        Os::SetPerformanceCounterForTesting(&StandingClock, &Frequency);
        // The name shows up as the thread field of the debugger lines checked below.
        Os::ThreadNameRegistry::SetName(Os::GetCurrentThreadId(), u"Main");
    }

    void TearDown() override
    {
        // Null puts the real counter back, also for the test that switched to TickingClock.
        Os::SetPerformanceCounterForTesting(nullptr, nullptr);
    }

    // Sets the clock first, so the flood check sees time as the message's time. It logs with no
    // stack, at kInformation, from "void Site()".
    static bool LogAt(Manager& manager, uint32_t time, const char* file, unsigned line, const std::string& text)
    {
        g_now = time;
        return manager.Log(s_context, Os::Log::kInformation, file, "void Site()", line, nullptr, 0, text.c_str(),
                           static_cast<unsigned>(text.size()));
    }

    static Context s_context;
};

// One context shared by every fixture test, with every level on, so that no record is held back by
// its level.
Context LogManager::s_context{"ManagerTest", Os::Log::kEveryLevel};

kiv::counted_ref<Recorder> AddRecorder(Manager& manager, const char* name = "Recorder")
{
    // The EXPECT fails a test whose manager already holds a writer of that name.
    kiv::counted_ref<Recorder> recorder(new Recorder(name));
    EXPECT_TRUE(manager.AddWriter(recorder));
    return recorder;
}

std::string ProcessName() { return kiv::string<char>(Os::Process::GetCurrentProcessName()); }

// ---- The line and the record --------------------------------------------------------

TEST_F(LogManager, SysLogWritesTheRecordAsOneLine)
{
    // Only the writer the testing manager holds from the start runs here; its line reaches the
    // captured debugger output. The clock 3723004 ms is 3600000 + 120000 + 3004, which is the
    // "1:02:03.004" in each line.
    Manager manager{Manager::ForTesting()};
    struct Case {
        const char* file;
        const char* text;
        std::string expected;
    };
    // Both kinds of separator are cut. A text that already ends in "\n" gets no second one. An
    // empty text still gives a line that ends "] \n".
    const Case cases[] = {
        {"/work/src/artnet/node.cpp", "text", "[1:02:03.004 " + ProcessName() + " Main node.cpp:70] text\n"},
        {"C:\\src\\artnet\\node.cpp", "done\n", "[1:02:03.004 " + ProcessName() + " Main node.cpp:70] done\n"},
        {"node.cpp", "", "[1:02:03.004 " + ProcessName() + " Main node.cpp:70] \n"},
    };
    g_now = 3723004;
    for (const Case& c : cases) {
        EXPECT_TRUE(manager.Log(s_context, Os::Log::kInformation, c.file, "void Node()", 70, nullptr, 0, c.text,
                                static_cast<unsigned>(std::strlen(c.text))));
        // Drains the capture each round, so every case sees its own line only.
        const std::vector<std::string> lines = TakeLines();
        ASSERT_EQ(lines.size(), 1u) << c.file;
        EXPECT_EQ(lines[0], c.expected) << c.file;
    }
}

TEST_F(LogManager, TheRecordCarriesTheBaseNameAndTheCallersDetails)
{
    Manager manager{Manager::ForTesting()};
    kiv::counted_ref<Recorder> recorder = AddRecorder(manager);
    // The path mixes both separators; the part after the last of them, "site.cpp", is what the
    // writer receives.
    EXPECT_TRUE(manager.Log(s_context, Os::Log::kError, "/a/b\\c/site.cpp", "void Site(int)", 12, nullptr, 0, "abc", 3));
    const std::vector<Record> records = recorder->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].context, "ManagerTest");
    EXPECT_EQ(records[0].level, Os::Log::kError);
    EXPECT_EQ(records[0].file, "site.cpp");
    EXPECT_EQ(records[0].function, "void Site(int)");
    EXPECT_EQ(records[0].line, 12u);
    EXPECT_EQ(records[0].text, "abc");
}

// ---- Flood control ----------------------------------------------------------------------

// n entries of the same gap.
std::vector<uint32_t> Gaps(unsigned n, uint32_t gap) { return std::vector<uint32_t>(n, gap); }

// Joins gap lists, so that a case can be written as runs of equal gaps.
std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "message <first>" to "message <last>".
std::vector<std::string> Messages(unsigned first, unsigned last)
{
    std::vector<std::string> texts;
    for (unsigned i = first; i <= last; ++i)
        texts.push_back("message " + std::to_string(i));
    return texts;
}

// Joins expected text lists, in the same way as the gap lists.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kSuppressed{"Logging suppressed for instance at node.cpp line 70"};
const std::vector<std::string> kUnsuppressed{"Logging unsuppressed for instance at node.cpp line 70"};

TEST_F(LogManager, AFloodingSiteIsSuppressedUntilItPauses)
{
    struct Case {
        const char* what;
        const char* period;
        const char* count;
        // Time from each message to the next; the first comes at kStart.
        std::vector<uint32_t> gaps;
        std::vector<std::string> written;
    };
    // The defaults are 40 ms and 150, so a burst writes 151 messages and message 152 brings the
    // notice instead of itself. Exactly 40 ms still counts as within the burst; only 41 ends it.
    // In the third case each drop renews the time, so 30 ms gaps never end the flood. In the
    // fourth case the burst that begins at message 102 writes 102 to 252 and suppresses 253, with
    // no unsuppressed notice before it. With period 16 and count 0, +16 is suppressed, +17
    // unsuppresses, and +1 suppresses again.
    const Case cases[] = {
        {"200 messages 1 ms apart, then a pause of 41 ms", nullptr, nullptr, Gaps(199, 1) + Gaps(1, 41),
         Messages(1, 151) + kSuppressed + kUnsuppressed + Messages(201, 201)},
        {"a message exactly one period after the last is part of the burst", nullptr, nullptr,
         Gaps(152, 40) + Gaps(1, 41), Messages(1, 151) + kSuppressed + kUnsuppressed + Messages(154, 154)},
        {"dropped messages renew the site's time", nullptr, nullptr, Gaps(199, 1) + Gaps(20, 30) + Gaps(1, 41),
         Messages(1, 151) + kSuppressed + kUnsuppressed + Messages(221, 221)},
        {"a pause of more than one period starts a new burst", nullptr, nullptr, Gaps(100, 1) + Gaps(1, 41) +
         Gaps(151, 1), Messages(1, 252) + kSuppressed},
        {"a flood count of 0 writes the first message of each burst", nullptr, "0", Gaps(2, 1) + Gaps(1, 41),
         Messages(1, 1) + kSuppressed + kUnsuppressed + Messages(4, 4)},
        {"a hexadecimal period of 0x10 is 16 ms", "0x10", "0", {16, 17, 1},
         Messages(1, 1) + kSuppressed + kUnsuppressed + Messages(3, 3) + kSuppressed},
    };
    for (const Case& c : cases) {
        // Set inside the loop, so each case's manager is built with that case's settings; a null
        // value leaves the variable unset.
        ScopedEnv period("VEK_LOG_FLOODPERIOD", c.period);
        ScopedEnv count("VEK_LOG_FLOODCOUNT", c.count);
        Manager manager{Manager::ForTesting()};
        kiv::counted_ref<Recorder> recorder = AddRecorder(manager);
        uint32_t time = kStart;
        LogAt(manager, time, "/src/node.cpp", 70, "message 1");
        // Message i + 2 follows gap i, since message 1 has no gap before it.
        for (size_t i = 0; i < c.gaps.size(); ++i) {
            time += c.gaps[i];
            LogAt(manager, time, "/src/node.cpp", 70, "message " + std::to_string(i + 2));
        }
        EXPECT_EQ(recorder->Texts(), c.written) << c.what;
        // Every written record, notices included, takes the next number.
        const std::vector<Record> records = recorder->Records();
        // The numbers run 0, 1, 2, ... across messages and notices alike, so dropped messages take
        // no number.
        for (size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(records[i].sequence, i) << c.what;
    }
    // The manager's own writer copied the same records to the debugger output; this clears them.
    TakeLines();
}

TEST_F(LogManager, TheNoticesComeFromTheManagersOwnContextAndSource)
{
    ScopedEnv count("VEK_LOG_FLOODCOUNT", "0");
    Manager manager{Manager::ForTesting()};
    kiv::counted_ref<Recorder> recorder = AddRecorder(manager);
    // With a count of 0 the first message is written and the next one in the period is dropped.
    LogAt(manager, kStart, "/src/node.cpp", 70, "first");
    // Drains the first message's line, so the one line left below is the notice.
    TakeLines();
    // Log answers true for the dropped message, while the notice is written in its place.
    EXPECT_TRUE(LogAt(manager, kStart + 1, "/src/node.cpp", 70, "second"));
    const std::vector<Record> records = recorder->Records();
    ASSERT_EQ(records.size(), 2u);
    const Record& notice = records[1];
    EXPECT_EQ(notice.text, kSuppressed[0]);
    EXPECT_EQ(notice.context, "Os.Log.Manager");
    EXPECT_EQ(notice.level, Os::Log::kInformation);
    EXPECT_EQ(notice.function, "Os::Log::Manager::UpdateState");
    // The manager's own path, uncut.
    const std::string ownFile = "os/log_manager.cpp";
    // Longer than the suffix, so the file is the full path and not just its base name.
    ASSERT_GT(notice.file.size(), ownFile.size());
    EXPECT_EQ(notice.file.substr(notice.file.size() - ownFile.size()), ownFile);
    const std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    // The notice's own line number appears in the debugger line, after the colon.
    const std::string tail = ":" + std::to_string(notice.line) + "] " + kSuppressed[0] + "\n";
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
}

TEST_F(LogManager, TheNoticeCutsTheFileNameAt128Characters)
{
    ScopedEnv count("VEK_LOG_FLOODCOUNT", "0");
    Manager manager{Manager::ForTesting()};
    kiv::counted_ref<Recorder> recorder = AddRecorder(manager);
    // A 200-character base name; the notice keeps 128 of its characters.
    const std::string file(200, 'f');
    LogAt(manager, kStart, file.c_str(), 4, "first");
    // The same time as the first message: a gap of 0 lies within the period.
    LogAt(manager, kStart, file.c_str(), 4, "second");
    const std::vector<std::string> texts = recorder->Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "Logging suppressed for instance at " + std::string(128, 'f') + " line 4");
    TakeLines();
}

TEST_F(LogManager, SitesShareAFloodStateByLineAndTwentyCharactersOfBaseName)
{
    struct Case {
        const char* first;
        unsigned firstLine;
        const char* second;
        unsigned secondLine;
        bool shared;
    };
    // The key is the line plus the first 20 characters of the base name. The first pair agree on
    // "abcdefghijklmnopqrst", while the third pair differ at the 20th character. In the second
    // pair the base names match once the different separators are cut. A different line or
    // extension keeps the sites apart.
    const Case cases[] = {
        {"abcdefghijklmnopqrst_one.cpp", 5, "abcdefghijklmnopqrst_two.cpp", 5, true},
        {"/one/dir/node.cpp", 5, "C:\\another\\dir\\node.cpp", 5, true},
        {"abcdefghijklmnopqrs1.cpp", 5, "abcdefghijklmnopqrs2.cpp", 5, false},
        {"node.cpp", 5, "node.cpp", 6, false},
        {"node.cpp", 5, "node.h", 5, false},
    };
    // With a count of 0, a second message at a shared site is replaced by the notice, so texts[1]
    // differs from "second" just when the two share a state.
    ScopedEnv count("VEK_LOG_FLOODCOUNT", "0");
    for (const Case& c : cases) {
        Manager manager{Manager::ForTesting()};
        kiv::counted_ref<Recorder> recorder = AddRecorder(manager);
        LogAt(manager, kStart, c.first, c.firstLine, "first");
        LogAt(manager, kStart + 1, c.second, c.secondLine, "second");
        const std::vector<std::string> texts = recorder->Texts();
        ASSERT_EQ(texts.size(), 2u) << c.first << " / " << c.second;
        EXPECT_EQ(texts[1] != "second", c.shared) << c.first << " / " << c.second << ": " << texts[1];
    }
    TakeLines();
}

TEST(LogManagerSettings, TheEnvironmentSetsPeriodAndCount)
{
    {
        // A plain TEST, without the fixture's clock or capture: only the settings are read.
        ScopedEnv period("VEK_LOG_FLOODPERIOD", nullptr);
        ScopedEnv count("VEK_LOG_FLOODCOUNT", nullptr);
        Manager manager{Manager::ForTesting()};
        EXPECT_EQ(manager.GetFloodPeriodForTesting(), 40u);
        EXPECT_EQ(manager.GetFloodCountForTesting(), 150u);
    }
    // The leading blank is skipped and 0x10 is 16; "017" is octal, which is 15.
    ScopedEnv period("VEK_LOG_FLOODPERIOD", " 0x10");
    ScopedEnv count("VEK_LOG_FLOODCOUNT", "017");
    Manager manager{Manager::ForTesting()};
    EXPECT_EQ(manager.GetFloodPeriodForTesting(), 16u);
    EXPECT_EQ(manager.GetFloodCountForTesting(), 15u);
}

TEST(LogManagerSettings, NumbersAreReadWithTheirOwnBase)
{
    struct Case {
        const char* text;
        uint32_t value;
    };
    // "08" stops at the 8, which is no octal digit, leaving 0. A bare "0x" or "0xg" has no hex
    // digits and gives 0. "-1" wraps to 4294967295 and "-0x10" to 4294967296 - 16 = 4294967280.
    // Values too large either way, positive or negative, give 0xFFFFFFFF, and null gives 0.
    const Case cases[] = {
        {"40", 40},
        {"0x10", 16},
        {"0XfF", 255},
        {"010", 8},
        {"08", 0},
        {"0", 0},
        {" \t\n\v\f\r25", 25},
        {"+7", 7},
        {"12ms", 12},
        {"0x", 0},
        {"0xg", 0},
        {"ms", 0},
        {"", 0},
        {" ", 0},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},
        {"99999999999999999999999", 4294967295u},
        {"0x100000000", 4294967295u},
        {"-1", 4294967295u},
        {"-0x10", 4294967280u},
        {"-99999999999", 4294967295u},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Os::Log::ParseUnsigned(c.text), c.value) << (c.text ? c.text : "(null)");
}

// ---- Stack history and sequence numbers --------------------------------------------------

TEST_F(LogManager, TheThousandAndFirstStackEvictsTheOldest)
{
    Manager manager{Manager::ForTesting()};
    kiv::counted_ref<Recorder> recorder = AddRecorder(manager);
    // Sequences 0 to 1000 with a limit of 1000 entries: number 0, the oldest, goes, and 1 to 1000
    // stay.
    for (unsigned i = 0; i < 1001; ++i) {
        const uintptr_t frame = 0x1000 + i;
        // A site of its own for each, so none is held back.
        manager.Log(s_context, Os::Log::kError, "stack.cpp", "void f()", i, &frame, 1, "x", 1);
    }
    const std::map<uint32_t, Os::Log::StackRecord> history = manager.GetStackHistoryForTesting();
    ASSERT_EQ(history.size(), 1000u);
    EXPECT_EQ(history.begin()->first, 1u);
    EXPECT_EQ(history.rbegin()->first, 1000u);
    EXPECT_EQ(history.rbegin()->second.count, 1u);
    // The last entry, sequence 1000, holds the single frame 0x1000 + 1000.
    EXPECT_EQ(history.rbegin()->second.frames[0], 0x1000u + 1000);
    TakeLines();
}

TEST_F(LogManager, AStackKeepsAtMost32Frames)
{
    // No writer is needed: UpdateState alone stores the stack.
    Manager manager{Manager::ForTesting()};
    uintptr_t frames[40];
    for (unsigned i = 0; i < 40; ++i)
        frames[i] = i + 1;
    // The first message of a site is let through. The stack of 40 frames is cut to its first 32,
    // so frames[31] holds 32.
    EXPECT_TRUE(manager.UpdateState("stack.cpp", 1, frames, 40));
    const auto history = manager.GetStackHistoryForTesting();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.begin()->second.count, 32u);
    EXPECT_EQ(history.begin()->second.frames[31], 32u);
}

// ---- Writers ----------------------------------------------------------------------------------

// Throws what it is told to on every call.
class Thrower : public Os::Log::Writer {
public:
    // Kiv and Std throws are caught and reported by the manager; Other throws an int, which
    // reaches the caller of Log.
    enum Kind { Kiv, Std, Other };
    Thrower(const char* name, Kind kind) : Writer(name), m_kind(kind) {}

    bool Write(uint32_t, const Context&, const uint16_t&, uint32_t, const char*, uint32_t, const char*, const char*,
               const char*, uint32_t, const char*, uint32_t) override
    {
        calls.fetch_add(1);
        if (m_kind == Kiv)
            throw kiv::invalid(u"not this text");
        if (m_kind == Std)
            throw std::runtime_error("disk full");
        throw 7;
    }

    std::atomic<int> calls{0};

private:
    Kind m_kind;
};

TEST_F(LogManager, AWriterThatThrowsIsReportedToTheOthersAndTheLoopGoesOn)
{
    struct Case {
        Thrower::Kind kind;
        const char* report;
    };
    // A kiv exception is reported by its type's name, not by its text, while a std exception is
    // reported by what() it returns.
    const Case cases[] = {
        {Thrower::Kiv, "caught kiv exception kiv::invalid from writer A-Thrower"},
        {Thrower::Std, "caught std exception disk full from writer A-Thrower"},
    };
    for (const Case& c : cases) {
        Manager manager{Manager::ForTesting()};
        // The names put the thrower before the recorder in name order, so the report comes while
        // the loop over the writers is still going on.
        kiv::counted_ref<Thrower> thrower(new Thrower("A-Thrower", c.kind));
        ASSERT_TRUE(manager.AddWriter(thrower));
        kiv::counted_ref<Recorder> recorder = AddRecorder(manager, "B-Recorder");
        EXPECT_TRUE(manager.Log(s_context, Os::Log::kInformation, "site.cpp", "void f()", 3, nullptr, 0, "original", 8));

        // The thrower is called once, for the original only: it gets no call for its own report.
        EXPECT_EQ(thrower->calls, 1) << c.report;
        const std::vector<Record> records = recorder->Records();
        ASSERT_EQ(records.size(), 2u) << c.report;
        // The report reaches the recorder first, at kError, from the manager's own context.
        EXPECT_EQ(records[0].text, c.report);
        EXPECT_EQ(records[0].level, Os::Log::kError);
        EXPECT_EQ(records[0].context, "Os.Log.Manager");
        EXPECT_EQ(records[1].text, "original");
        const auto history = manager.GetStackHistoryForTesting();
        ASSERT_FALSE(history.empty());
        // The report was written with a stack, stored in the history at the front or the back.
        EXPECT_GT(history.begin()->second.count + history.rbegin()->second.count, 0u);
        const std::vector<std::string> lines = TakeLines();
        // Two lines: the report and the original, both written by the manager's own writer.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("] " + std::string(c.report) + "\n"), std::string::npos) << lines[0];
    }
}

TEST_F(LogManager, OtherExceptionsReachTheCallerAndLeaveTheWriterFree)
{
    Manager manager{Manager::ForTesting()};
    kiv::counted_ref<Thrower> thrower(new Thrower("A-Thrower", Thrower::Other));
    ASSERT_TRUE(manager.AddWriter(thrower));
    EXPECT_THROW(manager.Log(s_context, Os::Log::kInformation, "site.cpp", "void f()", 3, nullptr, 0, "x", 1), int);
    // The writer is free again after the throw, so the second Log reaches it and calls counts 2.
    EXPECT_FALSE(thrower->IsBusy());
    EXPECT_THROW(manager.Log(s_context, Os::Log::kInformation, "site.cpp", "void f()", 4, nullptr, 0, "x", 1), int);
    EXPECT_EQ(thrower->calls, 2);
    TakeLines();
}

// Logs a record of its own through its manager from inside every Write.
class Echo : public Os::Log::Writer {
public:
    // Logs into the very manager that called it, while it is still busy inside Write.
    explicit Echo(Manager& manager) : Writer("A-Echo"), m_manager(manager) {}

    bool Write(uint32_t, const Context& context, const uint16_t&, uint32_t, const char*, uint32_t, const char*,
               const char*, const char*, uint32_t, const char* text, uint32_t) override
    {
        // A line per call, so that the echoes are no flood of their own.
        const unsigned line = static_cast<unsigned>(calls.fetch_add(1));
        const std::string echo = std::string("echo of ") + text;
        m_manager.Log(context, Os::Log::kInformation, "echo.cpp", "Echo::Write", line, nullptr, 0, echo.c_str(),
                      static_cast<unsigned>(echo.size()));
        return true;
    }

    std::atomic<int> calls{0};

private:
    Manager& m_manager;
};

// The echo reaches the recorder, before the original does, but it does not reach the Echo, which
// is still inside Write: calls stays 1.
TEST_F(LogManager, AWriterThatLogsFromInsideWriteDoesNotReachItself)
{
    Manager manager{Manager::ForTesting()};
    kiv::counted_ref<Echo> echo(new Echo(manager));
    ASSERT_TRUE(manager.AddWriter(echo));
    kiv::counted_ref<Recorder> recorder = AddRecorder(manager, "B-Recorder");
    EXPECT_TRUE(manager.Log(s_context, Os::Log::kInformation, "site.cpp", "void f()", 3, nullptr, 0, "original", 8));
    EXPECT_EQ(echo->calls, 1);
    EXPECT_EQ(recorder->Texts(), (std::vector<std::string>{"echo of original", "original"}));
    TakeLines();
}

// The suppressed notice is written from the flood check. The Echo's log from inside that write
// enters the flood lock again on the same thread; the test shows that the thread goes on and the
// echo is written.
TEST_F(LogManager, AWriterThatLogsFromInsideANoticeReEntersTheFloodLock)
{
    ScopedEnv count("VEK_LOG_FLOODCOUNT", "0");
    Manager manager{Manager::ForTesting()};
    kiv::counted_ref<Echo> echo(new Echo(manager));
    ASSERT_TRUE(manager.AddWriter(echo));
    kiv::counted_ref<Recorder> recorder = AddRecorder(manager, "B-Recorder");
    LogAt(manager, kStart, "/src/node.cpp", 70, "first");
    LogAt(manager, kStart + 1, "/src/node.cpp", 70, "second");
    EXPECT_EQ(recorder->Texts(), (std::vector<std::string>{"echo of first", "first",
                                                           "echo of " + kSuppressed[0], kSuppressed[0]}));
    TakeLines();
}

TEST(LogManagerWriters, AWriterNameIsTakenOnce)
{
    Manager manager{Manager::ForTesting()};
    // A SysLogWriter's name is already taken in a fresh testing manager.
    EXPECT_FALSE(manager.AddWriter(kiv::counted_ref<Os::Log::Writer>(new Os::SysLogWriter)));
    EXPECT_TRUE(manager.AddWriter(kiv::counted_ref<Os::Log::Writer>(new Recorder("SysLog2"))));
    EXPECT_FALSE(manager.AddWriter(kiv::counted_ref<Os::Log::Writer>(new Recorder("SysLog2"))));
    // An empty reference is refused as well.
    EXPECT_FALSE(manager.AddWriter(kiv::counted_ref<Os::Log::Writer>()));
}

class Counted : public Recorder {
public:
    explicit Counted(std::atomic<int>& deletions) : Recorder("Counted"), m_deletions(deletions) {}
    // Counts its destruction, which shows when the manager lets go of its last reference.
    ~Counted() override { m_deletions.fetch_add(1); }

private:
    std::atomic<int>& m_deletions;
};

TEST(LogManagerWriters, TheManagerHoldsItsWritersUntilItGoes)
{
    std::atomic<int> deletions{0};
    {
        Manager manager{Manager::ForTesting()};
        manager.AddWriter(kiv::counted_ref<Os::Log::Writer>(new Counted(deletions)));
        EXPECT_EQ(deletions, 0);
    }
    // The test kept no reference, so the deletion is the manager's doing, when the manager goes.
    EXPECT_EQ(deletions, 1);
}

// ---- Several threads ------------------------------------------------------------------------------

// Runs body(thread index) on that many threads at once and waits for them.
template <class Body>
void OnThreads(unsigned count, Body body)
{
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < count; ++t)
        threads.emplace_back(body, t);
    for (std::thread& t : threads)
        t.join();
}

TEST_F(LogManager, RecordsFromManyThreadsAreNumberedOnceEach)
{
    constexpr unsigned kThreads = 8;
    constexpr unsigned kEach = 200;
    Manager manager{Manager::ForTesting()};
    kiv::counted_ref<Recorder> recorder = AddRecorder(manager);
    OnThreads(kThreads, [&manager](unsigned t) {
        for (unsigned i = 0; i < kEach; ++i)
            manager.Log(s_context, Os::Log::kInformation, "many.cpp", "void f()", t * kEach + i, nullptr, 0, "x", 1);
    });
    std::vector<uint32_t> sequences;
    for (const Record& r : recorder->Records())
        sequences.push_back(r.sequence);
    std::sort(sequences.begin(), sequences.end());
    ASSERT_EQ(sequences.size(), kThreads * kEach);
    // Once sorted, the numbers are 0 to 1599 with none missing and none twice.
    for (uint32_t i = 0; i < sequences.size(); ++i)
        ASSERT_EQ(sequences[i], i);
    EXPECT_EQ(TakeLines().size(), kThreads * kEach);
}

TEST_F(LogManager, ASiteFloodedFromManyThreadsStaysSuppressed)
{
    // The clock moves on with every reading, so the site never pauses for a
    // whole period; its flood must not end however the threads interleave.
    Os::SetPerformanceCounterForTesting(&TickingClock, &Frequency);
    constexpr unsigned kThreads = 4;
    constexpr unsigned kEach = 250;
    // The default settings: 151 messages pass and the 152nd brings the notice.
    Manager manager{Manager::ForTesting()};
    kiv::counted_ref<Recorder> recorder = AddRecorder(manager);
    OnThreads(kThreads, [&manager](unsigned) {
        for (unsigned i = 0; i < kEach; ++i)
            manager.Log(s_context, Os::Log::kInformation, "flood.cpp", "void f()", 9, nullptr, 0, "x", 1);
    });
    const std::vector<std::string> texts = recorder->Texts();
    // A message that passed may be written after the notice of another thread.
    EXPECT_EQ(texts.size(), 152u);
    // Of the 1000 messages, 151 are written; there is no unsuppressed notice, because no gap
    // exceeds 40 ms.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "x"), 151);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Logging suppressed for instance at flood.cpp line 9"), 1);
    TakeLines();
}

} // namespace
