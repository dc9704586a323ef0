/*
 * Starts and stops the Os layer and reports system errors. Initialize names the thread, starts the
 * platform, then the watchdog; Shutdown stops the platform first.
 */
#include "os/os.h"

#include "kivlib/string.h"
#include "os/log.h"
#include "os/os_exception.h"
#include "os/os_internal.h"
#include "os/thread.h"
#include "os/watchdog.h"

namespace Os {

void Initialize()
{
    ThreadNameRegistry::SetName(GetCurrentThreadId(), u"Main");
    OsDetail::StartPlatform();
    Watchdog::Initialise();
}

void Shutdown()
{
    OsDetail::StopPlatform();
    Watchdog::Uninitialise();
}

void ThrowError(int error, bool noThrow, bool quiet)
{
    if (quiet)
        throw os_exception(error, u"");
    // Non-positive codes get a fixed text instead of a system lookup.
    kiv::wstring text = error <= 0 ? kiv::wstring(u"Unknown error") : kiv::wstring(GetErrorText(error));
    OS_LOG(GetLogContext(), Log::kError, "OS error " << error << ": " << kiv::string<char>(text));
    if (!noThrow)
        throw os_exception(error, text.c_str());
}

} // namespace Os
