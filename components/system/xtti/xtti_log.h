#pragma once
// The log context of the type registry and the object archives.

#include "os/log_context_fwd.h"

namespace xtti {

// "Xtti", no parent; the detail level is off.
Os::Log::Context& GetLogContext();

} // namespace xtti
