#pragma once
// Two diagnostics sources of the Os layer, each built at load: "Processes"
// describes the watched processes of the machine, one node per process name;
// "Hardware!Sensors" reports nothing.

#include "os/diagnostics.h"

#include <cstdint>
#include <string>

namespace Os {

class ProcessDiagnostics {
public:
    // Registers the source as "Processes"; a refusal is fatal.
    ProcessDiagnostics();
    ProcessDiagnostics(const ProcessDiagnostics&) = delete;
    ProcessDiagnostics& operator=(const ProcessDiagnostics&) = delete;
    virtual ~ProcessDiagnostics() = default;

    // One node, found by the process's name, for each watched process; always
    // true.
    bool Collect(Diagnostics::Node& node);

    // True when the name begins (case-sensitively) with the name of one of the
    // console software's programs or the X server.
    static bool IsWatched(const std::string& name);
    // The process's memory and processor use as node's value, and its facts
    // as seven children.
    static void AddProcess(Diagnostics::Node& node, unsigned processId);
    // Three significant digits and a unit that steps every three decimal
    // digits while the value is divided by 1024: 1000 gives "0.98 KB".
    static std::string FormatBytes(uint64_t count);

    const Diagnostics::Func& GetFunc() const { return m_func; }

private:
    Diagnostics::Functor<ProcessDiagnostics> m_func;
};

class SensorDiagnostics {
public:
    // Registers the source as "Hardware!Sensors"; a refusal is fatal.
    SensorDiagnostics();
    SensorDiagnostics(const SensorDiagnostics&) = delete;
    SensorDiagnostics& operator=(const SensorDiagnostics&) = delete;
    virtual ~SensorDiagnostics() = default;

    // Writes nothing: false.
    bool Collect(Diagnostics::Node& node);

    const Diagnostics::Func& GetFunc() const { return m_func; }

private:
    Diagnostics::Functor<SensorDiagnostics> m_func;
};

// The two sources built at load.
ProcessDiagnostics& GetProcessDiagnostics();
SensorDiagnostics& GetSensorDiagnostics();

} // namespace Os
