/*
 * Tests the dialogue hooks by making this test executable act as the dialogue program. When the
 * record variable is set, a static initialiser runs before any test, appends its arguments to a
 * record file and exits with a chosen code; the fixtures parse that file to compare command lines
 * and results. Other fixtures run the real program without a usable display, swap the hook table's
 * dialogue entry for a recorder, or replace the debug output hook, each restoring in TearDown what
 * it changed. Every program the test process starts inherits its environment variables.
 */
#include "os/dialogue.h"

#include "kivlib/debug.h"
#include "os/debug_output_test_support.h"
#include "os/platform.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

#ifdef LUMENO_DIALOGUE_PROGRAM
// Set by the build to the real program's path; empty makes DialogueRealProgram skip.
constexpr const char* kRealProgram = LUMENO_DIALOGUE_PROGRAM;
#else
constexpr const char* kRealProgram = "";
#endif

// Started as the dialogue program, this test program appends its argument
// vector (NUL-separated, then kEnd) to the file the first variable names,
// and exits with the code of the second variable's comma-separated list that
// belongs to its invocation (the last one repeats); a negative code is the
// number of a signal that ends it instead.
const char* const kRecordVariable = "OS_DIALOGUE_TEST_RECORD";
const char* const kCodesVariable = "OS_DIALOGUE_TEST_CODES";
// /proc/self/cmdline ends each argument with a NUL, so this byte closes one invocation's record.
const char kEnd = '\x01';

// A file that cannot be opened reads as an empty string, as does the record before any program has
// run.
std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits codes at commas and picks this invocation's entry, or the last entry for any later one.
// With "0,13", invocation 0 gives 0, and invocations 1 and beyond give 13. A non-numeric entry
// reads as 0 through atoi.
int CodeOfInvocation(const std::string& codes, size_t invocation)
{
    std::vector<int> list;
    size_t begin = 0;
    for (;;) {
        const size_t comma = codes.find(',', begin);
        list.push_back(std::atoi(codes.substr(begin, comma - begin).c_str()));
        if (comma == std::string::npos)
            break;
        begin = comma + 1;
    }
    return list[std::min(invocation, list.size() - 1)];
}

// Evaluated during static initialisation, before gtest runs, so a started copy never runs tests.
// The invocation index is the number of kEnd bytes already in the record. The record is appended
// before exiting so that a later poll finds it, and std::_Exit skips static destructors and exit
// handlers.
const bool g_actedAsDialogueProgram = [] {
    const char* record = std::getenv(kRecordVariable);
    if (record == nullptr)
        return false;
    const std::string before = ReadFile(record);
    const size_t invocation = static_cast<size_t>(std::count(before.begin(), before.end(), kEnd));
    std::ofstream(record, std::ios::binary | std::ios::app) << ReadFile("/proc/self/cmdline") << kEnd;
    const char* codes = std::getenv(kCodesVariable);
    const int code = CodeOfInvocation(codes != nullptr ? codes : "0", invocation);
    if (code < 0) {
        // The default action is restored first, so the raised signal ends the process and the
        // parent sees a signal, not an exit code.
        std::signal(-code, SIG_DFL);
        std::raise(-code);
    }
    std::_Exit(code);
}();

using Arguments = std::vector<std::string>;

// A program that a test makes abort leaves no core file behind.
class ScopedNoCoreFiles {
public:
    // Only the soft limit is lowered, so the destructor can raise it again. Programs started
    // meanwhile inherit the limit.
    ScopedNoCoreFiles()
    {
        ::getrlimit(RLIMIT_CORE, &m_saved);
        rlimit none = m_saved;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ScopedNoCoreFiles(const ScopedNoCoreFiles&) = delete;
    ScopedNoCoreFiles& operator=(const ScopedNoCoreFiles&) = delete;
    ~ScopedNoCoreFiles() { ::setrlimit(RLIMIT_CORE, &m_saved); }

private:
    rlimit m_saved{};
};

// The argument vectors of the stand-in's invocations, program name left out.
std::vector<Arguments> ParseRecord(const std::string& record)
{
    std::vector<Arguments> invocations;
    Arguments current;
    std::string item;
    // The first NUL-terminated item of each invocation is the program path and is dropped. Bytes
    // after the last kEnd belong to a record still being written and are left out.
    bool first = true;
    for (char c : record) {
        if (c == kEnd) {
            invocations.push_back(current);
            current.clear();
            first = true;
        } else if (c == '\0') {
            if (!first)
                current.push_back(item);
            item.clear();
            first = false;
        } else {
            item.push_back(c);
        }
    }
    return invocations;
}

// Encodes each UTF-16 unit on its own as one to three bytes; 0x100, for example, gives 0xC4 0x80.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Each byte becomes one code unit, so the text must be ASCII to keep its meaning.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The caption that a null caption turns into.
std::string ProductName() { return Utf8(Os::Platform().GetProductName()); }

// The dialogue program is this test program, which records what it was
// given and exits with the codes that a test sets. The debugger output is
// captured meanwhile.
class DialogueProgram : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    void SetUp() override
    {
        // A name unique to this process and run, so parallel test processes do not share a record.
        m_record = fs::temp_directory_path() /
                   ("os_dialogue_test." + std::to_string(::getpid()) + "." + std::to_string(std::random_device{}()));
        ::setenv(kRecordVariable, m_record.c_str(), 1);
        SetCodes("0");
        // The absolute path of this executable, so no search by bare name is involved.
        Os::SetDialogueProgram(Wide(fs::read_symlink("/proc/self/exe").string()).c_str());
    }
    void TearDown() override
    {
        Os::SetDialogueProgram(nullptr);
        ::unsetenv(kRecordVariable);
        ::unsetenv(kCodesVariable);
        fs::remove(m_record);
    }

    static void SetCodes(const char* codes) { ::setenv(kCodesVariable, codes, 1); }

    std::vector<Arguments> Invocations() const { return ParseRecord(ReadFile(m_record)); }

    // For a program that was not waited for: its record once it is there.
    std::vector<Arguments> InvocationsOnceWritten(size_t count) const
    {
        // Up to 6000 polls 10 ms apart, about a minute. After that the last read is returned, so
        // the caller's size check reports what arrived.
        for (int i = 0; i < 6000; ++i) {
            std::vector<Arguments> invocations = Invocations();
            if (invocations.size() >= count)
                return invocations;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Invocations();
    }

    fs::path m_record;
};

TEST_F(DialogueProgram, ShowErrorPassesTheDesignedCommandLineAndReturnsTheLowThreeBits)
{
    // The first box exits with 0 and the second with 13, whose low three bits (binary 101) give
    // button 5.
    SetCodes("0,13");
    EXPECT_EQ(Os::ShowError(u"Disk full", nullptr), 0);
    EXPECT_EQ(Os::ShowError(u"Disk full", u"Saving"), 5);
    const std::vector<Arguments> invocations = Invocations();
    ASSERT_EQ(invocations.size(), 2u);
    EXPECT_EQ(invocations[0], (Arguments{"-icon=3", "-default=0", "-escape=0", "-message=Disk full",
                                         "-caption=" + ProductName(), "-button0=Ok"}));
    // Index 4 is the caption argument, after icon, default, escape and message.
    EXPECT_EQ(invocations[1][4], "-caption=Saving");
}

TEST_F(DialogueProgram, EveryTextArrivesAsOneArgumentExactly)
{
    // Quotes, backslashes, an empty text, control characters and non-ASCII text. Each must reach
    // the program as one argument equal to the UTF-8 of the original. The empty message still
    // gives "-message=", because only a null pointer leaves an option out.
    const std::u16string messages[] = {
        u"say \"hi\"",         u"C:\\dir\\file",       u"ends in a backslash \\", u"\\\"",
        u"two \\\\\" quotes \"", u"",                 u"tab\tand\nline",         u"\u00e9\u20ac",
    };
    for (const std::u16string& message : messages)
        Os::Dialogue(message.c_str(), u"c \"q\" \\", 0, 0, 0, u"b\\\"", nullptr, nullptr, nullptr, false, nullptr);
    const std::vector<Arguments> invocations = Invocations();
    ASSERT_EQ(invocations.size(), std::size(messages));
    for (size_t i = 0; i < invocations.size(); ++i) {
        EXPECT_EQ(invocations[i], (Arguments{"-icon=0", "-default=0", "-escape=0", "-message=" + Utf8(messages[i]),
                                             "-caption=c \"q\" \\", "-button0=b\\\""}))
            << i;
    }
}

TEST_F(DialogueProgram, AllFourButtonsAndTheDoNotAskOffer)
{
    bool dontAsk = false;
    // A negative default is passed as it stands, and -dontask comes after all the buttons.
    Os::Dialogue(u"m", nullptr, 4, -1, 3, u"a", u"b", u"c", u"d", true, &dontAsk);
    const std::vector<Arguments> invocations = Invocations();
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0], (Arguments{"-icon=4", "-default=-1", "-escape=3", "-message=m", "-button0=a",
                                         "-button1=b", "-button2=c", "-button3=d", "-dontask"}));
}

TEST_F(DialogueProgram, ExitCode9IsButton1AndTheDoNotAskBox)
{
    // 9 is binary 1001: bit 3 sets the do-not-ask state, and the low three bits give button 1.
    SetCodes("9");
    bool dontAsk = false;
    EXPECT_EQ(Os::Dialogue(u"m", u"c", 2, 0, 0, u"Yes", u"No", nullptr, nullptr, true, &dontAsk), 1);
    EXPECT_TRUE(dontAsk);

    bool untouched = false;
    // Not offered, so *dontAsk keeps its value even though bit 3 is set.
    EXPECT_EQ(Os::Dialogue(u"m", u"c", 2, 0, 0, u"Yes", u"No", nullptr, nullptr, false, &untouched), 1);
    EXPECT_FALSE(untouched);

    // With bit 3 clear, false is written over the earlier true.
    SetCodes("1");
    dontAsk = true;
    EXPECT_EQ(Os::Dialogue(u"m", u"c", 2, 0, 0, u"Yes", u"No", nullptr, nullptr, true, &dontAsk), 1);
    EXPECT_FALSE(dontAsk);
    // Offered, with nowhere to put the answer.
    EXPECT_EQ(Os::Dialogue(u"m", u"c", 2, 0, 0, u"Yes", u"No", nullptr, nullptr, true, nullptr), 1);
}

TEST_F(DialogueProgram, AProgramThatEndsWithoutAnAnswerGivesTheEscapeValue)
{
    // Read as before, each would be a button of the low three bits.
    const struct {
        const char* codes;
        const char* what;
    } cases[] = {
        {"-9", "killed: 137, button 1"},
        {"-15", "terminated: 143, button 7"},
        {"-6", "aborted: 134, button 6"},
        {"134", "exit code 134"},
        {"16", "exit code 16, button 0"},
        {"255", "exit code 255"},
    };
    // The aborting case would otherwise leave a core file.
    const ScopedNoCoreFiles noCoreFiles;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetCodes(c.codes);
        bool dontAsk = true;
        // Every case is above 15 or a signal, so the escape value 3 comes back and dontAsk keeps
        // its true.
        EXPECT_EQ(Os::Dialogue(u"m", u"c", 2, 0, 3, u"Yes", u"No", nullptr, nullptr, true, &dontAsk), 3);
        EXPECT_TRUE(dontAsk) << "no answer, so no do-not-ask state either";
    }
    // The highest answer still reads as one.
    SetCodes("15");
    // 15 is the highest answer: low bits 7, with bit 3 set.
    bool dontAsk = false;
    EXPECT_EQ(Os::Dialogue(u"m", u"c", 2, 0, 3, u"Yes", u"No", nullptr, nullptr, true, &dontAsk), 7);
    EXPECT_TRUE(dontAsk);
}

TEST_F(DialogueProgram, WithoutButtonsTheBoxIsNotWaitedForAndTheResultIsTheDefault)
{
    // The code 5 is never read: neither box has button0, so both are detached and each result is
    // its default.
    SetCodes("5");
    EXPECT_EQ(Os::ShowMessage(u"Loaded", nullptr), 0);
    bool dontAsk = true;
    // Default 2 is binary 010, so the do-not-ask bit read from it is clear.
    EXPECT_EQ(Os::Dialogue(u"second", u"c", 1, 2, 0, nullptr, u"ignored", nullptr, nullptr, true, &dontAsk), 2);
    // The default (2) has no do-not-ask bit.
    EXPECT_FALSE(dontAsk);
    // Neither box was waited for, so the record is polled until both have written.
    const std::vector<Arguments> invocations = InvocationsOnceWritten(2);
    ASSERT_EQ(invocations.size(), 2u);
    // Not waited for, the two may have started in either order.
    const bool inOrder = invocations[0][0] == "-icon=1" && invocations[0][3] == "-message=Loaded";
    const Arguments& message = invocations[inOrder ? 0 : 1];
    const Arguments& second = invocations[inOrder ? 1 : 0];
    EXPECT_EQ(message,
              (Arguments{"-icon=1", "-default=0", "-escape=0", "-message=Loaded", "-caption=" + ProductName()}));
    EXPECT_EQ(second,
              (Arguments{"-icon=1", "-default=2", "-escape=0", "-message=second", "-caption=c", "-button1=ignored",
                         "-dontask"}));
}

TEST_F(DialogueProgram, AMissingProgramShowsOneWarningBoxAndGivesTheEscapeValue)
{
    // A path that cannot be started: each box becomes a warning line on stderr, "caption:
    // message", and returns its escape value.
    Os::SetDialogueProgram(u"/nonexistent/lumeno-dialogue");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Os::ShowError(u"Disk full", u"Saving"), 0);
    bool dontAsk = true;
    EXPECT_EQ(Os::Dialogue(u"m", u"c", 3, 0, 2, u"a", u"b", u"c", nullptr, true, &dontAsk), 2);
    EXPECT_TRUE(dontAsk);
    // The first box of ShowErrorDetails has escape 1, which ends its loop at once, so it writes
    // only one warning line.
    Os::ShowErrorDetails(u"short", u"long details", u"Details caption");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Saving: Disk full\nc: m\nDetails caption: short\n");
    // No program ran, so there is no record file and it reads as empty.
    EXPECT_TRUE(Invocations().empty());
}

// The real dialogue program, with the variables that let it show a box
// cleared for the child and restored afterwards.
class DialogueRealProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (*kRealProgram == '\0')
            GTEST_SKIP() << "the dialogue program is not part of this build";
        // Each variable is removed whether or not it was set; only those that were set are
        // restored.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            if (const char* value = std::getenv(name))
                m_saved.emplace_back(name, value);
            ::unsetenv(name);
        }
        Os::SetDialogueProgram(Wide(kRealProgram).c_str());
    }
    void TearDown() override
    {
        Os::SetDialogueProgram(nullptr);
        for (const auto& variable : m_saved)
            ::setenv(variable.first.c_str(), variable.second.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(DialogueRealProgram, WithoutADisplayTheBoxEndsAtOnceWithTheEscapeValue)
{
    testing::internal::CaptureStderr();
    // Stderr carries one "caption: message" line for each box, the same form as in the
    // missing-program case.
    EXPECT_EQ(Os::ShowError(u"Disk full", u"Fatal Error"), 0);
    EXPECT_EQ(Os::Dialogue(u"Retry?", u"Saving", 4, 0, 2, u"Yes", u"No", u"Cancel", nullptr, true, nullptr), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fatal Error: Disk full\nSaving: Retry?\n");
}

TEST_F(DialogueRealProgram, WithAnUnreachableDisplayTheResultIsTheEscapeValue)
{
    // No X server behind this display: Qt cannot start and aborts the program.
    constexpr const char* kDisplay = ":4093";
    // A socket for that display means a server may answer, and the test would no longer be about
    // an unreachable display.
    if (fs::exists("/tmp/.X11-unix/X4093"))
        GTEST_SKIP() << "an X server serves " << kDisplay;
    ::setenv("DISPLAY", kDisplay, 1);
    const ScopedNoCoreFiles noCoreFiles;
    testing::internal::CaptureStderr();
    bool dontAsk = true;
    const int result = Os::Dialogue(u"Retry?", u"Saving", 4, 0, 2, u"Yes", u"No", u"Cancel", nullptr, true, &dontAsk);
    // Qt's output is kept so it can be printed if the result is not the escape value.
    const std::string qtLines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 2) << qtLines;
    EXPECT_TRUE(dontAsk);
}

// ---- The hooks that go through the table ----------------------------------

struct DialogueCall {
    std::u16string message;
    std::u16string caption;
    int32_t icon, defaultButton, escapeButton;
    std::u16string buttons[4];
    // Tells a null message apart from the text "(null)" that Text gives it.
    bool nullMessage;
};

std::vector<DialogueCall> g_calls;
std::vector<int> g_results;

// Null becomes "(null)" so that absent buttons can be compared as text.
std::u16string Text(const char16_t* text) { return text != nullptr ? text : u"(null)"; }

int RecordingDialogue(const char16_t* message, const char16_t* caption, int32_t icon, int32_t defaultButton,
                      int32_t escapeButton, const char16_t* b0, const char16_t* b1, const char16_t* b2,
                      const char16_t* b3, bool, bool*)
{
    g_calls.push_back({Text(message), Text(caption), icon, defaultButton, escapeButton,
                       {Text(b0), Text(b1), Text(b2), Text(b3)}, message == nullptr});
    // Results are taken in order from the front. With none queued the result is 1, which ends the
    // ShowErrorDetails loop, because any result but 0 does.
    const int result = g_results.empty() ? 1 : g_results.front();
    if (!g_results.empty())
        g_results.erase(g_results.begin());
    return result;
}

class ReplacedDialogueHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_results.clear();
        m_old = Os::DialogueHooks.m_dialogue;
        Os::DialogueHooks.m_dialogue = &RecordingDialogue;
    }
    void TearDown() override { Os::DialogueHooks.m_dialogue = m_old; }

    // Checks the fields every DetailsBox passes: caption "Cap", error icon 3, default and escape
    // 1, and no third button.
    static void ExpectBox(const DialogueCall& call, const std::u16string& message, const std::u16string& first,
                          const std::u16string& second)
    {
        EXPECT_EQ(Utf8(call.message), Utf8(message));
        EXPECT_EQ(Utf8(call.caption), "Cap");
        EXPECT_EQ(call.icon, 3);
        EXPECT_EQ(call.defaultButton, 1);
        EXPECT_EQ(call.escapeButton, 1);
        EXPECT_EQ(Utf8(call.buttons[0]), Utf8(first));
        EXPECT_EQ(Utf8(call.buttons[1]), Utf8(second));
        EXPECT_EQ(Utf8(call.buttons[2]), "(null)");
    }

    Os::DialogueHookTable::DialogueFunction m_old = nullptr;
};

TEST_F(ReplacedDialogueHook, EveryDefaultBoxGoesThroughIt)
{
    // The hook's results come back unchanged; only Dialogue masks an exit code.
    g_results = {6, 7};
    EXPECT_EQ(Os::ShowMessage(u"msg", nullptr), 6);
    EXPECT_EQ(Os::ShowError(u"err", u"Cap"), 7);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(Utf8(g_calls[0].caption), ProductName());
    EXPECT_EQ(g_calls[0].icon, 1);
    EXPECT_EQ(Utf8(g_calls[0].buttons[0]), "(null)");
    EXPECT_EQ(g_calls[1].icon, 3);
    EXPECT_EQ(Utf8(g_calls[1].buttons[0]), "Ok");
}

TEST_F(ReplacedDialogueHook, ErrorDetailsWithoutDetailsIsOneErrorBox)
{
    Os::ShowErrorDetails(u"text", nullptr, nullptr);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(Utf8(g_calls[0].caption), ProductName());
    EXPECT_EQ(g_calls[0].icon, 3);
    // Without details the plain error box is used, whose default and escape are 0, not the 1 of
    // DetailsBox.
    EXPECT_EQ(g_calls[0].defaultButton, 0);
    EXPECT_EQ(g_calls[0].escapeButton, 0);
    EXPECT_EQ(Utf8(g_calls[0].buttons[0]), "Ok");
    EXPECT_EQ(Utf8(g_calls[0].buttons[1]), "(null)");
}

TEST_F(ReplacedDialogueHook, ErrorDetailsExpandsAndCollapsesUntilABoxEnds)
{
    // Only a 0 result continues the loop. Even-numbered boxes are the short one with Details, odd
    // ones the expanded one with Collapse. For {0, 0, 1}: short, expanded, short, and then 1 ends
    // it after three boxes.
    struct Case {
        std::vector<int> results;
        size_t boxes;
    } cases[] = {
        {{1}, 1},          // Ok on the short box
        {{0, 1}, 2},       // Details, then Ok
        {{0, 0, 1}, 3},    // Details, Collapse, Ok
        {{0, 0, 0, 5}, 4}, // any other result ends it too
        {{-1}, 1},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        g_results = c.results;
        Os::ShowErrorDetails(u"text", u"the details", u"Cap");
        ASSERT_EQ(g_calls.size(), c.boxes);
        for (size_t i = 0; i < g_calls.size(); ++i) {
            if (i % 2 == 0)
                ExpectBox(g_calls[i], u"text", u"Details", u"Ok");
            else
                ExpectBox(g_calls[i], u"text\n\nthe details", u"Collapse", u"Ok");
        }
    }
}

TEST_F(ReplacedDialogueHook, ErrorDetailsWithoutTextExpandsToTheDetailsAlone)
{
    g_results = {0, 1};
    // The short box receives the null itself, and the expanded text starts with the two line
    // feeds.
    Os::ShowErrorDetails(nullptr, u"the details", u"Cap");
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_TRUE(g_calls[0].nullMessage);
    ExpectBox(g_calls[1], u"\n\nthe details", u"Collapse", u"Ok");
}

// ---- Progress and debug print ---------------------------------------------

std::vector<std::u16string> g_debugTexts;

bool RecordDebug(const char16_t* text)
{
    g_debugTexts.emplace_back(text);
    return false; // ignored by the progress hook
}

// The debug hook records and refuses; the debugger output is captured.
class DebugHooks : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    void SetUp() override
    {
        g_debugTexts.clear();
        m_old = kiv::DebugOutput;
        // kiv::DebugOutput is a replaceable function pointer; TearDown puts the old one back.
        kiv::DebugOutput = &RecordDebug;
    }
    void TearDown() override { kiv::DebugOutput = m_old; }

    kiv::DebugOutputFunction m_old = nullptr;
};

TEST_F(DebugHooks, ProgressIsADotUntilTheEndAndThenALineFeed)
{
    EXPECT_TRUE(Os::ShowProgress(3, 10, 0, 0, nullptr));
    EXPECT_TRUE(Os::ShowProgress(10, 10, 0, 0, u"step"));
    EXPECT_TRUE(Os::ShowProgress(11, 10, 0, 0, nullptr));
    EXPECT_TRUE(Os::DialogueHooks.m_progress(0, 1, 5, 6, u""));
    // Traced: 3 < 10 gives "."; 10 at end 10 gives "step" and then a line feed; 11 past the end
    // gives a line feed; the text "" is printed as an empty entry, and then 0 < 1 gives ".".
    EXPECT_EQ(g_debugTexts, (std::vector<std::u16string>{u".", u"step", u"\n", u"\n", u"", u"."}));
    EXPECT_TRUE(Lines().empty()) << "the progress hook does not look at the debug hook's result";
}

TEST_F(DebugHooks, TheDebugPrintHookIsADebugLineWithoutFile)
{
    Os::DialogueHooks.m_debugPrint(u"hello");
    ASSERT_EQ(g_debugTexts.size(), 1u);
    const std::string line = Utf8(g_debugTexts[0]);
    EXPECT_EQ(line.front(), '[');
    // No file is given, so the head ends with " ] "; the check covers those characters and the
    // text, the last eight in all.
    EXPECT_EQ(line.substr(line.size() - 8), " ] hello") << line;
    // The debug hook refused it, so the line went to the debugger output.
    const std::vector<std::string> debugger = Lines();
    ASSERT_EQ(debugger.size(), 1u);
    // The debugger sink received the same line with a line feed added.
    EXPECT_EQ(debugger[0], line + "\n");
}

TEST(DialogueHookTable, HoldsTheDefaults)
{
    // Both error entries hold ShowError. The default debug print has no public name, so only its
    // presence is checked. The test relies on every fixture having restored the table and the
    // program name.
    EXPECT_EQ(Os::DialogueHooks.m_dialogue, &Os::Dialogue);
    EXPECT_EQ(Os::DialogueHooks.m_progress, &Os::ShowProgress);
    EXPECT_EQ(Os::DialogueHooks.m_message, &Os::ShowMessage);
    EXPECT_EQ(Os::DialogueHooks.m_error, &Os::ShowError);
    EXPECT_EQ(Os::DialogueHooks.m_errorDetails, &Os::ShowErrorDetails);
    EXPECT_EQ(Os::DialogueHooks.m_secondError, &Os::ShowError);
    EXPECT_NE(Os::DialogueHooks.m_debugPrint, nullptr);
    EXPECT_EQ(Os::GetDialogueProgram(), u"lumeno-dialogue");
}

} // namespace

namespace {

TEST(DialogueProgramTest, ASetNameHoldsUntilNullRestoresTheDefault)
{
    Os::SetDialogueProgram(u"/opt/lumeno/bin/lumeno-dialogue");
    EXPECT_EQ(Os::GetDialogueProgram(), u"/opt/lumeno/bin/lumeno-dialogue");
    // An empty name is kept as given; only null brings back the default.
    Os::SetDialogueProgram(u"");
    EXPECT_EQ(Os::GetDialogueProgram(), u"");
    Os::SetDialogueProgram(nullptr);
    EXPECT_EQ(Os::GetDialogueProgram(), u"lumeno-dialogue");
}

} // namespace
