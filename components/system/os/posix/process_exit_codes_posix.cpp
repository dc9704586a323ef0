// The exit codes of the children that the member GetExitCode has reaped.

#include "os/posix/process_posix.h"

#include <algorithm>

namespace Os {
namespace ProcessPosix {

ReapedCodes& ReapedCodes::Shared()
{
    static ReapedCodes codes;
    return codes;
}

void ReapedCodes::Add(uint32_t processId, uint32_t exitCode)
{
    Forget(processId);
    if (m_codes.size() >= kRoom)
        m_codes.pop_front();
    m_codes.emplace_back(processId, exitCode);
}

void ReapedCodes::Forget(uint32_t processId)
{
    m_codes.erase(std::remove_if(m_codes.begin(), m_codes.end(),
                                 [processId](const Entry& e) { return e.first == processId; }),
                  m_codes.end());
}

bool ReapedCodes::Find(uint32_t processId, uint32_t& exitCode) const
{
    const auto found =
        std::find_if(m_codes.begin(), m_codes.end(), [processId](const Entry& e) { return e.first == processId; });
    if (found == m_codes.end())
        return false;
    exitCode = found->second;
    return true;
}

} // namespace ProcessPosix
} // namespace Os
