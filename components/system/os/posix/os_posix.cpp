// The Linux side of the Os layer's start, error texts and warning box.

#include "os/os.h"
#include "os/os_internal.h"

#include "kivlib/string.h"
#include "kivlib/utf8.h"
#include "os/platform.h"
#include "os/posix/standard_error.h"

#include <cstring>
#include <string>

namespace Os {

namespace {

// The room the system's message takes; a longer text counts as none.
constexpr size_t kErrorTextRoom = 128;

// strerror_r comes in two forms; glibc's answers "Unknown error <n>" for a
// code it has no text for, which counts as no text here.
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer)
{
    return result == 0 ? buffer : nullptr;
}

[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*)
{
    return text;
}

bool IsKnownErrorText(const char* text)
{
    return text != nullptr && *text != '\0' && std::strncmp(text, "Unknown error", 13) != 0 &&
           std::strlen(text) < kErrorTextRoom;
}

} // namespace

// Linux has no counterpart of the version check, the timer period or the
// process error mode, so the start can fail at none of them.
void OsDetail::StartPlatform() {}
void OsDetail::StopPlatform() {}

std::u16string GetErrorText(int error)
{
    char buffer[kErrorTextRoom * 2];
    const char* text = ErrorTextOf(::strerror_r(error, buffer, sizeof buffer), buffer);
    if (IsKnownErrorText(text))
        return kiv::wstring(text);
    return kiv::wstring("Error " + std::to_string(error));
}

void ShowWarningBox(const char16_t* caption, const char16_t* text)
{
    // A box without a text shows the product's name.
    if (text == nullptr)
        text = Platform().GetProductName().c_str();
    std::string box = kiv::to_utf8(caption) + ": " + kiv::to_utf8(text) + '\n';
    WriteToStandardError(box.data(), box.size());
}

} // namespace Os
