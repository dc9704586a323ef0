/*
 * Tests the trap report in two ways. In-process tests call FormatTrapReport directly and check the
 * report's lines, its thread name and how narrow texts widen. Death tests let KIV_TRAP_IF fire and
 * match what the dying process writes against a regular expression for the report's first lines.
 * The TrapReport fixture swaps the process-wide debug-output hook for a recorder in SetUp and
 * restores the previous hook in TearDown, so each test starts with an empty g_hookTexts. Helpers
 * build the report or trap on a separate thread so a thread name can be registered for that thread
 * alone.
 */
#include "kivlib/trap.h"

#include "kivlib/debug.h"
#include "kivlib/text.h"
#include "os/debug_output_test_support.h"
#include "os/dialogue.h"
#include "os/pseudo_block.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// These repeat, as UTF-16, the exact check and file texts ReportOnThread passes, so expected lines
// can be built from them.
const std::u16string kCheck = u"Trap: 'ns > newCapacity' is TRUE";
const std::u16string kFile = u"/src/kivlib/text.cpp (Sep 28 2021) ";

int Checked(int value)
{
    // Checked(3) returns 3. Checked(10) traps, and the report quotes the expression as written:
    // "Trap: 'value > 9' is TRUE", the text the death tests match.
    KIV_TRAP_IF(value > 9);
    return value;
}

std::vector<std::u16string> SplitLines(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    size_t begin = 0;
    // Each line feed ends a piece, and whatever follows the last one is kept as a final piece. So
    // u"a\nb\n" gives {"a", "b", ""}, and an empty text gives one empty line.
    for (size_t end; (end = text.find(u'\n', begin)) != std::u16string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    lines.push_back(text.substr(begin));
    return lines;
}

// Copies each UTF-16 unit into a char, which keeps the text readable only for ASCII. It is used
// for failure messages and for comparing with the byte-wise debugger capture.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Every text the debug-output hook received in this test, in order; SetUp clears it.
std::vector<std::u16string> g_hookTexts;

bool Record(const char16_t* text)
{
    g_hookTexts.emplace_back(text);
    // Returning true counts as the hook having taken the text, so it does not reach the captured
    // debugger output; LinesOnANamedThread relies on this.
    return true;
}

bool RecordAndRefuse(const char16_t* text)
{
    g_hookTexts.emplace_back(text);
    // Returning false lets the text go on to the debugger output as well.
    return false;
}

// The debug-output hook and the debugger output are captured.
class TrapReport : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    void SetUp() override
    {
        g_hookTexts.clear();
        // DebugOutput is a process-wide pointer, so the old hook is kept for TearDown; otherwise
        // Record would stay installed for later tests.
        m_oldOutput = kiv::DebugOutput;
        kiv::DebugOutput = &Record;
    }
    void TearDown() override { kiv::DebugOutput = m_oldOutput; }

    // A new std::thread lets a name be registered for its id alone. The name is removed again
    // before the thread ends, and join runs before returning, so the report is complete when read.
    static std::u16string ReportOnThread(const char16_t* name)
    {
        std::u16string report;
        std::thread thread([&] {
            if (name != nullptr)
                Os::ThreadNameRegistry::SetName(Os::GetCurrentThreadId(), name);
            report = kiv::FormatTrapReport("Trap: 'ns > newCapacity' is TRUE", 582,
                                           "/src/kivlib/text.cpp (Sep 28 2021) ")
                         .c_str();
            Os::ThreadNameRegistry::RemoveName(Os::GetCurrentThreadId());
        });
        thread.join();
        return report;
    }

    // The hook that was installed before SetUp.
    kiv::DebugOutputFunction m_oldOutput = nullptr;
};

TEST_F(TrapReport, LinesOnANamedThread)
{
    const std::u16string report = ReportOnThread(u"ArtNetThread");
    const std::vector<std::u16string> lines = SplitLines(report);
    // ASSERT rather than EXPECT, so the indexing below never runs past the vector. The whole
    // report is printed on failure.
    ASSERT_GE(lines.size(), 6u) << Narrow(report);
    EXPECT_EQ(lines[0], u"Error:  " + kCheck);
    EXPECT_EQ(lines[1], u"File:  " + kFile + u", Line:  582");
    EXPECT_EQ(lines[2], u"Version:  v3.16.0 (b 3306)");
    EXPECT_EQ(lines[3], u"");
    EXPECT_EQ(lines[4], u"Stack trace for  process, thread ArtNetThread:");
    // The frames, one line each, name the function that built the report.
    EXPECT_NE(Narrow(report).find("kiv::FormatTrapReport"), std::string::npos) << Narrow(report);
    // The report ends with a line feed, so SplitLines' last piece is empty.
    EXPECT_EQ(report.back(), u'\n');

    // The hook was called exactly once, with the whole report as one text.
    ASSERT_EQ(g_hookTexts.size(), 1u);
    EXPECT_EQ(g_hookTexts[0], report);
    EXPECT_TRUE(Lines().empty()) << "the hook took the report";
}

TEST_F(TrapReport, AnUnnamedThreadIsNamedByItsId)
{
    // The id is read on the thread itself because the expected line names that thread by its
    // numeric id.
    unsigned id = 0;
    std::u16string report;
    std::thread thread([&] {
        id = Os::GetCurrentThreadId();
        report = kiv::FormatTrapReport("Trap: 'x' is TRUE", 1, "f ").c_str();
        Os::ThreadNameRegistry::RemoveName(id);
    });
    thread.join();
    const std::vector<std::u16string> lines = SplitLines(report);
    ASSERT_GE(lines.size(), 5u);
    const std::string expected = "Stack trace for  process, thread " + std::to_string(id) + ":";
    EXPECT_EQ(Narrow(lines[4]), expected);
}

TEST_F(TrapReport, TextsOutsideAsciiWidenWithTheirSign)
{
    // Both texts hold bytes above 0x7F in plain char. Each widens by its sign: '\xe9' is -23 and
    // becomes u'\xffe9', and '\xff' becomes u'\xffff'.
    const std::u16string report = kiv::FormatTrapReport("Trap: '\xe9' is TRUE", -1, "\xff ").c_str();
    const std::vector<std::u16string> lines = SplitLines(report);
    ASSERT_GE(lines.size(), 2u);
    // The line number -1 is written as unsigned, 2^32 - 1 = 4294967295.
    EXPECT_EQ(lines[0], u"Error:  Trap: '\xffe9' is TRUE");
    // The line is written unsigned.
    EXPECT_EQ(lines[1], u"File:  \xffff , Line:  4294967295");
}

TEST_F(TrapReport, AHookThatReturnsFalseStillPutsTheReportOnTheDebuggerOutput)
{
    // Set after SetUp has saved the old hook, so TearDown still restores the original one.
    kiv::DebugOutput = &RecordAndRefuse;
    const std::u16string report = ReportOnThread(u"Refused");
    ASSERT_EQ(g_hookTexts.size(), 1u);
    // Lines() comes from the DebugCapture base and holds what reached the debugger output.
    const std::vector<std::string> debugger = Lines();
    ASSERT_EQ(debugger.size(), 1u);
    // The debugger output ends every text with a line feed; the report has one.
    EXPECT_EQ(debugger[0], Narrow(report));
}

// ---- The trap itself, each in a process of its own ------------------------

// A regular expression for the report's first five lines.
std::string ReportPattern(const std::string& check, const std::string& thread)
{
    // The file line accepts any path ending in trap_test.cpp, a __DATE__-style stamp with a
    // space-padded day, and any line number. The pattern ends at "[0x", so the first line after
    // the stack heading must start that way.
    return "Error:  " + check + "\n" +
           "File:  .*trap_test.cpp \\([A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4}\\) , Line:  [0-9]+\n" +
           "Version:  v3\\.16\\.0 \\(b 3306\\)\n\nStack trace for  process, thread " + thread + ":\n\\[0x";
}

// Checked(10) traps on the new thread while the calling thread waits in join, so the report names
// the new thread.
void TrapOnThread(const char16_t* name)
{
    std::thread thread([name] {
        if (name != nullptr)
            Os::ThreadNameRegistry::SetName(Os::GetCurrentThreadId(), name);
        Checked(10);
    });
    thread.join();
}

// Error hook that says what it was given and returns at once.
int ReportingErrorHook(const char16_t* text, const char16_t* caption)
{
    // Writes the caption, the current pseudo-blocking nesting count and the text to standard
    // error, where EXPECT_DEATH matches them. It returns 0, after which the process still ends.
    std::fprintf(stderr, "error box '%s' while %d spans are open, text:\n%s\n", Narrow(caption).c_str(),
                 Os::PseudoBlockWait::GetNesting(), Narrow(text).c_str());
    return 0;
}

class TrapDeathTest : public ::testing::Test {
protected:
    // The threadsafe style runs each death statement in a freshly started copy of the test
    // program, which suits statements that create threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TrapDeathTest, AFailedCheckReportsItsExpressionAndAborts)
{
    EXPECT_EQ(Checked(3), 3);
    // The hook is set inside the death statement, so only the child process sees it. "[0-9]+"
    // stands for the id of an unnamed thread.
    EXPECT_DEATH(
        {
            Os::DialogueHooks.m_error = &ReportingErrorHook;
            Checked(10);
        },
        ReportPattern("Trap: 'value > 9' is TRUE", "[0-9]+"));
}

TEST_F(TrapDeathTest, TheReportNamesTheThreadThatTrapped)
{
    // A named thread appears by its name; an unnamed one appears by its id.
    EXPECT_DEATH(TrapOnThread(u"ArtNetThread"), ReportPattern("Trap: 'value > 9' is TRUE", "ArtNetThread"));
    EXPECT_DEATH(TrapOnThread(nullptr), ReportPattern("Trap: 'value > 9' is TRUE", "[0-9]+"));
}

TEST_F(TrapDeathTest, TheErrorHookGetsTheReportAsFatalErrorInsideAPseudoBlockingSpan)
{
    // The hook must receive the caption "Fatal Error" while exactly one pseudo-blocking span is
    // open, with the full report as its text.
    EXPECT_DEATH(
        {
            Os::DialogueHooks.m_error = &ReportingErrorHook;
            TrapOnThread(u"Hooked");
        },
        "error box 'Fatal Error' while 1 spans are open, text:\n" +
            ReportPattern("Trap: 'value > 9' is TRUE", "Hooked"));
}

TEST_F(TrapDeathTest, WithTheDefaultHooksAndNoDialogueProgramTheWarningBoxShowsTheReport)
{
    // The warning box writes "caption: text" to standard error.
    EXPECT_DEATH(
        {
            Os::SetDialogueProgram(u"no-such-dialogue-program");
            Checked(10);
        },
        "Fatal Error: " + ReportPattern("Trap: 'value > 9' is TRUE", "[0-9]+"));
}

// Neither a hook that returns 0 nor a missing hook keeps the process alive; the report still
// reaches standard error.
TEST_F(TrapDeathTest, TheProcessEndsWhenTheErrorHookReturnsOrIsMissing)
{
    EXPECT_DEATH(
        {
            Os::DialogueHooks.m_error = [](const char16_t*, const char16_t*) { return 0; };
            Checked(10);
        },
        "Error:  Trap: 'value > 9' is TRUE");
    EXPECT_DEATH(
        {
            Os::DialogueHooks.m_error = nullptr;
            Checked(10);
        },
        "Error:  Trap: 'value > 9' is TRUE");
}

// An error hook that traps itself, so a second check fails while the first trap is running.
int TrappingErrorHook(const char16_t*, const char16_t*)
{
    const bool inHook = true;
    KIV_TRAP_IF(inHook);
    return 0;
}

// A debug-output hook that traps while the outer report is being written out.
bool TrappingDebugOutput(const char16_t*)
{
    const bool inOutput = true;
    KIV_TRAP_IF(inOutput);
    return true;
}

TEST_F(TrapDeathTest, ACheckThatFailsInsideTheTrapWritesItsCheckAndAborts)
{
    // The nested check's short form follows the outer report; it names the
    // check, file and line and starts no second report.
    EXPECT_DEATH(
        {
            Os::DialogueHooks.m_error = &TrappingErrorHook;
            Checked(10);
        },
        ReportPattern("Trap: 'value > 9' is TRUE", "[0-9]+") +
            ".*\nError:  Trap: 'inHook' is TRUE\nFile:  .*trap_test.cpp \\(.*\\) , Line:  [0-9]+\n$");
    // The pattern is anchored with ^, so standard error must start with the inner check: the outer
    // report never reached it.
    EXPECT_DEATH(
        {
            kiv::DebugOutput = &TrappingDebugOutput;
            Checked(10);
        },
        "^Error:  Trap: 'inOutput' is TRUE\nFile:  .*trap_test.cpp \\(.*\\) , Line:  [0-9]+\n$");
}

} // namespace
