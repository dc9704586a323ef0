/*
 * Tests the Processes diagnostics source from its pure helpers up to a live child. Name matching
 * and byte formatting are checked against tables, and AddProcess against the test's own process
 * and id 0. Collect runs against a copied sleep under a watched name that holds '!', and
 * registration of both sources is checked at load and for locals. Helpers check only the shape of
 * values, since memory and CPU figures vary from run to run.
 */
#include "os/process_diagnostics.h"

#include "kivlib/string.h"
#include "os/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Os::Diagnostics::Node;
using Os::ProcessDiagnostics;

// The value that makes the member GetExitCode wait without limit.
const unsigned kInfinite = 4294967295u;

bool IsDecimal(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "<digits and a point> <unit>", as FormatBytes writes.
bool IsByteText(const std::string& text)
{
    // Units stop at EB because a 64-bit count has at most 20 digits, which FormatBytes maps to
    // unit 6.
    static const std::vector<std::string> units = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
    const size_t blank = text.find(' ');
    if (blank == std::string::npos || blank == 0)
        return false;
    const std::string number = text.substr(0, blank);
    return number.find_first_not_of("0123456789.") == std::string::npos &&
           std::find(units.begin(), units.end(), text.substr(blank + 1)) != units.end();
}

bool IsPercent(const std::string& text)
{
    return !text.empty() && text.back() == '%' && IsDecimal(text.substr(0, text.size() - 1));
}

// "(Mem: <bytes>, Cpu: <n>%)"
bool IsNodeValue(const std::string& value)
{
    const std::string head = "(Mem: ";
    const size_t cpu = value.find(", Cpu: ");
    if (value.compare(0, head.size(), head) != 0 || cpu == std::string::npos || value.back() != ')')
        return false;
    // The per-cent part lies between ", Cpu: " (7 characters) and the closing ')', hence cpu + 7
    // and size - cpu - 8.
    return IsByteText(value.substr(head.size(), cpu - head.size())) &&
           IsPercent(value.substr(cpu + 7, value.size() - cpu - 8));
}

TEST(ProcessDiagnostics, WatchesNamesThatBeginWithAProgramOfTheTable)
{
    struct Case {
        const char* name;
        bool watched;
    };
    // Case matters (Server, xorg). A name that only contains a watched one is not watched
    // (myserver), nor is a shorter prefix of one (serve), and an empty name is refused before the
    // table is read.
    const Case cases[] = {
        {"server.exe", true},   {"launcher2.exe", true}, {"launcher", true},   {"desktop", true},
        {"critical.bin", true}, {"nx3tool", true},       {"Xorg", true},       {"Server.exe", false},
        {"myserver.exe", false}, {"xorg", false},        {"serve", false},     {"", false},
        {"!server", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessDiagnostics::IsWatched(c.name), c.watched) << '"' << c.name << '"';
}

TEST(ProcessDiagnostics, FormatsByteCountsWithThreeDigits)
{
    struct Case {
        uint64_t count;
        const char* text;
    };
    // The rows trace the digit boundaries: 9 keeps two decimals, 10 one and 100 none. 1000 moves
    // to KB but is divided by 1024, hence 0.98. UINT64_MAX has 20 digits, which gives unit 6 and
    // one decimal.
    const Case cases[] = {
        {0, "0.00 B"},
        {9, "9.00 B"},
        {10, "10.0 B"},
        {42, "42.0 B"},
        {100, "100 B"},
        {999, "999 B"},
        {1000, "0.98 KB"},
        {1023, "1.00 KB"},
        {1152, "1.12 KB"}, // 1.125 exactly: printf's rounding to even
        {123456, "121 KB"},
        {999999, "977 KB"},
        {1048576, "1.00 MB"},
        {UINT64_C(1) << 40, "1.00 TB"},
        {UINT64_MAX, "16.0 EB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessDiagnostics::FormatBytes(c.count), c.text) << c.count;
}

TEST(ProcessDiagnostics, AddProcessFillsTheNodeAndItsSevenChildren)
{
    Node root("root");
    Node& node = root.Find("me");
    // The test's own process exists for certain, so every field is readable; only the shape of
    // each value is checked.
    ProcessDiagnostics::AddProcess(node, static_cast<unsigned>(::getpid()));

    EXPECT_TRUE(IsNodeValue(node.GetValue())) << node.GetValue();
    EXPECT_EQ(node.GetKind(), 1);

    const std::vector<std::string> names = {"CPU in Kernel Space", "CPU in User Space",      "Memory Resident Set Size",
                                            "Memory Size",         "Parent Process ID",      "Process ID",
                                            "Thread Count"};
    std::vector<std::string> found;
    for (const auto& child : node.GetChildren()) {
        found.push_back(child->GetName());
        EXPECT_EQ(child->GetKind(), 1) << child->GetName();
        EXPECT_TRUE(child->GetChildren().empty()) << child->GetName();
    }
    EXPECT_EQ(found, names); // ordered by name
    EXPECT_EQ(node.Find("Process ID").GetValue(), std::to_string(::getpid()));
    EXPECT_EQ(node.Find("Parent Process ID").GetValue(), std::to_string(::getppid()));
    EXPECT_TRUE(IsDecimal(node.Find("Thread Count").GetValue()));
    // A live process has at least one thread and some private memory, so a zero here would mean
    // the read failed.
    EXPECT_NE(node.Find("Thread Count").GetValue(), "0");
    EXPECT_TRUE(IsByteText(node.Find("Memory Size").GetValue()));
    EXPECT_NE(node.Find("Memory Size").GetValue(), "0.00 B");
    EXPECT_TRUE(IsByteText(node.Find("Memory Resident Set Size").GetValue()));
    EXPECT_TRUE(IsPercent(node.Find("CPU in User Space").GetValue()));
    EXPECT_TRUE(IsPercent(node.Find("CPU in Kernel Space").GetValue()));
    EXPECT_EQ(node.GetChildren().size(), 7u);
}

TEST(ProcessDiagnostics, AddProcessOfAnIdWithoutAProcessReportsZeros)
{
    Node node("gone");
    // Id 0 is read as no process, so GetProcessInfo returns all zeros and FormatBytes(0) writes
    // 0.00 B. The Process ID child still shows the id that was asked for.
    ProcessDiagnostics::AddProcess(node, 0);
    EXPECT_EQ(node.GetValue(), "(Mem: 0.00 B, Cpu: 0%)");
    EXPECT_EQ(node.Find("Process ID").GetValue(), "0");
    EXPECT_EQ(node.Find("Parent Process ID").GetValue(), "0");
    EXPECT_EQ(node.Find("Thread Count").GetValue(), "0");
    EXPECT_EQ(node.Find("Memory Size").GetValue(), "0.00 B");
    EXPECT_EQ(node.Find("CPU in User Space").GetValue(), "0%");
}

// A watched program whose name holds "!": a copy of sleep(1) named so.
class WatchedChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory name includes the process id and a random number, so parallel or earlier
        // runs do not collide.
        m_dir = fs::temp_directory_path() /
                ("os_process_diagnostics_test." + std::to_string(::getpid()) + "." +
                 std::to_string(std::random_device{}()));
        fs::create_directories(m_dir);
        const fs::path sleep = fs::exists("/bin/sleep") ? "/bin/sleep" : "/usr/bin/sleep";
        ASSERT_TRUE(fs::exists(sleep));
        // The copy's name begins with a watched program and holds '!', so Collect puts it in a
        // "nested" node under "server".
        const fs::path program = m_dir / "server!nested";
        fs::copy_file(sleep, program);
        const std::u16string path = kiv::wstring(program.c_str());
        // sleep 600 outlives the test; TearDown kills it.
        m_process = std::make_unique<Os::Process>(path.c_str(), u"600", nullptr, false, true, Os::Process::Normal);
        ASSERT_TRUE(m_process->IsStarted());
    }

    void TearDown() override
    {
        // m_id is set only once the test has read the child's id from the tree. Without the kill,
        // the wait below lasts until sleep ends by itself.
        if (m_id != 0)
            ::kill(static_cast<pid_t>(m_id), SIGKILL);
        int code = 0;
        if (m_process && m_process->IsStarted()) {
            // Reading the exit code lets go of the child, so the destructor has none left to wait
            // for.
            EXPECT_TRUE(m_process->GetExitCode(code, kInfinite));
        }
        m_process.reset();
        std::error_code error;
        fs::remove_all(m_dir, error);
    }

    fs::path m_dir;
    std::unique_ptr<Os::Process> m_process;
    unsigned m_id = 0;
};

TEST_F(WatchedChild, CollectMakesNestedNodesAndStartsAtZeroPerCent)
{
    Node root("Processes");
    ASSERT_TRUE(Os::GetProcessDiagnostics().Collect(root));

    const auto& top = root.GetChildren();
    auto server = top.find(std::string("server"));
    ASSERT_NE(server, top.end());
    const auto& below = (*server)->GetChildren();
    auto nested = below.find(std::string("nested"));
    ASSERT_NE(nested, below.end());
    Node& node = **nested;
    // The child's id is taken from the tree so that TearDown can kill it.
    m_id = static_cast<unsigned>(std::stoul(node.Find("Process ID").GetValue()));

    EXPECT_EQ(node.Find("Parent Process ID").GetValue(), std::to_string(::getpid()));
    EXPECT_EQ(node.Find("Thread Count").GetValue(), "1");
    // The first query of the id.
    EXPECT_TRUE(IsNodeValue(node.GetValue())) << node.GetValue();
    // Without a stored sample, ComputeCpuShares returns zeros, so both children and their sum show
    // 0%.
    EXPECT_NE(node.GetValue().find(", Cpu: 0%)"), std::string::npos) << node.GetValue();
    EXPECT_EQ(node.Find("CPU in User Space").GetValue(), "0%");
    EXPECT_EQ(node.Find("CPU in Kernel Space").GetValue(), "0%");
    EXPECT_EQ(node.GetChildren().size(), 7u);

    // A second collect updates the same node.
    ASSERT_TRUE(Os::GetProcessDiagnostics().Collect(root));
    // Find reaches the same node on the second Collect, so the reference taken earlier sees the
    // updated values and the child count stays at seven.
    EXPECT_EQ(node.Find("Process ID").GetValue(), std::to_string(m_id));
    EXPECT_EQ(node.GetChildren().size(), 7u);
}

TEST(ProcessDiagnostics, BothSourcesAreRegisteredAtLoad)
{
    Os::Diagnostics::Manager& manager = Os::Diagnostics::Manager::Get();
    EXPECT_TRUE(Os::GetProcessDiagnostics().GetFunc().IsRegistered());
    EXPECT_TRUE(Os::GetSensorDiagnostics().GetFunc().IsRegistered());
    EXPECT_EQ(manager.GetName(&Os::GetProcessDiagnostics().GetFunc()), "Processes");
    EXPECT_EQ(manager.GetName(&Os::GetSensorDiagnostics().GetFunc()), "Hardware!Sensors");
}

TEST(ProcessDiagnostics, ASourceUnregistersWhenDestroyed)
{
    Os::Diagnostics::Manager& manager = Os::Diagnostics::Manager::Get();
    const std::size_t before = manager.GetCount();
    {
        // Locals of both types register alongside the load-time globals, raising the count by two;
        // destroying them at the end of the block brings the count back.
        ProcessDiagnostics processes;
        Os::SensorDiagnostics sensors;
        EXPECT_EQ(manager.GetCount(), before + 2);
        EXPECT_EQ(manager.GetName(&processes.GetFunc()), "Processes");
        EXPECT_EQ(manager.GetName(&sensors.GetFunc()), "Hardware!Sensors");
    }
    EXPECT_EQ(manager.GetCount(), before);
}

TEST(SensorDiagnostics, WritesNothingAndReturnsFalse)
{
    Node root("Hardware");
    // Collect writes nothing to the node, so root keeps its name, its empty value and no children.
    EXPECT_FALSE(Os::GetSensorDiagnostics().Collect(root));
    EXPECT_TRUE(root.GetChildren().empty());
    EXPECT_EQ(root.GetValue(), "");
    EXPECT_EQ(root.GetName(), "Hardware");
}

} // namespace
