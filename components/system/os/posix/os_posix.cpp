// The Linux side of the Os layer's start, error texts and warning box.

#include "os/os.h"

#include "kivlib/string.h"
#include "os/platform.h"

#include <unistd.h>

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

void WriteToStandardError(const std::string& utf8)
{
    const char* data = utf8.data();
    size_t left = utf8.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0)
            return;
        data += n;
        left -= static_cast<size_t>(n);
    }
}

void AppendUtf8(std::string& out, const char16_t* text)
{
    for (const char16_t* p = text; p && *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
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
    std::string box;
    AppendUtf8(box, caption);
    box += ": ";
    AppendUtf8(box, text);
    box += '\n';
    WriteToStandardError(box);
}

} // namespace Os
