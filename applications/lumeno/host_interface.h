#pragma once
// The host interface: the 34 C functions the previsualisation host calls
// (declared from the table in lumeno_host_interface.h, which the host shares),
// and the process globals behind them.
//
// Every export catches whatever is thrown inside it and returns its
// nothing-result: no exception crosses the C interface.

#include "lumeno_host_interface.h"

#include <cstddef>
#include <cstdint>

#define LUMENO_EXPORT __attribute__((visibility("default")))

using LumenoHostApi::DetectEntry;
using LumenoHostApi::DetectList;
using LumenoHostApi::PortBuffer;

// The library defines each export inside extern "C" too: a definition whose
// result or parameters differ from its line in the table then conflicts with
// this declaration, as C functions cannot be overloaded.
extern "C" {
#define LUMENO_DECLARE_EXPORT(name, result, parameters) LUMENO_EXPORT result name parameters;
LUMENO_HOST_API_EXPORTS(LUMENO_DECLARE_EXPORT)
#undef LUMENO_DECLARE_EXPORT
} // extern "C"

namespace LumenoHost {

constexpr unsigned short kNoDevice = 0xFFFF;

// The device number of a Connect entry's port text: the text read as
// strtoul does in base 10 with the C locale and 32-bit saturation (blanks
// skipped, an optional sign, digits up to the first other character); 1 to
// 16 is the device, anything else - also "Dummy" - kNoDevice. At most the
// field's 33 bytes are read.
unsigned short ParseDevice(const char* portText);

// The boundary of every export: whatever the body throws is logged (as far
// as logging still works) and the export returns its nothing-result.
void ReportEscape(const char* exportName) noexcept;

template <typename Result, typename Body>
Result Guarded(const char* exportName, Result nothing, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        ReportEscape(exportName);
        return nothing;
    }
}

template <typename Body>
void Guarded(const char* exportName, Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
        ReportEscape(exportName);
    }
}

} // namespace LumenoHost
