#pragma once
// The root of the Art-Net layer's log contexts.

#include "os/log_context_fwd.h"

namespace ArtNet {

// "ArtNet", no parent; the detail level is off.
Os::Log::Context& GetLogContext();

} // namespace ArtNet
