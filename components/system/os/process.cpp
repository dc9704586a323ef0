/*
 * Holds the parts of Process that do not depend on the platform: quoting and splitting command
 * lines by the same backslash rules, reading an exit code, and turning two CPU samples into
 * per-cent shares. Samples live in one process-wide table keyed by process id and guarded by its
 * lock. Each update computes shares against the stored sample and then replaces it, so the first
 * query of an id yields zeros.
 */
#include "os/process.h"

#include "os/lock.h"
#include "os/log.h"
#include "os/process_diagnostics.h"
#include "os/process_internal.h"

#include <map>

namespace Os {

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// The CPU samples of every id ever queried, and their leaf lock.
struct SampleTable {
    CriticalSection lock;
    std::map<uint32_t, CpuSample> samples;
};

SampleTable& Samples()
{
    static SampleTable table;
    return table;
}

// The diagnostics sources are static objects of process_diagnostics.cpp that
// register at load. Nothing calls into that file, so a static library would
// leave it out of the programs; this reference links it wherever the process
// code goes (every log record asks for the process's name).
[[gnu::used]] ProcessDiagnostics& (*const g_linkProcessDiagnostics)() = &GetProcessDiagnostics;

} // namespace

// A backslash run is counted rather than copied until the next character decides its fate. Before
// a double quote the run becomes 2n+1 backslashes, before anything else it stays n. Example: a\"b
// gives "a\\\"b". A null text gives "".
std::u16string Process::Quote(const char16_t* text)
{
    std::u16string quoted(1, u'"');
    size_t backslashes = 0;
    for (const char16_t* p = text; p != nullptr && *p != u'\0'; ++p) {
        if (*p == u'\\') {
            ++backslashes;
            continue;
        }
        if (*p == u'"') {
            quoted.append(2 * backslashes + 1, u'\\');
        } else {
            quoted.append(backslashes, u'\\');
        }
        backslashes = 0;
        quoted.push_back(*p);
    }
    // Before the closing quote they would escape it otherwise.
    quoted.append(2 * backslashes, u'\\');
    quoted.push_back(u'"');
    return quoted;
}

Log::Context& Process::GetLogContext()
{
    static Log::Context context("Process", Os::GetLogContext(), Log::kEveryLevel);
    return context;
}

namespace ProcessDetail {

// Blanks outside quotes end an argument; a quote toggles quoting and is dropped. A backslash run
// followed by a quote yields half the run, then a literal quote if the run was odd or a toggle if
// it was even. Example: \\\"x gives \"x. A pair of empty quotes still makes an empty argument,
// because inArgument is set.
std::vector<std::u16string> SplitCommandLine(const std::u16string& line)
{
    std::vector<std::u16string> arguments;
    std::u16string current;
    bool inArgument = false;
    bool quoted = false;
    size_t i = 0;
    while (i < line.size()) {
        const char16_t c = line[i];
        if (IsBlank(c) && !quoted) {
            if (inArgument)
                arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == u'\\') {
            size_t run = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++run;
                ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                current.append(run / 2, u'\\');
                if (run % 2 == 1)
                    current.push_back(u'"');
                else
                    quoted = !quoted;
                ++i;
            } else {
                current.append(run, u'\\');
            }
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        else
            current.push_back(c);
        ++i;
    }
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

bool TakeExitCode(uint32_t exitCode, int& code)
{
    // An exit code equal to stillActive counts as not yet ended: false, and code is left
    // untouched.
    const uint32_t stillActive = 259;
    if (exitCode == stillActive)
        return false;
    code = static_cast<int>(exitCode);
    return true;
}

void ComputeCpuShares(const CpuSample& earlier, const CpuSample& now, int32_t& userCpu, int32_t& kernelCpu)
{
    userCpu = 0;
    kernelCpu = 0;
    // A sample with zero systemKernel, as the table gives for a first query, yields zero shares.
    if (earlier.systemKernel == 0)
        return;
    auto difference = [](uint64_t later, uint64_t before) {
        // Subtracting as unsigned and then reading as signed turns a counter that went backwards
        // into a negative difference rather than a huge one.
        return static_cast<double>(static_cast<int64_t>(later - before));
    };
    const double total = difference(now.systemKernel, earlier.systemKernel) +
                         difference(now.systemUser, earlier.systemUser);
    if (total <= 0.0)
        return;
    // Per cent of the whole machine's time in the interval, rounded to nearest: 30 process ticks
    // over 400 machine ticks gives 7.5 + 0.5, which becomes 8.
    userCpu = static_cast<int32_t>(difference(now.processUser, earlier.processUser) * 100.0 / total + 0.5);
    kernelCpu = static_cast<int32_t>(difference(now.processKernel, earlier.processKernel) * 100.0 / total + 0.5);
}

void UpdateCpuSample(uint32_t processId, const CpuSample& now, int32_t& userCpu, int32_t& kernelCpu)
{
    SampleTable& table = Samples();
    Key key(table.lock);
    CpuSample& stored = table.samples[processId];
    ComputeCpuShares(stored, now, userCpu, kernelCpu);
    stored = now;
}

bool HasCpuSampleForTesting(uint32_t processId)
{
    SampleTable& table = Samples();
    Key key(table.lock);
    return table.samples.count(processId) != 0;
}

} // namespace ProcessDetail

} // namespace Os
