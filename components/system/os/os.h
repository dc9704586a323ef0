#pragma once
// Start and end of the Os layer, and the layer's way of turning a system
// error code into a logged, thrown Os::os_exception.

#include <string>

namespace Os {

// The start-up failures Initialize throws with (error, text). Linux has no
// counterpart of the version and timer checks, so none of them occurs there.
namespace StartupError {
constexpr int kSystemVersion = -1;
constexpr const char16_t* kSystemVersionText = u"Must use windows 98, windows NT 4 sp 3, or later";
constexpr int kTimerCapabilities = -2;
constexpr const char16_t* kTimerCapabilitiesText = u"Hires timer problem";
constexpr int kTimerPeriod = -3;
constexpr const char16_t* kTimerPeriodText = u"Insufficient timer resolution";
} // namespace StartupError

// Names the calling thread "Main" and prepares the watchdog. May be called
// again after Shutdown.
void Initialize();
// Undoes Initialize; the name "Main" stays registered.
void Shutdown();

// quiet: throws Os::os_exception(error, "") at once and logs nothing.
// Otherwise logs "OS error <error>: <text>" as kError on "Os" and, unless
// noThrow, throws Os::os_exception(error, text).
void ThrowError(int error, bool noThrow, bool quiet);

// The system's text for an error code; "Error <code>" when it has none.
std::u16string GetErrorText(int error);

// A plain warning for the user, for when no dialogue program is available.
void ShowWarningBox(const char16_t* caption, const char16_t* text);

} // namespace Os
