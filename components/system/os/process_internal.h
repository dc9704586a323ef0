#pragma once
// The seam between Os::Process and its platform code, and the hooks of the
// tests. Only process.cpp, the posix/process_*_posix.cpp files and tests
// include it.

#include <cstdint>
#include <string>
#include <vector>

namespace Os {

// One process's times and the machine's at one query, in 100 ns units. The
// machine's kernel time includes its idle time, so kernel + user is all the
// time of all processors.
struct CpuSample {
    uint64_t systemUser;
    uint64_t systemKernel;
    uint64_t processUser;
    uint64_t processKernel;
};

// The portable half of Os::Process, and hooks for the tests.
namespace ProcessDetail {

// A command line split into arguments: blanks and tabs outside double quotes
// separate them; 2n backslashes before a double quote give n backslashes and
// the quote opens or closes a quoted run, 2n + 1 give n backslashes and a
// literal quote; other backslashes are literal.
std::vector<std::u16string> SplitCommandLine(const std::u16string& line);

// Exit code 259 is the system's "still active" reading: false, code untouched.
bool TakeExitCode(uint32_t exitCode, int& code);

// The shares of process user and kernel time in the machine's time between
// two samples; 0 when there is no earlier sample or no time has passed.
void ComputeCpuShares(const CpuSample& earlier, const CpuSample& now, int32_t& userCpu, int32_t& kernelCpu);

// Stores now as the id's sample and gives the shares since the stored one.
void UpdateCpuSample(uint32_t processId, const CpuSample& now, int32_t& userCpu, int32_t& kernelCpu);

// True when a sample of the id is stored.
bool HasCpuSampleForTesting(uint32_t processId);

// The start time of the process, or of the thread, that an id names now, in
// the system's clock ticks since boot; false when the id names none. An id
// that names another start than before has gone to another process.
bool ReadStartTime(uint32_t processId, uint64_t& startTime);

// Replaces the system's reading behind ReadStartTime, so that a test can
// show an id taken by another process; null puts the system's back. Gives
// the reading in use before, the system's when none was set.
using StartTimeSource = bool (*)(uint32_t processId, uint64_t& startTime);
StartTimeSource SetStartTimeSourceForTesting(StartTimeSource source);

} // namespace ProcessDetail

} // namespace Os
