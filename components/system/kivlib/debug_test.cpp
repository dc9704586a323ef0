/*
 * Checks DebugPrint's line layout with a fixed clock and a recording hook, and the program and
 * thread names once a program description is installed. It also checks the fallback to the
 * debugger output when the hook refuses, and the default hook's own output.
 */
#include "kivlib/debug.h"

#include "kivlib/program.h"
#include "os/debug_output_test_support.h"
#include "os/thread.h"
#include "os/time_ms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every text the installed hook received, in order.
std::vector<std::u16string> g_texts;

bool Record(const char16_t* text)
{
    g_texts.emplace_back(text);
    return true;
}

bool Refuse(const char16_t* text)
{
    g_texts.emplace_back(text);
    return false;
}

// The clock stands at 12345 ms and the debug texts and the debugger output
// are captured.
class DebugPrintTest : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    void SetUp() override
    {
        g_texts.clear();
        // A counter of 12345 * 10^6 ticks at 10^9 ticks per second reads as 12345 ms, the time
        // every expected line starts with.
        Os::SetPerformanceCounterForTesting([] { return int64_t(12345) * 1000000; },
                                            [] { return int64_t(1000000000); });
        m_oldOutput = kiv::DebugOutput;
        kiv::DebugOutput = &Record;
    }
    void TearDown() override
    {
        kiv::DebugOutput = m_oldOutput;
        Os::SetPerformanceCounterForTesting(nullptr, nullptr);
    }

    kiv::DebugOutputFunction m_oldOutput = nullptr;
};

TEST_F(DebugPrintTest, LineShapes)
{
    struct Case {
        const char16_t* text;
        int line;
        const char* file;
        const char16_t* expected;
    } cases[] = {
        {u"hello", 0, nullptr, u"[12345 ] hello"},
        {u"hello", 42, nullptr, u"[12345 ] hello"},
        {u"hello", 42, "/src/os/thing.cpp", u"[12345  thing.cpp:42] hello"},
        {u"hello", 0, "/src/os/thing.cpp", u"[12345  thing.cpp] hello"},
        {u"hello", -1, "thing.cpp", u"[12345  thing.cpp:4294967295] hello"},
        {u"hello", 7, "C:\\src\\os\\thing.cpp", u"[12345  thing.cpp:7] hello"},
        {nullptr, 0, nullptr, u"[12345 ] "},
    };
    // Without a file, no line number appears even when one is given. With no program installed,
    // the blank before the file still shows as a double blank.
    for (const Case& c : cases) {
        g_texts.clear();
        kiv::DebugPrint(c.text, c.line, c.file);
        ASSERT_EQ(g_texts.size(), 1u);
        EXPECT_EQ(g_texts[0], c.expected);
    }
    EXPECT_TRUE(Lines().empty()) << "a hook that took the line leaves the debugger output alone";
}

TEST_F(DebugPrintTest, NamesTheProgramAndThreadWhenADescriptionIsInstalled)
{
    Os::ThreadNameRegistry::SetName(Os::GetCurrentThreadId(), u"Printer");
    const kiv::Program program(kiv::wstring(u"Console"), kiv::Program::GetSoftwareId());
    kiv::Program::Install(&program);
    kiv::DebugPrint(u"hello", 3, "a/b.cpp");
    // The program is uninstalled before the assertions, so a failed check cannot leave it
    // installed for later tests.
    kiv::Program::Install(nullptr);
    Os::ThreadNameRegistry::RemoveName(Os::GetCurrentThreadId());
    ASSERT_EQ(g_texts.size(), 1u);
    EXPECT_EQ(g_texts[0], u"[12345 Console Printer b.cpp:3] hello");
}

TEST_F(DebugPrintTest, AHookThatReturnsFalseLeavesTheLineToTheDebuggerOutput)
{
    kiv::DebugOutput = &Refuse;
    kiv::DebugPrint(u"hello", 0, nullptr);
    ASSERT_EQ(g_texts.size(), 1u);
    const std::vector<std::string> debugger = Lines();
    ASSERT_EQ(debugger.size(), 1u);
    // The hook saw the line but returned false, so DebugPrint wrote the same text to the debugger
    // output as well.
    EXPECT_EQ(debugger[0], "[12345 ] hello\n");
}

TEST_F(DebugPrintTest, TheDefaultHookWritesToTheDebuggerOutput)
{
    EXPECT_TRUE(kiv::WriteDebugOutput(u"plain \u00e9"));
    const std::vector<std::string> debugger = Lines();
    ASSERT_EQ(debugger.size(), 1u);
    // The capture holds the wide text as UTF-8, so é appears as the bytes C3 A9.
    EXPECT_EQ(debugger[0], "plain \xc3\xa9\n");
}

} // namespace
