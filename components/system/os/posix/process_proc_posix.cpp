// The process table from /proc: the ids, a process's name and its facts.

#include "os/posix/process_posix_internal.h"

#include "kivlib/utf8.h"
#include "os/posix/text_file_posix.h"
#include "os/process_internal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <string>
#include <vector>

namespace Os {

// The link target of /proc/<pid>/exe; empty when it cannot be read. The
// buffer grows until the whole target fits, since readlink truncates silently.
std::string ProcessDetail::ReadExecutablePath(unsigned processId)
{
    const std::string link = "/proc/" + std::to_string(processId) + "/exe";
    std::string path(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(link.c_str(), &path[0], path.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

namespace {

std::string ProcPath(unsigned processId, const char* file)
{
    return "/proc/" + std::to_string(processId) + "/" + file;
}

// The kernel ends the link of an executable whose file has been deleted, or
// replaced by a rebuild, with this mark; the file's name is what precedes it.
// A file whose name really ends so, and that still runs under that name, is
// the same file as the link's target and keeps its whole name.
std::string WithoutDeletedMark(unsigned processId, std::string path)
{
    const std::string mark = " (deleted)";
    if (path.size() < mark.size() || path.compare(path.size() - mark.size(), mark.size(), mark) != 0)
        return path;
    struct stat running {};
    struct stat named {};
    if (::stat(ProcPath(processId, "exe").c_str(), &running) == 0 && ::stat(path.c_str(), &named) == 0 &&
        running.st_dev == named.st_dev && running.st_ino == named.st_ino)
        return path;
    path.resize(path.size() - mark.size());
    return path;
}

// The blank-separated words of a line.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\n')
            ++end;
        if (end > i)
            words.push_back(line.substr(i, end - i));
        if (end < line.size() && line[end] == '\n')
            break;
        i = end;
    }
    return words;
}

uint64_t Number(const std::string& word)
{
    uint64_t value = 0;
    std::from_chars(word.data(), word.data() + word.size(), value);
    return value;
}

// The number after "<name>:" at the start of a line of /proc/<pid>/status; 0
// when there is no such line.
uint64_t StatusValue(const std::string& status, const char* name)
{
    const std::string key = std::string("\n") + name + ":";
    const size_t found = ("\n" + status).find(key);
    if (found == std::string::npos)
        return 0;
    const std::vector<std::string> words = Words(status.substr(found + key.size() - 1));
    return words.empty() ? 0 : Number(words.front());
}

// Clock ticks to 100 ns units.
uint64_t FromTicks(uint64_t ticks)
{
    static const long perSecond = ::sysconf(_SC_CLK_TCK);
    const uint64_t hz = perSecond > 0 ? static_cast<uint64_t>(perSecond) : 100;
    const uint64_t unitsPerSecond = 10000000;
    return ticks / hz * unitsPerSecond + ticks % hz * unitsPerSecond / hz;
}

// What /proc/<pid>/stat says, by the field numbers of proc(5).
struct StatFields {
    uint32_t parentId = 0;    // 4
    uint64_t userTicks = 0;   // 14
    uint64_t kernelTicks = 0; // 15
    uint32_t threadCount = 0; // 20
    uint64_t startTicks = 0;  // 22
};

bool ParseStat(const std::string& stat, StatFields& fields)
{
    // The command name (field 2) is in parentheses and may hold anything.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    const std::vector<std::string> words = Words(stat.substr(close + 1));
    // words[0] is field 3.
    if (words.size() < 20)
        return false;
    fields.parentId = static_cast<uint32_t>(Number(words[1]));
    fields.userTicks = Number(words[11]);
    fields.kernelTicks = Number(words[12]);
    fields.threadCount = static_cast<uint32_t>(Number(words[17]));
    fields.startTicks = Number(words[19]);
    return true;
}

// /proc answers for thread ids too, though it lists only processes.
bool ReadSystemStartTime(uint32_t processId, uint64_t& startTime)
{
    std::string stat;
    StatFields fields;
    if (!ReadTextFile(ProcPath(processId, "stat"), stat) || !ParseStat(stat, fields))
        return false;
    startTime = fields.startTicks;
    return true;
}

std::atomic<ProcessDetail::StartTimeSource> s_startTimeSource{nullptr};

// The machine's times over all processors: user = user + nice; kernel =
// system + irq + softirq + idle + iowait, so that the kernel time includes the
// idle time. Zero when /proc/stat cannot be read.
void ReadSystemTimes(CpuSample& sample)
{
    std::string stat;
    if (!ReadTextFile("/proc/stat", stat))
        return;
    const std::vector<std::string> words = Words(stat);
    if (words.size() < 8 || words[0] != "cpu")
        return;
    const uint64_t user = Number(words[1]), nice = Number(words[2]), system = Number(words[3]);
    const uint64_t idle = Number(words[4]), iowait = Number(words[5]), irq = Number(words[6]);
    const uint64_t softirq = Number(words[7]);
    sample.systemUser = FromTicks(user + nice);
    sample.systemKernel = FromTicks(system + irq + softirq + idle + iowait);
}

} // namespace

bool ProcessDetail::ReadStartTime(uint32_t processId, uint64_t& startTime)
{
    const StartTimeSource source = s_startTimeSource.load();
    return source != nullptr ? source(processId, startTime) : ReadSystemStartTime(processId, startTime);
}

ProcessDetail::StartTimeSource ProcessDetail::SetStartTimeSourceForTesting(StartTimeSource source)
{
    const StartTimeSource previous = s_startTimeSource.exchange(source);
    return previous != nullptr ? previous : &ReadSystemStartTime;
}

std::vector<uint32_t> Process::GetProcessIds()
{
    const size_t room = 1024;
    std::vector<uint32_t> ids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return ids;
    while (ids.size() < room) {
        const dirent* entry = ::readdir(proc);
        if (entry == nullptr)
            break;
        const char* name = entry->d_name;
        const char* end = name + std::char_traits<char>::length(name);
        uint32_t id = 0;
        const auto parsed = std::from_chars(name, end, id);
        if (parsed.ec == std::errc() && parsed.ptr == end && end != name)
            ids.push_back(id);
    }
    ::closedir(proc);
    return ids;
}

std::u16string Process::GetProcessName(unsigned processId)
{
    const std::string path = WithoutDeletedMark(processId, ProcessDetail::ReadExecutablePath(processId));
    const size_t slash = path.rfind('/');
    return kiv::from_utf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::u16string Process::GetCurrentProcessName()
{
    return GetProcessName(static_cast<unsigned>(::getpid()));
}

ProcessInfo Process::GetProcessInfo(unsigned processId)
{
    ProcessInfo info{};
    std::string stat;
    std::string status;
    StatFields fields;
    if (!ReadTextFile(ProcPath(processId, "stat"), stat) || !ReadTextFile(ProcPath(processId, "status"), status) ||
        !ParseStat(stat, fields))
        return info;
    // /proc also answers for the ids of threads that lead no process.
    if (StatusValue(status, "Tgid") != processId)
        return info;

    CpuSample now{};
    ReadSystemTimes(now);
    now.processUser = FromTicks(fields.userTicks);
    now.processKernel = FromTicks(fields.kernelTicks);
    ProcessDetail::UpdateCpuSample(processId, now, info.userCpu, info.kernelCpu);

    info.parentId = fields.parentId;
    info.threadCount = fields.threadCount;
    const uint64_t kib = 1024;
    info.memorySize = (StatusValue(status, "VmData") + StatusValue(status, "VmStk")) * kib;
    info.residentSetSize = StatusValue(status, "VmRSS") * kib;
    return info;
}

} // namespace Os
