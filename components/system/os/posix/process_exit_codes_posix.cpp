// The exit codes of the children that the member GetExitCode has reaped.

#include "os/posix/process_posix_internal.h"

#include "os/process_internal.h"

#include <algorithm>

namespace Os {
namespace ProcessDetail {

ReapedCodes& ReapedCodes::Shared()
{
    static ReapedCodes codes;
    return codes;
}

void ReapedCodes::Add(uint32_t processId, uint64_t startTime, uint32_t exitCode)
{
    Forget(processId);
    if (m_codes.size() >= kRoom)
        m_codes.pop_front();
    m_codes.push_back(Entry{processId, startTime, exitCode});
}

void ReapedCodes::Forget(uint32_t processId)
{
    m_codes.erase(std::remove_if(m_codes.begin(), m_codes.end(),
                                 [processId](const Entry& e) { return e.processId == processId; }),
                  m_codes.end());
}

bool ReapedCodes::Find(uint32_t processId, uint32_t& exitCode)
{
    const auto found =
        std::find_if(m_codes.begin(), m_codes.end(), [processId](const Entry& e) { return e.processId == processId; });
    if (found == m_codes.end())
        return false;
    // Our child is reaped: whatever has its id now is another process, or a
    // thread, which a process handle cannot be opened on.
    uint64_t startTime = 0;
    if (ProcessDetail::ReadStartTime(processId, startTime) && startTime != found->startTime) {
        m_codes.erase(found);
        return false;
    }
    exitCode = found->exitCode;
    return true;
}

} // namespace ProcessDetail
} // namespace Os
