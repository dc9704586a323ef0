/*
 * Defines the two diagnostics sources as globals that register at load, and builds the Processes
 * tree. Collect walks every process id and keeps the watched names. AddProcess fills one node per
 * name with memory, CPU share and ids as text. FormatBytes turns a byte count into three
 * significant digits with a unit that is a power of 1024.
 */
#include "os/process_diagnostics.h"

#include "kivlib/string.h"
#include "kivlib/trap.h"
#include "os/process.h"

#include <charconv>
#include <string>
#include <system_error>

namespace Os {

namespace {

// Built at load, registering the sources; destroyed at exit or unload,
// unregistering them.
ProcessDiagnostics g_processDiagnostics;
SensorDiagnostics g_sensorDiagnostics;

// The names of the watched programs; the empty entry ends the table.
const std::string* WatchedNames()
{
    // IsWatched matches by prefix, so "server" also catches "server2". The final empty string is
    // the sentinel the loop stops at.
    static const std::string names[] = {"launcher", "server", "desktop", "critical", "nx3t", "Xorg", ""};
    return names;
}

const std::string* Units()
{
    static const std::string units[] = {" B", " KB", " MB", " GB", " TB", " PB", " EB", " ZB", " YB"};
    return units;
}

} // namespace

ProcessDiagnostics& GetProcessDiagnostics()
{
    return g_processDiagnostics;
}

SensorDiagnostics& GetSensorDiagnostics()
{
    return g_sensorDiagnostics;
}

// ---- ProcessDiagnostics ----

ProcessDiagnostics::ProcessDiagnostics()
    : m_func(this, &ProcessDiagnostics::Collect)
{
    // KIV_TRAP_IF makes a refused registration fatal while the program loads.
    KIV_TRAP_IF(!Diagnostics::Manager::Get( ).Register( m_func, "Processes" ));
}

bool ProcessDiagnostics::Collect(Diagnostics::Node& node)
{
    for (uint32_t id : Process::GetProcessIds()) {
        // Node::Find receives the whole name. The tests show that a '!' in it nests the node, and
        // that a name seen again reaches the same node.
        const kiv::string<char> name(Process::GetProcessName(id));
        if (IsWatched(name))
            AddProcess(node.Find(name), id);
    }
    return true;
}

bool ProcessDiagnostics::IsWatched(const std::string& name)
{
    if (name.empty())
        return false;
    for (const std::string* entry = WatchedNames(); !entry->empty(); ++entry) {
        if (name.compare(0, entry->size(), *entry) == 0)
            return true;
    }
    return false;
}

void ProcessDiagnostics::AddProcess(Diagnostics::Node& node, unsigned processId)
{
    const ProcessInfo info = Process::GetProcessInfo(processId);
    const uint16_t kind = 1;
    node.SetValue("(Mem: " + FormatBytes(info.memorySize) + ", Cpu: " + std::to_string(info.userCpu + info.kernelCpu) +
                      "%)",
                  kind);
    node.Find("Process ID").SetValue(std::to_string(processId), kind);
    node.Find("Parent Process ID").SetValue(std::to_string(info.parentId), kind);
    node.Find("Thread Count").SetValue(std::to_string(info.threadCount), kind);
    node.Find("Memory Size").SetValue(FormatBytes(info.memorySize), kind);
    node.Find("Memory Resident Set Size").SetValue(FormatBytes(info.residentSetSize), kind);
    node.Find("CPU in User Space").SetValue(std::to_string(info.userCpu) + "%", kind);
    node.Find("CPU in Kernel Space").SetValue(std::to_string(info.kernelCpu) + "%", kind);
}

std::string ProcessDiagnostics::FormatBytes(uint64_t count)
{
    unsigned digits = 1;
    for (uint64_t rest = count / 10; rest != 0; rest /= 10)
        ++digits;
    // The unit steps with each three decimal digits, and the value is divided by 1024 that many
    // times; decimals then keep three significant digits. Example: 1000 has 4 digits, so unit 1
    // (KB), value 0.9765625, decimals 2, giving 0.98 KB. Likewise 123456 has 6 digits, unit 1,
    // value 120.5625, decimals 0, giving 121 KB.
    const unsigned unit = (digits - 1) / 3;
    double value = static_cast<double>(count);
    for (unsigned i = 0; i < unit; ++i)
        value *= 1.0 / 1024;
    const int decimals = 2 - static_cast<int>((digits - 1) % 3);
    // to_chars writes as printf does in the C locale, whatever the process's.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // When to_chars fails, only the unit text is returned.
    if (written.ec != std::errc())
        return Units()[unit];
    return std::string(text, written.ptr) + Units()[unit];
}

// ---- SensorDiagnostics ----

SensorDiagnostics::SensorDiagnostics()
    : m_func(this, &SensorDiagnostics::Collect)
{
    KIV_TRAP_IF(!Diagnostics::Manager::Get( ).Register( m_func, "Hardware!Sensors" ));
}

bool SensorDiagnostics::Collect(Diagnostics::Node&)
{
    return false;
}

} // namespace Os
