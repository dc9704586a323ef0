// Waiting for a child to end and reading its exit code through its pidfd.

#include "os/posix/process_posix_internal.h"

#include "os/log.h"
#include "os/process_internal.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace Os {
namespace ProcessDetail {
namespace {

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

} // namespace

bool TakeCodeOfTheGone(bool recorded, uint32_t exitCode, int& code)
{
    return ProcessDetail::TakeExitCode(recorded ? exitCode : 0, code);
}

bool WaitAndRead(int processHandle, unsigned processId, uint64_t startTime, int& code, unsigned timeoutMs,
                 Reading reading)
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
            reaped.Add(processId, startTime, ExitCodeOf(info));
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
    OS_LOG(Process::GetLogContext(), Log::kError,
           "GetExitCodeProcess() failed on PID " << processId << ", error code " << static_cast<unsigned>(error));
    return false;
}

} // namespace ProcessDetail
} // namespace Os
