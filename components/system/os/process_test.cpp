/*
 * Lets this one test program act as its own child: initializers that run before any test look at
 * environment variables and, when one is set, turn the run into the name reporter or the child
 * that talks to its parent through files in a temporary directory. ChildDirectory sets the child's
 * variable only around each start, so only that child inherits it; the tests then release the
 * child through "go" and read back its argv, cwd and pid. The remaining tests cover splitting and
 * quoting of command lines, the member and static ways of reading exit codes, the process table,
 * CPU shares and names. Tests share process-wide state: environment variables, the CPU sample
 * table and the start-time source, which StartTimes replaces and a guard puts back.
 */
#include "os/process.h"

#include "kivlib/counted.h"
#include "kivlib/string.h"
#include "os/debug_output_test_support.h"
#include "os/log_test_support.h"
#include "os/diagnostics.h"
#include "os/log.h"
#include "os/log_manager.h"
#include "os/log_writer.h"
#include "os/process_internal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Os::Process;

// The renamed program started by the name test writes its own name into the file this variable
// names; see g_reportedOwnName.
const char* const kNameFileVariable = "OS_PROCESS_TEST_NAME_FILE";
// Holds the directory path; it is set only for the length of one start.
const char* const kChildVariable = "OS_PROCESS_TEST_CHILD";
// The largest 32-bit unsigned value, passed to GetExitCode as the time-out that waits until the
// child has ended.
const unsigned kInfinite = 4294967295u;

// A guard against a hang, not a timing assertion.
constexpr auto kPatience = 120s;

// Started by the test below under another name, the program only writes the
// name that it finds for itself (UTF-16 units) and ends.
const bool g_reportedOwnName = [] {
    // With no variable this is an ordinary run: the initializer gives false and the tests go on.
    const char* file = std::getenv(kNameFileVariable);
    if (file == nullptr)
        return false;
    // The name is read inside the renamed program, so GetCurrentProcessName sees the file name the
    // program was started by.
    const std::u16string name = Os::Process::GetCurrentProcessName();
    // Raw char16_t units in the machine's byte order and with no terminator; ReadUnits reads them
    // back the same way.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(name.data()),
               static_cast<std::streamsize>(name.size() * sizeof(char16_t)));
    // Exits before gtest's main, so no test runs in this process; status 0 is what the parent's
    // std::system call expects.
    std::exit(0);
}();

// ---- The stand-in child -------------------------------------------------------------
//
// Started with OS_PROCESS_TEST_CHILD naming a directory, this program is a
// child under test: it writes its argument vector ("argv", each argument
// ended by a NUL), its working directory ("cwd") and then its id ("pid") into
// the directory, waits until "go" appears there, writes "done" and exits with
// the number that "go" holds. It gives up when its parent goes away.

std::string ReadBytes(const fs::path& file)
{
    // Binary mode keeps the NUL bytes that the argv file holds; a file that cannot be opened gives
    // an empty string.
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Written under another name first, so that a reader never sees half a file.
void WriteFileAtOnce(const fs::path& file, const std::string& bytes)
{
    // The draft sits in the same directory, so the rename stays on one file system.
    const fs::path draft = file.string() + ".draft";
    std::ofstream(draft, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // On POSIX the rename replaces the target in one step, so a poller sees either no file or the
    // whole of it; it also replaces an earlier file of the same name.
    fs::rename(draft, file);
}

// Every path ends in _exit, so no static destructors or test code run in the child.
[[noreturn]] void RunAsChild(const fs::path& dir)
{
    // Taken once; when the parent ends, the child is given another parent, getppid changes and the
    // loop below stops.
    const pid_t parent = ::getppid();
    // The kernel's cmdline already ends each argument with a NUL, the form Arguments splits.
    WriteFileAtOnce(dir / "argv", ReadBytes("/proc/self/cmdline"));
    WriteFileAtOnce(dir / "cwd", fs::current_path().string());
    // Written last: once WaitForId sees "pid", "argv" and "cwd" are there too.
    WriteFileAtOnce(dir / "pid", std::to_string(::getpid()));
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    // Polls every 2 ms until "go", the deadline or the parent's end; 99 tells that no "go" came.
    while (std::chrono::steady_clock::now() < giveUp && ::getppid() == parent) {
        std::error_code error;
        // The error_code form does not throw when the check itself fails; the loop just tries
        // again.
        if (fs::exists(dir / "go", error)) {
            // The kernel keeps only the low 8 bits of the code, so the tests use codes from 0 to
            // 255.
            const int code = std::atoi(ReadBytes(dir / "go").c_str());
            // Written before the exit, so a test that has seen the child end can also check Done.
            WriteFileAtOnce(dir / "done", "");
            ::_exit(code);
        }
        ::usleep(2000);
    }
    ::_exit(99);
}

// Every program this one starts inherits the mark; one that was started by
// mistake without the child's directory ends at once instead of running the
// tests, which would start children of their own.
const char* const kSpawnedVariable = "OS_PROCESS_TEST_SPAWNED";

// Defined after g_reportedOwnName, and initializers of one translation unit run in order, so the
// name report ends its run before the mark below is checked.
const bool g_ranAsChild = [] {
    const char* dir = std::getenv(kChildVariable);
    // RunAsChild never returns.
    if (dir != nullptr)
        RunAsChild(dir);
    // A descendant that inherited the mark but got no child directory stops here with 97 instead
    // of running the tests and starting children of its own.
    if (std::getenv(kSpawnedVariable) != nullptr)
        ::_exit(97);
    ::setenv(kSpawnedVariable, "1", 1);
    return false;
}();

// UTF-16 to UTF-8, for failure messages and for comparing with the argv bytes the child wrote; for
// example U+00E9 is below 0x800 and gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate with a unit after it joins that unit: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600, which takes the four-byte branch.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // The byte count follows the code point's range: one byte below 0x80, two below 0x800,
        // three below 0x10000, else four.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Paths of the build are ASCII.
std::u16string Wide(const std::string& ascii)
{
    return kiv::wstring(ascii.c_str());
}

std::u16string SelfPath()
{
    // The link names the running executable by its full path, so children start from an absolute
    // path.
    return Wide(fs::read_symlink("/proc/self/exe").string());
}

fs::path MakeTemporaryDirectory()
{
    // One generator for the whole run, seeded once; the pid and a fresh number keep the
    // directories of parallel runs and of successive children apart.
    static std::mt19937 random{std::random_device{}()};
    const fs::path dir = fs::temp_directory_path() /
                         ("os_process_test." + std::to_string(::getpid()) + "." + std::to_string(random()));
    // Throws on failure, which fails the test that asked.
    fs::create_directories(dir);
    return dir;
}

// The directory through which the test talks to one stand-in child.
class ChildDirectory {
public:
    // Each object gets a fresh directory of its own.
    ChildDirectory() : m_path(MakeTemporaryDirectory()) {}
    // A copy would make two objects remove the same directory.
    ChildDirectory(const ChildDirectory&) = delete;
    ChildDirectory& operator=(const ChildDirectory&) = delete;
    ~ChildDirectory()
    {
        // The error_code form keeps the destructor from throwing when removal fails.
        std::error_code error;
        fs::remove_all(m_path, error);
    }

    const fs::path& Path() const { return m_path; }

    // Starts the stand-in child through Os::Process.
    std::unique_ptr<Process> Start(const std::u16string& executable, const std::u16string& arguments,
                                   const char16_t* directory = nullptr, bool detached = false)
    {
        ::setenv(kChildVariable, m_path.c_str(), 1);
        // The child takes the environment as it is at the start, so the variable is set just
        // before and removed just after; children started later by other code do not see it.
        auto process =
            std::make_unique<Process>(executable.c_str(), arguments.c_str(), directory, detached, false, Process::Normal);
        ::unsetenv(kChildVariable);
        return process;
    }

    // Starts it again through an object that holds nothing.
    bool Restart(Process& process)
    {
        ::setenv(kChildVariable, m_path.c_str(), 1);
        // Whether a child is started depends on what the object still holds; the tests below show
        // both cases.
        const bool started = process.Start();
        ::unsetenv(kChildVariable);
        return started;
    }

    // Lets the child end with code.
    void Go(int code) { WriteFileAtOnce(m_path / "go", std::to_string(code)); }

    // The child's id, once it runs.
    pid_t WaitForId() const
    {
        // If "pid" never appears, the read below gets an empty string and atoi gives 0.
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        std::error_code error;
        while (!fs::exists(m_path / "pid", error) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(2ms);
        return static_cast<pid_t>(std::atoi(ReadBytes(m_path / "pid").c_str()));
    }

    std::vector<std::string> Arguments() const
    {
        const std::string bytes = ReadBytes(m_path / "argv");
        std::vector<std::string> arguments;
        // Each NUL ends one argument; "a\0\0b\0" gives "a", "" and "b", and bytes after the last
        // NUL are dropped.
        size_t begin = 0;
        for (size_t end; (end = bytes.find('\0', begin)) != std::string::npos; begin = end + 1)
            arguments.push_back(bytes.substr(begin, end - begin));
        return arguments;
    }

    // The path as the child's fs::current_path gave it, with no newline.
    std::string WorkingDirectory() const { return ReadBytes(m_path / "cwd"); }

    bool Done() const
    {
        std::error_code error;
        return fs::exists(m_path / "done", error);
    }

private:
    // Removed with all its files by the destructor.
    fs::path m_path;
};

// True once the id names no process, not even a zombie.
bool WaitUntilGone(pid_t id)
{
    // kill with signal 0 fails with ESRCH only once the id is reaped; a zombie or a process we may
    // not signal keeps the loop waiting.
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < giveUp) {
        // errno is read only after kill has failed.
        if (::kill(id, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(2ms);
    }
    // False once kPatience has passed.
    return false;
}

// The ids of the processes whose parent we are.
std::set<uint32_t> OurChildren()
{
    // Filters the table by parent id, so it sees only the ids GetProcessIds gives.
    std::set<uint32_t> children;
    for (uint32_t id : Process::GetProcessIds()) {
        if (Process::GetProcessInfo(id).parentId == static_cast<uint32_t>(::getpid()))
            children.insert(id);
    }
    return children;
}

// The kernel's pid_max, or 0 when the file cannot be read; callers assert it is above 0.
unsigned PidMax()
{
    unsigned pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    return pidMax;
}

// ---- Log records ----------------------------------------------------------------------

using Record = Os::test_support::LogRecord;

// Records every message of the process from its first use on; the debugger
// output is kept quiet meanwhile.
class LogCapture {
public:
    // Draining once here drops what was recorded before, so each later Take gives only messages
    // logged since the last one.
    LogCapture() { Os::test_support::LogRecorder::Shared().Take(); }

    std::vector<Record> Take() { return Os::test_support::LogRecorder::Shared().Take(); }

private:
    // A member, so debug output is quiet from before the first Take until the capture ends.
    Os::test_support::QuietDebugOutput m_quiet;
};

// ---- Quoting and splitting ------------------------------------------------------------

TEST(CommandLine, SplitsAtBlanksOutsideQuotesAndUnescapes)
{
    struct Case {
        std::u16string line;
        std::vector<std::u16string> arguments;
    };
    // Example of the two-backslash case: a, two backslashes, a quote gives one backslash and opens
    // a run, "b c" is kept whole, and the closing quote ends it, so the argument is a\b c.
    const Case cases[] = {
        {u"", {}},
        {u" \t ", {}},
        {u"prog", {u"prog"}},
        {u"prog ", {u"prog"}},                          // empty arguments leave one blank
        {u"prog  a\tb ", {u"prog", u"a", u"b"}},
        {u"prog \"a b\" c", {u"prog", u"a b", u"c"}},
        {u"prog \"\"", {u"prog", u""}},                 // an empty quoted run is an argument
        {u"prog a\"b c\"d", {u"prog", u"ab cd"}},       // quoted runs join their neighbours
        {u"prog a\\b\\\\c", {u"prog", u"a\\b\\\\c"}},   // backslashes before no quote stay
        {u"prog a\\\"b", {u"prog", u"a\"b"}},           // 1 backslash: a literal quote
        {u"prog a\\\\\"b c\"", {u"prog", u"a\\b c"}},   // 2: one backslash, the quote opens
        {u"prog a\\\\\\\"b", {u"prog", u"a\\\"b"}},     // 3: one backslash and a literal quote
        {u"prog \"a\\\\\" b", {u"prog", u"a\\", u"b"}}, // 2 before the closing quote
        {u"prog \"open to the end", {u"prog", u"open to the end"}},
    };
    // The line in UTF-8 labels a failing case.
    for (const Case& c : cases)
        EXPECT_EQ(Os::ProcessDetail::SplitCommandLine(c.line), c.arguments) << Utf8(c.line);
}

TEST(Quote, WrapsAndEscapes)
{
    struct Case {
        const char16_t* text;
        std::u16string quoted;
    };
    const Case cases[] = {
        {u"plain", u"\"plain\""},
        {u"", u"\"\""},
        {nullptr, u"\"\""},
        {u"two words", u"\"two words\""},
        {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
        {u"a\\b", u"\"a\\b\""},                 // a backslash before no quote stays single
        {u"dir\\", u"\"dir\\\\\""},             // before the closing quote it is doubled
        {u"a\\\"b", u"\"a\\\\\\\"b\""},         // before a quote: doubled, then the escape
        {u"caf\u00e9", u"\"caf\u00e9\""},
    };
    // A null text cannot go through Utf8, so the label reads (null).
    for (const Case& c : cases)
        EXPECT_EQ(Process::Quote(c.text), c.quoted) << Utf8(c.text ? c.text : u"(null)");
}

// Texts that must come back exactly as one argument each.
const std::vector<std::u16string>& RoundTripTexts()
{
    // Covers the empty text, quotes, trailing backslashes, blanks and tabs, a text that starts
    // with a dash and text outside ASCII including a surrogate pair.
    static const std::vector<std::u16string> texts = {
        u"plain",
        u"",
        u"say \"hi\" twice \"\"",
        u"trailing backslash\\",
        u"\\\\",
        u"backslashes before a quote \\\" and \\\\\" end",
        u" blanks \t and tabs ",
        u"-option=value",
        u"caf\u00e9 \u65e5\u672c \U0001F600",
    };
    return texts;
}

TEST(Quote, SplittingGivesTheTextBack)
{
    std::u16string line = u"prog";
    std::vector<std::u16string> expected = {u"prog"};
    // Each text is first checked alone and then all are joined into one line, so a quote or
    // backslash of one argument cannot spill into the next.
    for (const std::u16string& text : RoundTripTexts()) {
        EXPECT_EQ(Os::ProcessDetail::SplitCommandLine(u"prog " + Process::Quote(text.c_str())),
                  (std::vector<std::u16string>{u"prog", text}))
            << Utf8(text);
        // One blank separates the quoted arguments.
        line += u" " + Process::Quote(text.c_str());
        expected.push_back(text);
    }
    EXPECT_EQ(Os::ProcessDetail::SplitCommandLine(line), expected);
}

// ---- Starting a child -----------------------------------------------------------------

TEST(ProcessStart, QuotedArgumentsReachTheChildExactly)
{
    // "go" is written before the start, so the child ends as soon as it has written its files.
    ChildDirectory child;
    child.Go(0);
    std::u16string arguments;
    for (const std::u16string& text : RoundTripTexts())
        arguments += Process::Quote(text.c_str()) + u" ";
    auto process = child.Start(SelfPath(), arguments);
    ASSERT_TRUE(process->IsStarted());
    int code = -1;
    // Waits until the child has ended; the argv file is written by then.
    ASSERT_TRUE(process->GetExitCode(code, kInfinite));
    EXPECT_EQ(code, 0);

    // The first argument the child sees is the path it was started by.
    std::vector<std::string> expected = {Utf8(SelfPath())};
    for (const std::u16string& text : RoundTripTexts())
        expected.push_back(Utf8(text));
    // The child's argv is what the platform start made of the quoted line, so equality shows that
    // Quote, the split and the real start agree.
    EXPECT_EQ(child.Arguments(), expected);
}

TEST(ProcessStart, EmptyArgumentsGiveOnlyTheProgram)
{
    // An empty and a null argument string both leave the child only its program path.
    for (const char16_t* arguments : {u"", static_cast<const char16_t*>(nullptr)}) {
        ChildDirectory child;
        child.Go(0);
        ::setenv(kChildVariable, child.Path().c_str(), 1);
        Process process(SelfPath().c_str(), arguments, nullptr, false, false, Process::Normal);
        ::unsetenv(kChildVariable);
        int code = -1;
        ASSERT_TRUE(process.GetExitCode(code, kInfinite));
        EXPECT_EQ(child.Arguments(), std::vector<std::string>{Utf8(SelfPath())});
    }
}

TEST(ProcessStart, ABareNameIsFoundBesideTheProgram)
{
    // The build directory is not on the search path.
    ChildDirectory child;
    child.Go(0);
    // The first argument keeps the bare name as given, not the path where the program was found.
    auto process = child.Start(u"os_process_test", u"");
    ASSERT_TRUE(process->IsStarted());
    int code = -1;
    ASSERT_TRUE(process->GetExitCode(code, kInfinite));
    EXPECT_EQ(child.Arguments(), std::vector<std::string>{"os_process_test"});
}

TEST(ProcessStart, ABareNameIsAlsoLookedForOnThePath)
{
    // A program from the search path; it reads none of the test's variables, so no child directory
    // is needed.
    Process process(u"true", u"", nullptr, false, true, Process::Normal);
    ASSERT_TRUE(process.IsStarted());
    int code = -1;
    ASSERT_TRUE(process.GetExitCode(code, kInfinite));
    EXPECT_EQ(code, 0);
}

TEST(ProcessStart, RunsTheChildInTheGivenDirectory)
{
    ChildDirectory child;
    child.Go(0);
    // Canonical, because a working directory read back through the kernel has its symbolic links
    // resolved; a temporary directory behind a link would otherwise not compare equal.
    const fs::path place = fs::canonical(fs::temp_directory_path());
    // Null and empty both leave the child in the parent's working directory.
    for (const char16_t* directory : {static_cast<const char16_t*>(nullptr), u""}) {
        auto process = child.Start(SelfPath(), u"", directory);
        int code = -1;
        ASSERT_TRUE(process->GetExitCode(code, kInfinite));
        EXPECT_EQ(child.WorkingDirectory(), fs::current_path().string());
    }
    const std::u16string wide = Wide(place.string());
    // The same directory serves every run: each child's files replace the earlier child's by
    // rename.
    auto process = child.Start(SelfPath(), u"", wide.c_str());
    int code = -1;
    ASSERT_TRUE(process->GetExitCode(code, kInfinite));
    EXPECT_EQ(child.WorkingDirectory(), place.string());
}

TEST(ProcessStart, OnAStartedObjectStartsNothing)
{
    ChildDirectory child;
    auto process = child.Start(SelfPath(), u"");
    ASSERT_TRUE(process->IsStarted());
    // Waits until the child runs, so the snapshot below already holds its id.
    const uint32_t id = static_cast<uint32_t>(child.WaitForId());
    std::set<uint32_t> started = OurChildren();
    EXPECT_EQ(started.count(id), 1u);

    // Start on a started object reports success, yet the loop below finds no child that was not in
    // the snapshot.
    EXPECT_TRUE(child.Restart(*process));
    EXPECT_TRUE(process->IsStarted());
    for (uint32_t other : OurChildren())
        EXPECT_TRUE(started.count(other) == 1) << "a new child " << other;

    // Released only now, so the child could not end and lose its place in the table before the
    // check.
    child.Go(0);
    int code = -1;
    EXPECT_TRUE(process->GetExitCode(code, kInfinite));
}

// Once the exit code has been read the object holds nothing, so Start starts a new child; "go"
// still holds 3, so that one ends at once with 3 too.
TEST(ProcessStart, StartsAgainOnceTheChildIsLetGo)
{
    ChildDirectory child;
    child.Go(3);
    auto process = child.Start(SelfPath(), u"");
    int code = -1;
    ASSERT_TRUE(process->GetExitCode(code, kInfinite));
    EXPECT_EQ(code, 3);
    // Reading the code let the child go.
    EXPECT_FALSE(process->IsStarted());

    EXPECT_TRUE(child.Restart(*process));
    EXPECT_TRUE(process->IsStarted());
    ASSERT_TRUE(process->GetExitCode(code, kInfinite));
    EXPECT_EQ(code, 3);
}

// Each failed start logs one message, with errno 2 (ENOENT on Linux) for a missing program, an
// empty name and a missing working directory alike.
TEST(ProcessStart, AFailureIsLoggedAtLevel16AndNothingIsHeld)
{
    struct Case {
        const char16_t* executable;
        const char16_t* directory;
        std::string text;
    };
    const std::string missingDirectory = "/nonexistent-" + std::to_string(::getpid());
    const std::u16string wideDirectory = Wide(missingDirectory);
    const Case cases[] = {
        // Units above 127 reach the narrow text as the byte 255.
        {u"no-such-program-\u00e9", nullptr, "Failed to start process 'no-such-program-\xff', error code 2"},
        {u"/no/such/program", nullptr, "Failed to start process '/no/such/program', error code 2"},
        {u"", nullptr, "Failed to start process '', error code 2"},
        {u"true", wideDirectory.c_str(), "Failed to start process 'true', error code 2"},
    };
    // Started before the loop; each Take drains exactly one case's records.
    LogCapture capture;
    for (const Case& c : cases) {
        Process process(c.executable, u"", c.directory, false, false, Process::Normal);
        EXPECT_FALSE(process.IsStarted());
        int code = -1;
        // A failed start holds nothing: time-out 0 gives false and leaves the code as it was.
        EXPECT_FALSE(process.GetExitCode(code, 0));
        EXPECT_EQ(code, -1);
        const std::vector<Record> records = capture.Take();
        // Exactly one record per failed start.
        ASSERT_EQ(records.size(), 1u) << c.text;
        EXPECT_EQ(records[0].level, Os::Log::kProcessStartFailure);
        EXPECT_EQ(records[0].context, "Os.Process");
        EXPECT_EQ(records[0].text, c.text);
    }
}

// ---- Exit codes -------------------------------------------------------------------------

TEST(ProcessExitCode, TimeOutZeroOnARunningChildKeepsIt)
{
    ChildDirectory child;
    auto process = child.Start(SelfPath(), u"");
    ASSERT_TRUE(process->IsStarted());
    // The id appears only once the child runs, so the zero and one millisecond waits below surely
    // meet a live child.
    child.WaitForId();

    int code = -12345;
    EXPECT_FALSE(process->GetExitCode(code, 0));
    EXPECT_FALSE(process->GetExitCode(code, 1));
    EXPECT_EQ(code, -12345);
    EXPECT_TRUE(process->IsStarted());

    child.Go(7);
    EXPECT_TRUE(process->GetExitCode(code, kInfinite));
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(process->IsStarted());
    // Nothing is held any more.
    code = -12345;
    // After the child is reaped, even an unlimited wait gives false at once and leaves the code
    // alone.
    EXPECT_FALSE(process->GetExitCode(code, kInfinite));
    EXPECT_EQ(code, -12345);
}

TEST(ProcessExitCode, TheDestructorWaitsForAnAttachedChild)
{
    ChildDirectory child;
    auto process = child.Start(SelfPath(), u"");
    const pid_t id = child.WaitForId();
    // Released before the reset, else the destructor would wait until the child gave up after
    // kPatience.
    child.Go(0);
    process.reset();
    // The child writes "done" before it exits, and reset returned only after the exit.
    EXPECT_TRUE(child.Done());
    // Reaped, not left a zombie.
    EXPECT_EQ(::kill(id, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ProcessExitCode, ADetachedChildRunsOnAndIsReaped)
{
    for (bool detached : {false, true}) {
        ChildDirectory child;
        auto process = child.Start(SelfPath(), u"", nullptr, detached);
        const pid_t id = child.WaitForId();
        // A detached child heads a session of its own, so its session id is its own id; an
        // attached one shares ours.
        if (detached)
            EXPECT_EQ(::getsid(id), id) << "a session of its own";
        else
            EXPECT_EQ(::getsid(id), ::getsid(0));
        process->Detach();
        EXPECT_FALSE(process->IsStarted());
        process.reset(); // waits for nothing: the child still runs
        // The child still runs after the object is gone.
        EXPECT_EQ(::kill(id, 0), 0);
        EXPECT_FALSE(child.Done());
        child.Go(0);
        // A zombie would keep kill answering 0, so the child must be reaped without the test
        // waiting on it.
        EXPECT_TRUE(WaitUntilGone(id));
    }
}

TEST(ProcessExitCode, ASignalGives128PlusItsNumber)
{
    ChildDirectory child;
    auto process = child.Start(SelfPath(), u"");
    const pid_t id = child.WaitForId();
    // SIGKILL cannot be caught, so the child ends by the signal and not by an exit code.
    ASSERT_EQ(::kill(id, SIGKILL), 0);
    int code = -1;
    EXPECT_TRUE(process->GetExitCode(code, kInfinite));
    // With SIGKILL as 9 this reads 137.
    EXPECT_EQ(code, 128 + SIGKILL);
}

TEST(ProcessExitCode, CodesOfTheWholeByteComeThrough)
{
    // 255 is the largest status an exit can carry.
    for (int wanted : {1, 42, 255}) {
        ChildDirectory child;
        child.Go(wanted);
        auto process = child.Start(SelfPath(), u"");
        int code = -1;
        EXPECT_TRUE(process->GetExitCode(code, kInfinite));
        EXPECT_EQ(code, wanted);
    }
}

TEST(ProcessExitCode, StillActiveReadsAsRunning)
{
    struct Case {
        uint32_t exitCode;
        bool ended;
        int code;
    };
    // Only 259 reads as still running; its neighbours 258 and 260 come through as codes, and for
    // 259 code stays -1.
    const Case cases[] = {{0, true, 0}, {3, true, 3}, {137, true, 137}, {258, true, 258}, {259, false, -1},
                          {260, true, 260}};
    for (const Case& c : cases) {
        int code = -1;
        EXPECT_EQ(Os::ProcessDetail::TakeExitCode(c.exitCode, code), c.ended) << c.exitCode;
        EXPECT_EQ(code, c.code) << c.exitCode;
    }
}

TEST(ProcessExitCode, StaticFormOnAChildOfOurs)
{
    ChildDirectory child;
    auto process = child.Start(SelfPath(), u"");
    const unsigned id = static_cast<unsigned>(child.WaitForId());
    int code = -1;
    // On a running child the static form with time-out 0 gives false and leaves the code.
    EXPECT_FALSE(Process::GetExitCode(id, code, 0));
    EXPECT_EQ(code, -1);
    child.Go(5);
    EXPECT_TRUE(Process::GetExitCode(id, code, kInfinite));
    EXPECT_EQ(code, 5);
    // The static form only looks: the object's own wait reads the code too.
    code = -1;
    // The member form still gets the real code after the static form has seen the end.
    EXPECT_TRUE(process->GetExitCode(code, kInfinite));
    EXPECT_EQ(code, 5);
}

TEST(ProcessExitCode, BothFormsReadTheRealCodeInEitherOrder)
{
    struct Case {
        const char* order;
        bool staticFirst;
    };
    // In either order all three reads give 7; two static reads in a row show that the first does
    // not use up the code kept for the id.
    for (const Case& c : {Case{"static form first", true}, Case{"member form first", false}}) {
        SCOPED_TRACE(c.order);
        ChildDirectory child;
        auto process = child.Start(SelfPath(), u"");
        const unsigned id = static_cast<unsigned>(child.WaitForId());
        child.Go(7);
        int staticCode = -1;
        int againCode = -1;
        int memberCode = -1;
        if (c.staticFirst) {
            EXPECT_TRUE(Process::GetExitCode(id, staticCode, kInfinite));
            EXPECT_TRUE(Process::GetExitCode(id, againCode, kInfinite));
            EXPECT_TRUE(process->GetExitCode(memberCode, kInfinite));
        } else {
            EXPECT_TRUE(process->GetExitCode(memberCode, kInfinite));
            EXPECT_TRUE(Process::GetExitCode(id, staticCode, kInfinite));
            EXPECT_TRUE(Process::GetExitCode(id, againCode, kInfinite));
        }
        EXPECT_EQ(staticCode, 7);
        EXPECT_EQ(againCode, 7);
        EXPECT_EQ(memberCode, 7);
        EXPECT_FALSE(process->IsStarted());
        // The member form reaped it.
        EXPECT_TRUE(WaitUntilGone(static_cast<pid_t>(id)));
    }
}

TEST(ProcessExitCode, StaticFormLeavesAChildOfTheHostToItsOwnWait)
{
    // A child that the host program started itself, not through Os::Process.
    const pid_t id = ::fork();
    ASSERT_GE(id, 0);
    if (id == 0)
        ::_exit(9);
    int code = -1;
    // The static form reads 9 without reaping, since the host's own waitpid below still gets the
    // status.
    EXPECT_TRUE(Process::GetExitCode(static_cast<unsigned>(id), code, kInfinite));
    EXPECT_EQ(code, 9);
    int status = 0;
    // waitpid returns the id only if nobody reaped the child before.
    ASSERT_EQ(::waitpid(id, &status, 0), id);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
    // Reaped by its starter, not by us: nothing of it is recorded.
    code = -1;
    EXPECT_TRUE(Process::GetExitCode(static_cast<unsigned>(id), code, kInfinite));
    // Reaped by the host, the id is as for any id without a process: true with code 0.
    EXPECT_EQ(code, 0);
}

TEST(ProcessExitCode, StaticFormForIdsWithoutAProcess)
{
    int code = -1;
    // Id 0 alone gives false and leaves the code; the ids below give true with 0.
    EXPECT_FALSE(Process::GetExitCode(0, code, kInfinite));
    EXPECT_EQ(code, -1);
    // Ids from pid_max on are never given; the last does not fit an id.
    ASSERT_GT(PidMax(), 0u);
    for (unsigned id : {PidMax(), PidMax() + 1000, 0x80000000u, 0xFFFFFFFFu}) {
        code = -1;
        EXPECT_TRUE(Process::GetExitCode(id, code, kInfinite)) << id;
        EXPECT_EQ(code, 0) << id;
    }
}

TEST(ProcessExitCode, StaticFormOnARunningProcessNotOurs)
{
    LogCapture capture;
    int code = -1;
    // Our parent runs and is not our child: false, code untouched, and nothing is logged.
    EXPECT_FALSE(Process::GetExitCode(static_cast<unsigned>(::getppid()), code, 0));
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(capture.Take().empty());
}

TEST(ProcessExitCode, StaticFormOnAThreadIdIsNoProcess)
{
    std::atomic<pid_t> threadId{0};
    std::atomic<bool> stop{false};
    std::thread thread([&] {
        // The kernel's id of this thread, which differs from the process id.
        threadId = static_cast<pid_t>(::syscall(SYS_gettid));
        while (!stop)
            std::this_thread::sleep_for(1ms);
    });
    // Waits until the thread has published its id.
    while (threadId == 0)
        std::this_thread::sleep_for(1ms);
    int code = -1;
    // A thread's id reads as no process: true with 0, an all-zero info and no stored sample.
    EXPECT_TRUE(Process::GetExitCode(static_cast<unsigned>(threadId.load()), code, 0));
    EXPECT_EQ(code, 0);
    const Os::ProcessInfo info = Process::GetProcessInfo(static_cast<unsigned>(threadId.load()));
    EXPECT_EQ(info.threadCount, 0u);
    EXPECT_FALSE(Os::ProcessDetail::HasCpuSampleForTesting(static_cast<uint32_t>(threadId.load())));
    stop = true;
    thread.join();
}

// What the start-time reading tells of each id: the system's answer, or
// for one id a start the test sets.
struct StartTimes {
    // A forced start for the watched id is answered under the lock; any other id goes to the
    // system's reading, which runs without the lock held.
    static bool Read(uint32_t processId, uint64_t& startTime)
    {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            if (processId == s_id && s_forced) {
                startTime = s_start;
                return true;
            }
        }
        if (!s_system(processId, startTime))
            return false;
        std::lock_guard<std::mutex> lock(s_mutex);
        // Records the system's start for the watched id, or for every id while none is watched.
        if (processId == s_id || s_id == 0)
            s_seen[processId] = startTime;
        return true;
    }

    // Back to the system's answers for every id.
    static void Clear()
    {
        // Drops the watched id, the forced start and all seen starts.
        std::lock_guard<std::mutex> lock(s_mutex);
        s_id = 0;
        s_forced = false;
        s_seen.clear();
    }

    // Guards s_id, s_forced, s_start and s_seen.
    static std::mutex s_mutex;
    // The reading in use before Read was installed; every answer that is not forced comes from it.
    static Os::ProcessDetail::StartTimeSource s_system;
    static uint32_t s_id;       // 0: every id
    // When true, the watched id reads as s_start.
    static bool s_forced;
    static uint64_t s_start;
    // The latest start the system gave for each recorded id.
    static std::map<uint32_t, uint64_t> s_seen;
};
std::mutex StartTimes::s_mutex;
Os::ProcessDetail::StartTimeSource StartTimes::s_system = nullptr;
uint32_t StartTimes::s_id = 0;
bool StartTimes::s_forced = false;
uint64_t StartTimes::s_start = 0;
std::map<uint32_t, uint64_t> StartTimes::s_seen;

// A reaped child's id taken by a process or thread that we did not start,
// which a process handle may not open (a thread's id opens none): the code
// kept for the child is not that one's, and is gone for good.
TEST(ProcessExitCode, StaticFormForgetsACodeOnceItsIdHasAnotherStart)
{
    // Cleared first, so with no id watched every start read from now on is recorded, the child's
    // included.
    StartTimes::Clear();
    // Installs Read and keeps the earlier reading for Read to pass on to.
    StartTimes::s_system = Os::ProcessDetail::SetStartTimeSourceForTesting(&StartTimes::Read);
    // Puts the system's reading back when the test leaves, even by a failed ASSERT.
    struct Restore {
        ~Restore() { Os::ProcessDetail::SetStartTimeSourceForTesting(nullptr); }
    } restore;

    ChildDirectory child;
    child.Go(7);
    auto process = child.Start(SelfPath(), u"");
    const uint32_t id = static_cast<uint32_t>(child.WaitForId());
    int code = -1;
    ASSERT_TRUE(process->GetExitCode(code, kInfinite));
    ASSERT_EQ(code, 7);
    ASSERT_TRUE(WaitUntilGone(static_cast<pid_t>(id)));
    uint64_t childStart = 0;
    {
        std::lock_guard<std::mutex> lock(StartTimes::s_mutex);
        // Os::Process must have read the child's start through the installed reading; that value
        // is the start under which the code was kept.
        ASSERT_EQ(StartTimes::s_seen.count(id), 1u) << "the child's start was never read";
        childStart = StartTimes::s_seen[id];
        // From here on only the child's id is recorded and can be forced.
        StartTimes::s_id = id;
    }
    auto forceStart = [&](uint64_t start) {
        std::lock_guard<std::mutex> lock(StartTimes::s_mutex);
        StartTimes::s_forced = true;
        StartTimes::s_start = start;
    };

    // Free, or named by the child's own start: the child's code.
    code = -1;
    // The id is now free, so the system has no start for it, and the kept code 7 is still given.
    EXPECT_TRUE(Process::GetExitCode(id, code, kInfinite));
    EXPECT_EQ(code, 7);
    forceStart(childStart);
    code = -1;
    EXPECT_TRUE(Process::GetExitCode(id, code, kInfinite));
    EXPECT_EQ(code, 7);

    // Another start: as for a process that no longer exists, then and after.
    forceStart(childStart + 1);
    code = -1;
    EXPECT_TRUE(Process::GetExitCode(id, code, kInfinite));
    EXPECT_EQ(code, 0);
    {
        std::lock_guard<std::mutex> lock(StartTimes::s_mutex);
        // Back to the system's answer, yet the code stays gone.
        StartTimes::s_forced = false;
    }
    code = -1;
    EXPECT_TRUE(Process::GetExitCode(id, code, kInfinite));
    EXPECT_EQ(code, 0);
}

// ---- The process table ------------------------------------------------------------------

TEST(ProcessIds, HoldOurIdAndNoMoreThan1024)
{
    // At most 1024 ids, our own among them and none of them 0.
    const std::vector<uint32_t> ids = Process::GetProcessIds();
    EXPECT_LE(ids.size(), 1024u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<uint32_t>(::getpid())), ids.end());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
}

TEST(ProcessInfo, OfOurselves)
{
    std::atomic<bool> stop{false};
    // A second thread runs while the info is taken, so the count is at least 2.
    std::thread second([&] {
        while (!stop)
            std::this_thread::sleep_for(1ms);
    });
    const Os::ProcessInfo info = Process::GetProcessInfo(static_cast<unsigned>(::getpid()));
    stop = true;
    second.join();
    EXPECT_EQ(info.parentId, static_cast<uint32_t>(::getppid()));
    EXPECT_GE(info.threadCount, 2u);
    EXPECT_GT(info.memorySize, 0u);
    EXPECT_GT(info.residentSetSize, 0u);
    // The first query of ourselves may give 0 per cent; the shares only must not be negative.
    EXPECT_GE(info.userCpu, 0);
    EXPECT_GE(info.kernelCpu, 0);
}

TEST(ProcessInfo, TheFirstQueryOfAChildIsZeroPerCent)
{
    ChildDirectory child;
    auto process = child.Start(SelfPath(), u"");
    const uint32_t id = static_cast<uint32_t>(child.WaitForId());
    // No sample exists before the first query; that query stores one and reports 0 per cent.
    EXPECT_FALSE(Os::ProcessDetail::HasCpuSampleForTesting(id));
    const Os::ProcessInfo info = Process::GetProcessInfo(id);
    EXPECT_TRUE(Os::ProcessDetail::HasCpuSampleForTesting(id));
    EXPECT_EQ(info.parentId, static_cast<uint32_t>(::getpid()));
    // The child runs on its one thread only.
    EXPECT_EQ(info.threadCount, 1u);
    EXPECT_GT(info.memorySize, 0u);
    EXPECT_GT(info.residentSetSize, 0u);
    EXPECT_EQ(info.userCpu, 0);
    EXPECT_EQ(info.kernelCpu, 0);
    // Released so the destructor's wait ends at once.
    child.Go(0);
}

TEST(ProcessInfo, OfAnIdWithoutAProcessIsAllZeroAndKeepsNoSample)
{
    // Ids without a process give all zero and leave no sample behind.
    for (unsigned id : {0u, PidMax(), 0xFFFFFFFFu}) {
        const Os::ProcessInfo info = Process::GetProcessInfo(id);
        EXPECT_EQ(info.parentId, 0u) << id;
        EXPECT_EQ(info.threadCount, 0u) << id;
        EXPECT_EQ(info.memorySize, 0u) << id;
        EXPECT_EQ(info.residentSetSize, 0u) << id;
        EXPECT_EQ(info.userCpu, 0) << id;
        EXPECT_EQ(info.kernelCpu, 0) << id;
        EXPECT_FALSE(Os::ProcessDetail::HasCpuSampleForTesting(id)) << id;
    }
}

TEST(CpuShares, AreThePerCentOfTheMachinesTimeSinceTheEarlierSample)
{
    struct Case {
        const char* name;
        Os::CpuSample earlier;
        Os::CpuSample now;
        int32_t user;
        int32_t kernel;
    };
    const uint64_t high = uint64_t(1) << 32; // low half zero
    // Shares are per cent of the machine's user plus kernel time between samples, rounded half up:
    // in "shares" the machine took 300 + 700 = 1000, the process 250 user (25) and 104 kernel
    // (10.4, so 10); in the half case 5 of 1000 is 0.5, so 1.
    const Case cases[] = {
        {"no earlier sample", {0, 0, 0, 0}, {300, 700, 250, 100}, 0, 0},
        {"shares", {1000, 2000, 10, 20}, {1300, 2700, 260, 124}, 25, 10},
        {"a half rounds up", {1000, 2000, 10, 20}, {1300, 2700, 15, 20}, 1, 0},
        {"the kernel time's low half is zero", {0, high, 0, 0}, {300, high + 700, 250, 100}, 25, 10},
        {"the kernel time's high half is zero", {0, 1, 0, 0}, {300, 701, 250, 100}, 25, 10},
        {"no time has passed", {1000, 2000, 10, 20}, {1000, 2000, 10, 20}, 0, 0},
        {"all of it", {1000, 2000, 0, 0}, {1500, 2500, 500, 500}, 50, 50},
    };
    for (const Case& c : cases) {
        int32_t user = -1;
        int32_t kernel = -1;
        // An all-zero earlier sample counts as none; one whose kernel time has only the high half
        // set still counts, as the cases show.
        Os::ProcessDetail::ComputeCpuShares(c.earlier, c.now, user, kernel);
        EXPECT_EQ(user, c.user) << c.name;
        EXPECT_EQ(kernel, c.kernel) << c.name;
    }
}

TEST(CpuShares, EachQueryGivesTheSharesSinceThePreviousOne)
{
    const uint32_t id = 0xFFFFFFF0u; // never a real process
    int32_t user = -1;
    int32_t kernel = -1;
    // Nothing stored yet for the id: 0 and 0.
    Os::ProcessDetail::UpdateCpuSample(id, {1000, 2000, 0, 0}, user, kernel);
    EXPECT_EQ(user, 0);
    EXPECT_EQ(kernel, 0);
    // The machine took 100 + 100 = 200; 20 user is 10 and 10 kernel is 5.
    Os::ProcessDetail::UpdateCpuSample(id, {1100, 2100, 20, 10}, user, kernel);
    EXPECT_EQ(user, 10);
    EXPECT_EQ(kernel, 5);
    // No process time since the last sample: 0 and 0.
    Os::ProcessDetail::UpdateCpuSample(id, {1200, 2200, 20, 10}, user, kernel);
    EXPECT_EQ(user, 0);
    EXPECT_EQ(kernel, 0);
}

// For the race detector: the table is shared by every thread's queries.
TEST(CpuShares, QueriesFromManyThreadsShareTheTable)
{
    const unsigned self = static_cast<unsigned>(::getpid());
    std::vector<std::thread> threads;
    // Four threads mix real queries of our own id, which store samples, with direct updates of two
    // fake ids that two threads each share.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([self, t] {
            for (int i = 0; i < 50; ++i) {
                Process::GetProcessInfo(self);
                int32_t user = 0;
                int32_t kernel = 0;
                // Process time stays 0, so every share is 0 in whatever order the threads meet;
                // only the sharing of the table is tried.
                const uint64_t step = static_cast<uint64_t>(i + 1) * 100;
                Os::ProcessDetail::UpdateCpuSample(0xFFFFFF00u + static_cast<uint32_t>(t % 2), {step, step, 0, 0},
                                                   user, kernel);
                EXPECT_EQ(user, 0);
                EXPECT_EQ(kernel, 0);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The real queries left a sample for our own id.
    EXPECT_TRUE(Os::ProcessDetail::HasCpuSampleForTesting(self));
}

TEST(ProcessDiagnosticsLink, TheSourcesComeWithTheProcessCode)
{
    // Nothing here names them: the process code brings them along.
    EXPECT_GE(Os::Diagnostics::Manager::Get().GetCount(), 2u);
}

// ---- Names --------------------------------------------------------------------------------

std::u16string ReadUnits(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two bytes per unit; an odd last byte is dropped and an empty file gives an empty string.
    std::u16string units(bytes.size() / 2, u'\0');
    bytes.copy(reinterpret_cast<char*>(&units[0]), units.size() * 2);
    return units;
}

// A second name of this program: a hard link where the file system
// allows one, else a copy.
void LinkSelf(const fs::path& program)
{
    // A hard link fails across file systems or where links are not allowed; then a copy is made,
    // which throws if it fails.
    std::error_code error;
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), program, error);
    if (error)
        fs::copy_file(fs::read_symlink("/proc/self/exe"), program);
}

TEST(ProcessName, OfTheTestProgramIsItsExecutablesBaseName)
{
    // The build names the test program after its source.
    EXPECT_EQ(Os::Process::GetCurrentProcessName(), u"os_process_test");
}

TEST(ProcessName, IsTheWholeFileNameNotTheShortCommandName)
{
    // A second name for this program, longer than the kernel's 15-byte
    // command name and with a character outside ASCII.
    const fs::path dir = fs::temp_directory_path() / ("os_process_test." + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    // Longer than the kernel's 15-byte command name, with one character outside ASCII given as
    // UTF-8 bytes; the expected name below holds it as one UTF-16 unit.
    const fs::path program = dir / "a program name longer than fifteen bytes \xc3\xa9.bin";
    const fs::path nameFile = dir / "name";
    LinkSelf(program);

    // The shell sets the variable for that command alone; the single quotes keep the paths with
    // blanks as one word each.
    const std::string command =
        std::string(kNameFileVariable) + "='" + nameFile.string() + "' '" + program.string() + "'";
    // 0 when the program wrote its name and exited normally.
    const int status = std::system(command.c_str());
    const std::u16string name = ReadUnits(nameFile);
    // Removed before the checks, so a failure leaves no files behind.
    fs::remove_all(dir);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(name, u"a program name longer than fifteen bytes \u00e9.bin");
}

TEST(ProcessName, OfAProgramWhoseFileIsGoneIsStillItsFilesName)
{
    enum class Change { None, Delete, Rebuild };
    struct Case {
        const char* file;
        Change change;
        const char16_t* name;
    };
    const Case cases[] = {
        {"stand-in", Change::Delete, u"stand-in"},
        {"stand-in", Change::Rebuild, u"stand-in"},
        // The kernel's mark, written by a file name of its own.
        {"stand-in (deleted)", Change::None, u"stand-in (deleted)"},
        {"stand-in (deleted)", Change::Delete, u"stand-in (deleted)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.change == Change::None ? "" : " changed"));
        ChildDirectory child;
        // Inside the child's directory, so the destructor removes it.
        const fs::path program = child.Path() / c.file;
        LinkSelf(program);
        // Quoted, so a path with blanks and parentheses stays one argument.
        auto process = child.Start(Process::Quote(Wide(program.string()).c_str()), u"");
        const pid_t id = child.WaitForId();
        // Removed while the child runs; the kernel then marks the executable link as deleted.
        if (c.change != Change::None)
            fs::remove(program);
        // A different file now sits at the same path.
        if (c.change == Change::Rebuild)
            WriteFileAtOnce(program, "rebuilt");
        // Each case gives the name of the file the child started from; a file that really ends in
        // the kernel's mark keeps that ending.
        EXPECT_EQ(Process::GetProcessName(static_cast<unsigned>(id)), c.name);
        child.Go(0);
        int code = -1;
        EXPECT_TRUE(process->GetExitCode(code, kInfinite));
        EXPECT_EQ(code, 0);
    }
}

TEST(ProcessName, OfAnIdWithoutAProcessIsEmpty)
{
    unsigned pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_GT(pidMax, 0u);
    // Id 0, pid_max and the largest value all give an empty name.
    for (unsigned id : {0u, pidMax, 0xFFFFFFFFu})
        EXPECT_EQ(Os::Process::GetProcessName(id), u"") << "id " << id;
}

} // namespace
