#include "artnet/artnet_log.h"

#include "os/log_context.h"

namespace ArtNet {

Os::Log::Context& GetLogContext()
{
    static Os::Log::Context context("ArtNet", 30);
    return context;
}

} // namespace ArtNet
