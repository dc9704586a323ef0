// Whole-file reads of the system's text files, and that no descriptor they
// open reaches a child that a host thread starts meanwhile.

#include "os/posix/text_file_posix.h"

#include "os/network_adapter.h"
#include "os/process.h"
#include "os/process_internal.h"
#include "os/registry_internal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A directory of the test's own, removed with what it holds.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        char pattern[] = "/tmp/lumeno-text-file-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            m_path = pattern;
    }
    ~TemporaryDirectory()
    {
        for (const std::string& file : m_files)
            ::unlink(file.c_str());
        if (!m_path.empty())
            ::rmdir(m_path.c_str());
    }

    const std::string& Path() const { return m_path; }

    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string file = m_path + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        m_files.push_back(file);
        return file;
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

TEST(TextFileTest, ReadsWholeFilesAndTheirFirstLines)
{
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.Path().empty());
    // Longer than one read.
    std::string longText;
    for (int i = 0; longText.size() < 10000; ++i)
        longText += "line " + std::to_string(i) + "\n";

    struct Case {
        const char* what;
        std::string path;
        bool whole;       // ReadTextFile's result
        std::string text; // what it read
        bool first;       // ReadFirstLine's result
        std::string line; // what it read
    };
    const Case cases[] = {
        {"long", directory.Write("long", longText), true, longText, true, "line 0"},
        {"two lines", directory.Write("two", "a b\nc\n"), true, "a b\nc\n", true, "a b"},
        {"no line feed", directory.Write("bare", "up"), true, "up", true, "up"},
        {"only a line feed", directory.Write("feed", "\n"), true, "\n", true, ""},
        {"empty", directory.Write("empty", ""), true, "", false, "untouched"},
        {"missing", directory.Path() + "/missing", false, "untouched", false, "untouched"},
        // Opens, but every read fails.
        {"a directory", directory.Path(), false, "", false, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "untouched";
        EXPECT_EQ(Os::ReadTextFile(c.path, text), c.whole);
        EXPECT_EQ(text, c.text);
        std::string line = "untouched";
        EXPECT_EQ(Os::ReadFirstLine(c.path, line), c.first);
        EXPECT_EQ(line, c.line);
    }
}

TEST(TextFileTest, ReadsProcFilesThatReportNoSize)
{
    std::string stat;
    ASSERT_TRUE(Os::ReadTextFile("/proc/self/stat", stat));
    EXPECT_EQ(stat.compare(0, std::to_string(::getpid()).size() + 1, std::to_string(::getpid()) + " "), 0) << stat;
}

// The targets of the descriptors that a new program inherits, as ls lists
// them: the host's fork and exec, with the child's output on a pipe.
std::string InheritedDescriptors()
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return "pipe2 failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl("/bin/ls", "ls", "-l", "/proc/self/fd/", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string listing;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        listing.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    return listing;
}

// A listing line that names a file the library reads.
bool NamesASystemRead(const std::string& line)
{
    for (const char* file : {"/sys/", "/net/route", "resolv.conf", "cpuinfo", "/stat"}) {
        if (line.find(file) != std::string::npos)
            return true;
    }
    return false;
}

// One thread reads the adapter tables, the processor name and process facts
// over and over while another starts children: no child inherits any of
// those files.
TEST(CloseOnExecTest, ChildrenStartedDuringSystemReadsInheritNone)
{
    ASSERT_EQ(::access("/bin/ls", X_OK), 0);
    std::atomic<bool> stop{false};
    std::atomic<unsigned> rounds{0};
    std::thread reader([&] {
        std::vector<Os::AdapterEntry> entries;
        std::vector<Os::InterfaceRow> rows;
        while (!stop) {
            Os::SystemAdapterSource().ReadAdapters(entries);
            Os::SystemAdapterSource().ReadInterfaceTable(rows);
            Os::RegistryDetail::Store::ResetForTesting();
            Os::Process::GetProcessInfo(static_cast<unsigned>(::getpid()));
            ++rounds;
        }
    });
    std::vector<std::string> inherited;
    unsigned children = 0;
    // Children until the reader has gone round often enough; bounded both ways.
    while (children < 2000 && (children < 200 || rounds < 50)) {
        std::istringstream listing(InheritedDescriptors());
        ++children;
        for (std::string line; std::getline(listing, line);) {
            if (NamesASystemRead(line))
                inherited.push_back(line);
        }
    }
    stop = true;
    reader.join();
    EXPECT_GE(rounds.load(), 1u);
    EXPECT_TRUE(inherited.empty()) << inherited.size() << " inherited, the first: " << (inherited.empty() ? "" : inherited.front());
}

} // namespace
