/*
 * Creates the root log context once, on first call, and returns it.
 */
#include "artnet/artnet_log.h"

#include "os/log_context.h"

namespace ArtNet {

Os::Log::Context& GetLogContext()
{
    static Os::Log::Context context("ArtNet", Os::Log::kEveryLevelButDetail);
    return context;
}

} // namespace ArtNet
