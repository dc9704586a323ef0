// The Linux side of Os::Process: children through posix_spawn with an
// argument vector (never a shell), exit codes through pidfds, and the process
// table from /proc. Here the members that hold a child; each other part has a
// process_*_posix.cpp of its own, and process_posix_internal.h is what they
// share.

#include "os/process.h"
#include "os/process_internal.h"

#include "os/log.h"
#include "os/posix/process_posix_internal.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace Os {

using ProcessDetail::AdoptChild;
using ProcessDetail::kInfinite;
using ProcessDetail::OpenProcessHandle;
using ProcessDetail::ReapedCodes;
using ProcessDetail::Reading;
using ProcessDetail::Spawn;
using ProcessDetail::TakeCodeOfTheGone;
using ProcessDetail::WaitAndRead;

struct Process::Impl {
    int processHandle = -1; // pidfd of the child; -1 when none is held
    uint32_t processId = 0;
    uint32_t threadId = 0;  // the child's first thread, whose id is the process's
    uint64_t startTime = 0; // the child's, kept with its code once reaped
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
        startTime = 0;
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
        OS_LOG(GetLogContext(), Log::kProcessStartFailure,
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
    // Ours until we reap it, so the id names the child here.
    if (!ProcessDetail::ReadStartTime(m_impl->processId, m_impl->startTime))
        m_impl->startTime = 0;
    return true;
}

bool Process::IsStarted() const
{
    return m_impl->processHandle >= 0;
}

void Process::Detach()
{
    if (m_impl->processHandle >= 0)
        AdoptChild(m_impl->processHandle);
    m_impl->processHandle = -1;
    m_impl->processId = 0;
    m_impl->threadId = 0;
    m_impl->startTime = 0;
}

bool Process::GetExitCode(int& code, unsigned timeoutMs)
{
    if (!IsStarted())
        return false;
    if (!WaitAndRead(m_impl->processHandle, m_impl->processId, m_impl->startTime, code, timeoutMs, Reading::Reap))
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
        OS_LOG(GetLogContext(), Log::kError, "OpenProcess() failed on PID " << processId << ", error code " << error);
        return false;
    }
    const bool ended = WaitAndRead(handle, processId, 0, code, timeoutMs, Reading::Look);
    ::close(handle);
    return ended;
}

} // namespace Os
