// Starting a child: posix_spawn with an argument vector (never a shell), and
// a pidfd that holds it.

#include "os/posix/process_posix_internal.h"

#include "kivlib/utf8.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace Os {
namespace ProcessDetail {
namespace {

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

} // namespace

// Through the system call: the C library's wrapper is not declared for C++ in
// every version.
int OpenProcessHandle(pid_t processId, unsigned flags)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, processId, flags));
}

int Spawn(const std::vector<std::u16string>& words, const std::u16string& directory, bool detached,
          Process::Priority priority, pid_t& processId, int& processHandle)
{
    if (words.empty())
        return ENOENT;
    std::vector<std::string> arguments;
    for (const std::u16string& word : words)
        arguments.push_back(kiv::to_utf8(word));
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    SpawnSetup setup;
    int error = setup.Prepare(kiv::to_utf8(directory), detached);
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

} // namespace ProcessDetail
} // namespace Os
