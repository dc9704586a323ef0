#pragma once
// The Art-Net adapter: the one network adapter the system sends and receives
// Art-Net on. Only its name is kept, for the whole process; every Get reads a
// fresh snapshot of the adapter of that name from the system. A diagnostics
// source built at load reports it as "Quendal!Adapter".

#include "os/log_context_fwd.h"
#include "os/network_adapter.h"

#include <string>

namespace Os {
namespace Diagnostics {
class Func;
class Node;
} // namespace Diagnostics
} // namespace Os

namespace ArtNet {
namespace Adapter {

// Stores a copy of the name (empty: no usable adapter). Called while no other
// thread reads it: at each start of the library, before the transceiver.
void Set(const std::u16string& name);

// A snapshot of the adapter of the stored name, read now. An empty (traced at
// the detail level) or unknown name gives an adapter whose name is empty.
Os::NetworkAdapter Get();

// The start check: true unless the platform requires an Art-Net adapter and
// the stored name gives none, which is logged as an error.
bool Initialize();

// The report: under node, one child named after the adapter with its facts
// and counters under eighteen keys. False, with nothing written, when there
// is no adapter.
bool Report(Os::Diagnostics::Node& node);

// The report's source, registered at load as "Quendal!Adapter".
const Os::Diagnostics::Func& GetReportSource();

// "Adapter" under "ArtNet"; the detail level is off.
Os::Log::Context& GetLogContext();

} // namespace Adapter
} // namespace ArtNet
