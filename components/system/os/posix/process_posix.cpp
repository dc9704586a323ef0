// The Linux side of Os::Process: children through posix_spawn with an
// argument vector (never a shell), exit codes through pidfds, and the process
// table from /proc.

#include "os/process.h"

#include "kivlib/utf8.h"

#include "os/lock.h"
#include "os/log.h"
#include "os/thread.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace Os {
namespace {

// The link target of /proc/<pid>/exe; empty when it cannot be read. The
// buffer grows until the whole target fits, since readlink truncates silently.
std::string ReadExecutablePath(unsigned processId)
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

// Length of the UTF-8 sequence that starts with lead, 0 when lead cannot start one.
unsigned SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead < 0xE0)
        return 2;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    if (lead >= 0xF0 && lead < 0xF5)
        return 4;
    return 0;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not a well-formed sequence.
unsigned DecodeOne(const std::string& text, size_t i, char32_t& c)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const unsigned length = SequenceLength(lead);
    if (length == 0 || i + length > text.size())
        return 0;
    if (length == 1) {
        c = lead;
        return 1;
    }
    c = lead & (0x7F >> length);
    for (unsigned k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return 0;
    return length;
}

// File names are bytes; read them as UTF-8, with U+FFFD for each byte that
// does not belong to a well-formed sequence.
std::u16string WidenUtf8(const std::string& text)
{
    std::u16string wide;
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const unsigned length = DecodeOne(text, i, c);
        if (length == 0) {
            wide.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        i += length;
        if (c < 0x10000) {
            wide.push_back(static_cast<char16_t>(c));
            continue;
        }
        c -= 0x10000;
        wide.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        wide.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
    return wide;
}

// UTF-16 to the UTF-8 that file names and arguments are made of.
std::string NarrowUtf8(const std::u16string& text)
{
    return kiv::to_utf8(text);
}

// ---------------------------------------------------------------------------
// Finding the program

// The directory of the module this code is linked into: the shared library,
// or the program itself when linked statically. A bare program name is looked
// for there first, so that helper programs installed beside it are found.
std::string FindModuleDirectory()
{
    Dl_info info{};
    link_map* module = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&FindModuleDirectory), &info, reinterpret_cast<void**>(&module),
                RTLD_DL_LINKMAP) == 0 || module == nullptr)
        return {};
    // The main program's entry has no name.
    std::string path = (module->l_name != nullptr && module->l_name[0] != '\0')
                           ? std::string(module->l_name)
                           : ReadExecutablePath(static_cast<unsigned>(::getpid()));
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const std::string& ModuleDirectory()
{
    static const std::string directory = FindModuleDirectory();
    return directory;
}

// The path of name beside this module when an executable file of that name
// is there; empty otherwise.
std::string FindBesideModule(const std::string& name)
{
    if (ModuleDirectory().empty())
        return {};
    const std::string path = ModuleDirectory() + "/" + name;
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return {};
    return path;
}

// ---------------------------------------------------------------------------
// Starting

// A descriptor that refers to the process for as long as it is open, even
// once its id has gone to another one. (The C library's wrapper is not
// declared for C++ in every version.)
int OpenProcessHandle(pid_t processId, unsigned flags)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, processId, flags));
}

int NiceOf(Process::Priority priority)
{
    switch (priority) {
    case Process::BelowNormal:
        return 5;
    case Process::High:
        return -5;
    case Process::Realtime:
        return -10;
    default:
        return 0;
    }
}

// The spawn attributes and file actions, released on every path.
class SpawnSetup {
public:
    SpawnSetup()
    {
        ::posix_spawn_file_actions_init(&m_actions);
        ::posix_spawnattr_init(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup()
    {
        ::posix_spawnattr_destroy(&m_attributes);
        ::posix_spawn_file_actions_destroy(&m_actions);
    }

    // The child inherits no descriptors beyond the standard three, no blocked
    // or ignored signals, and gets a session of its own when detached.
    int Prepare(const std::string& directory, bool detached)
    {
        int error = ::posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
        if (error == 0 && !directory.empty())
            error = ::posix_spawn_file_actions_addchdir_np(&m_actions, directory.c_str());
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        if (error == 0)
            error = ::posix_spawnattr_setsigmask(&m_attributes, &none);
        if (error == 0)
            error = ::posix_spawnattr_setsigdefault(&m_attributes, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (detached)
            flags |= POSIX_SPAWN_SETSID;
        if (error == 0)
            error = ::posix_spawnattr_setflags(&m_attributes, flags);
        return error;
    }

    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
    const posix_spawnattr_t* Attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// Starts the program that words[0] names with words as its arguments; 0 with
// the child's id and descriptor, or the system's error code.
int Spawn(const std::vector<std::u16string>& words, const std::u16string& directory, bool detached,
          Process::Priority priority, pid_t& processId, int& processHandle)
{
    if (words.empty())
        return ENOENT;
    std::vector<std::string> arguments;
    for (const std::u16string& word : words)
        arguments.push_back(NarrowUtf8(word));
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    SpawnSetup setup;
    int error = setup.Prepare(NarrowUtf8(directory), detached);
    if (error != 0)
        return error;
    const std::string& program = arguments.front();
    const std::string beside = program.find('/') == std::string::npos ? FindBesideModule(program) : std::string();
    pid_t child = 0;
    if (!beside.empty())
        error = ::posix_spawn(&child, beside.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ);
    else
        error = ::posix_spawnp(&child, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ);
    if (error != 0)
        return error;

    // Lacking the right to raise the priority keeps the inherited one.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(child), NiceOf(priority));

    const int handle = OpenProcessHandle(child, 0);
    if (handle < 0) {
        // A child that cannot be held could neither be waited for nor
        // reaped later: end it now and report the start as failed.
        error = errno;
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    processId = child;
    processHandle = handle;
    return 0;
}

// ---------------------------------------------------------------------------
// Waiting

constexpr unsigned kInfinite = 4294967295u;

bool HasEnded(int processHandle)
{
    pollfd entry{processHandle, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

// Waits for the process behind the descriptor to end, up to timeoutMs.
void WaitForEnd(int processHandle, unsigned timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs != kInfinite) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
        }
        pollfd entry{processHandle, POLLIN, 0};
        const int result = ::poll(&entry, 1, wait);
        if (result != 0 && !(result < 0 && errno == EINTR))
            return;
        if (result == 0 && (wait == 0 || Clock::now() >= deadline))
            return;
    }
}

// The exit code of an ended child: its exit status, or 128 + the signal
// that killed it.
uint32_t ExitCodeOf(const siginfo_t& info)
{
    if (info.si_code == CLD_EXITED)
        return static_cast<uint32_t>(info.si_status);
    return 128u + static_cast<uint32_t>(info.si_status);
}

// The exit codes of the children that the member GetExitCode has reaped, so
// that the static form on such an id still reads the real code afterwards.
// Every look at a child's state and every change of the record happens under
// its lock, so a reap and its entry are seen together. An entry is stale
// once its id names a process again: starting a child and opening an id
// drop it. The oldest entries go first beyond kRoom.
class ReapedCodes {
public:
    static ReapedCodes& Shared()
    {
        static ReapedCodes codes;
        return codes;
    }

    ReapedCodes(const ReapedCodes&) = delete;
    ReapedCodes& operator=(const ReapedCodes&) = delete;

    CriticalSection& Lock() { return m_lock; }

    // The three below under Lock.
    void Add(uint32_t processId, uint32_t exitCode)
    {
        Forget(processId);
        if (m_codes.size() >= kRoom)
            m_codes.pop_front();
        m_codes.emplace_back(processId, exitCode);
    }

    void Forget(uint32_t processId)
    {
        m_codes.erase(std::remove_if(m_codes.begin(), m_codes.end(),
                                     [processId](const Entry& e) { return e.first == processId; }),
                      m_codes.end());
    }

    bool Find(uint32_t processId, uint32_t& exitCode) const
    {
        const auto found = std::find_if(m_codes.begin(), m_codes.end(),
                                        [processId](const Entry& e) { return e.first == processId; });
        if (found == m_codes.end())
            return false;
        exitCode = found->second;
        return true;
    }

private:
    ReapedCodes() = default;

    using Entry = std::pair<uint32_t, uint32_t>;
    static constexpr size_t kRoom = 64;
    CriticalSection m_lock;
    std::deque<Entry> m_codes;
};

// The exit code of a process that no longer exists: the recorded one of a
// child of ours, or 0.
bool TakeCodeOfTheGone(bool recorded, uint32_t exitCode, int& code)
{
    return ProcessDetail::TakeExitCode(recorded ? exitCode : 0, code);
}

// How WaitAndRead reads an ended child: the member form reaps its own child
// and records the code; the static form only looks, so that it never takes
// the code from the child's holder (an Os::Process, or the host program's own
// wait for a child it started).
enum class Reading { Reap, Look };

// Waits up to timeoutMs and reads the exit code of the process behind the
// descriptor.
bool WaitAndRead(int processHandle, unsigned processId, int& code, unsigned timeoutMs, Reading reading)
{
    WaitForEnd(processHandle, timeoutMs);
    siginfo_t info{};
    int error = 0;
    bool recorded = false;
    uint32_t recordedCode = 0;
    {
        ReapedCodes& reaped = ReapedCodes::Shared();
        Key key(reaped.Lock());
        const int options = WEXITED | WNOHANG | (reading == Reading::Look ? WNOWAIT : 0);
        int result = 0;
        do {
            result = ::waitid(P_PIDFD, static_cast<id_t>(processHandle), &info, options);
        } while (result < 0 && errno == EINTR);
        error = result < 0 ? errno : 0;
        if (error == 0 && info.si_pid != 0 && reading == Reading::Reap)
            reaped.Add(processId, ExitCodeOf(info));
        if (error == ECHILD && reading == Reading::Look)
            recorded = reaped.Find(processId, recordedCode);
    }
    if (error == 0) {
        if (info.si_pid == 0)
            return false; // still running
        return ProcessDetail::TakeExitCode(ExitCodeOf(info), code);
    }
    if (error == ECHILD) {
        // Not a child of ours, or reaped already: only a code that we reaped
        // ourselves can be read.
        if (!HasEnded(processHandle))
            return false;
        return TakeCodeOfTheGone(recorded, recordedCode, code);
    }
    OS_LOG(Process::GetLogContext(), 8,
           "GetExitCodeProcess() failed on PID " << processId << ", error code " << static_cast<unsigned>(error));
    return false;
}

// ---------------------------------------------------------------------------
// The waiter for children that nobody waits for

// Children let go while they run are handed to one thread that reaps each as
// it ends, so none stays a zombie. The thread starts with the first such
// child and is stopped and joined at exit (or unload).
class Reaper {
public:
    // Takes over the descriptor of a child that is let go.
    static void Adopt(int processHandle)
    {
        Reaper* reaper = Instance();
        if (reaper == nullptr) {
            // Exit has begun: the system reaps it with us.
            ::close(processHandle);
            return;
        }
        reaper->Add(processHandle);
    }

    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

private:
    Reaper() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { s_alive = true; }

    ~Reaper()
    {
        s_alive = false;
        {
            Key key(m_lock);
            m_stopping = true;
        }
        Wake();
        m_thread.reset();
        for (int child : m_children)
            ::close(child);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    static Reaper* Instance()
    {
        static Reaper reaper;
        return s_alive ? &reaper : nullptr;
    }

    void Add(int processHandle)
    {
        {
            Key key(m_lock);
            m_children.push_back(processHandle);
            // When the thread cannot be started now, the child waits for the
            // next one to be let go.
            if (!m_thread && m_wake >= 0) {
                try {
                    m_thread = std::make_unique<Thread>(&Reaper::Run, this, "ProcessReaper",
                                                        Thread::SystemDefault, 0, 0);
                } catch (...) {
                }
            }
        }
        Wake();
    }

    void Wake()
    {
        if (m_wake >= 0)
            ::eventfd_write(m_wake, 1);
    }

    static uint32_t Run(void* reaper)
    {
        static_cast<Reaper*>(reaper)->Loop();
        return 0;
    }

    void Loop()
    {
        for (;;) {
            std::vector<pollfd> entries;
            {
                Key key(m_lock);
                if (m_stopping)
                    return;
                entries.push_back({m_wake, POLLIN, 0});
                for (int child : m_children)
                    entries.push_back({child, POLLIN, 0});
            }
            if (::poll(entries.data(), entries.size(), -1) < 0) {
                if (errno != EINTR)
                    ::usleep(100000); // out of memory: try again soon
                continue;
            }
            if (entries[0].revents != 0) {
                eventfd_t count = 0;
                ::eventfd_read(m_wake, &count);
            }
            for (size_t i = 1; i < entries.size(); ++i) {
                if (entries[i].revents != 0 && Reap(entries[i].fd))
                    Remove(entries[i].fd);
            }
        }
    }

    // True when the child is gone (reaped here or elsewhere).
    static bool Reap(int processHandle)
    {
        siginfo_t info{};
        if (::waitid(P_PIDFD, static_cast<id_t>(processHandle), &info, WEXITED | WNOHANG) == 0)
            return info.si_pid != 0;
        return errno != EINTR;
    }

    void Remove(int processHandle)
    {
        Key key(m_lock);
        m_children.erase(std::remove(m_children.begin(), m_children.end(), processHandle), m_children.end());
        ::close(processHandle);
    }

    CriticalSection m_lock;
    std::vector<int> m_children;
    const int m_wake;
    bool m_stopping = false;
    std::unique_ptr<Thread> m_thread;

    static std::atomic<bool> s_alive;
};

std::atomic<bool> Reaper::s_alive{false};

// ---------------------------------------------------------------------------
// The process table

// The whole of a /proc file (their sizes read as 0); false when it cannot be
// opened.
bool ReadProcFile(const std::string& path, std::string& text)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(file);
    return true;
}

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
};

bool ParseStat(const std::string& stat, StatFields& fields)
{
    // The command name (field 2) is in parentheses and may hold anything.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    const std::vector<std::string> words = Words(stat.substr(close + 1));
    // words[0] is field 3.
    if (words.size() < 18)
        return false;
    fields.parentId = static_cast<uint32_t>(Number(words[1]));
    fields.userTicks = Number(words[11]);
    fields.kernelTicks = Number(words[12]);
    fields.threadCount = static_cast<uint32_t>(Number(words[17]));
    return true;
}

// The machine's times over all processors: user = user + nice; kernel =
// system + irq + softirq + idle + iowait, so that the kernel time includes the
// idle time. Zero when /proc/stat cannot be read.
void ReadSystemTimes(CpuSample& sample)
{
    std::string stat;
    if (!ReadProcFile("/proc/stat", stat))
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

// ---------------------------------------------------------------------------
// Os::Process

struct Process::Impl {
    int processHandle = -1; // pidfd of the child; -1 when none is held
    uint32_t processId = 0;
    uint32_t threadId = 0;  // the child's first thread, whose id is the process's
    std::u16string executable;
    std::u16string arguments;
    std::u16string directory;
    bool detached = false;
    bool noWindow = false;
    Priority priority = Default;

    // Forgets the child, which has ended and been reaped.
    void Release()
    {
        if (processHandle >= 0)
            ::close(processHandle);
        processHandle = -1;
        processId = 0;
        threadId = 0;
    }
};

Process::Process(const char16_t* executable, const char16_t* arguments, const char16_t* directory, bool detached,
                 bool noWindow, Priority priority)
    : m_impl(new Impl)
{
    m_impl->executable = executable != nullptr ? executable : u"";
    m_impl->arguments = arguments != nullptr ? arguments : u"";
    m_impl->directory = directory != nullptr ? directory : u"";
    m_impl->detached = detached;
    m_impl->noWindow = noWindow;
    m_impl->priority = priority;
    Start();
}

Process::~Process()
{
    int code = 0;
    GetExitCode(code, kInfinite);
    // Only when reading the code failed: the waiter takes the child.
    Detach();
    delete m_impl;
}

bool Process::Start()
{
    if (IsStarted())
        return true;
    Detach();
    const std::vector<std::u16string> words =
        ProcessDetail::SplitCommandLine(m_impl->executable + u" " + m_impl->arguments);
    pid_t child = 0;
    int handle = -1;
    const int error = Spawn(words, m_impl->directory, m_impl->detached, m_impl->priority, child, handle);
    if (error != 0) {
        OS_LOG(GetLogContext(), 16,
               "Failed to start process '" << m_impl->executable << "', error code "
                                           << static_cast<unsigned>(error));
        return false;
    }
    {
        // A code recorded for an earlier child of the same id is stale now.
        ReapedCodes& reaped = ReapedCodes::Shared();
        Key key(reaped.Lock());
        reaped.Forget(static_cast<uint32_t>(child));
    }
    m_impl->processHandle = handle;
    m_impl->processId = static_cast<uint32_t>(child);
    m_impl->threadId = static_cast<uint32_t>(child);
    return true;
}

bool Process::IsStarted() const
{
    return m_impl->processHandle >= 0;
}

void Process::Detach()
{
    if (m_impl->processHandle >= 0)
        Reaper::Adopt(m_impl->processHandle);
    m_impl->processHandle = -1;
    m_impl->processId = 0;
    m_impl->threadId = 0;
}

bool Process::GetExitCode(int& code, unsigned timeoutMs)
{
    if (!IsStarted())
        return false;
    if (!WaitAndRead(m_impl->processHandle, m_impl->processId, code, timeoutMs, Reading::Reap))
        return false;
    m_impl->Release();
    return true;
}

bool Process::GetExitCode(unsigned processId, int& code, unsigned timeoutMs)
{
    if (processId == 0)
        return false;
    int handle = -1;
    int error = 0;
    bool recorded = false;
    uint32_t recordedCode = 0;
    {
        ReapedCodes& reaped = ReapedCodes::Shared();
        Key key(reaped.Lock());
        handle = OpenProcessHandle(static_cast<pid_t>(processId), 0);
        error = handle < 0 ? errno : 0;
        if (handle >= 0)
            reaped.Forget(processId); // the id names a process again
        else
            recorded = reaped.Find(processId, recordedCode);
    }
    if (handle < 0) {
        // No such process, an id that cannot be one, or the id of a thread
        // that leads no process (EINVAL or ENOENT, by kernel version).
        if (error == ESRCH || error == EINVAL || error == ENOENT)
            return TakeCodeOfTheGone(recorded, recordedCode, code);
        OS_LOG(GetLogContext(), 8, "OpenProcess() failed on PID " << processId << ", error code " << error);
        return false;
    }
    const bool ended = WaitAndRead(handle, processId, code, timeoutMs, Reading::Look);
    ::close(handle);
    return ended;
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
    const std::string path = WithoutDeletedMark(processId, ReadExecutablePath(processId));
    const size_t slash = path.rfind('/');
    return WidenUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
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
    if (!ReadProcFile(ProcPath(processId, "stat"), stat) || !ReadProcFile(ProcPath(processId, "status"), status) ||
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
