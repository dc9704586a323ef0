/*
 * Gives every caller the same log context, built on first call.
 */
#include "xtti/xtti_log.h"

#include "os/log_context.h"

namespace xtti {

Os::Log::Context& GetLogContext()
{
    static Os::Log::Context context("Xtti", Os::Log::kEveryLevelButDetail);
    return context;
}

} // namespace xtti
