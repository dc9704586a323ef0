#include "os/process.h"

#include <unistd.h>

#include <string>

namespace Os {
namespace {

// The link target of /proc/<pid>/exe; empty when it cannot be read. The
// buffer grows until the whole target fits, since readlink truncates silently.
std::string ReadExecutablePath(unsigned processId)
{
    const std::string link = "/proc/" + std::to_string(processId) + "/exe";
    std::string path(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(link.c_str(), &path[0], path.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Length of the UTF-8 sequence that starts with lead, 0 when lead cannot start one.
unsigned SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead < 0xE0)
        return 2;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    if (lead >= 0xF0 && lead < 0xF5)
        return 4;
    return 0;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not a well-formed sequence.
unsigned DecodeOne(const std::string& text, size_t i, char32_t& c)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const unsigned length = SequenceLength(lead);
    if (length == 0 || i + length > text.size())
        return 0;
    if (length == 1) {
        c = lead;
        return 1;
    }
    c = lead & (0x7F >> length);
    for (unsigned k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return 0;
    return length;
}

// File names are bytes; read them as UTF-8, with U+FFFD for each byte that
// does not belong to a well-formed sequence.
std::u16string WidenUtf8(const std::string& text)
{
    std::u16string wide;
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const unsigned length = DecodeOne(text, i, c);
        if (length == 0) {
            wide.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        i += length;
        if (c < 0x10000) {
            wide.push_back(static_cast<char16_t>(c));
            continue;
        }
        c -= 0x10000;
        wide.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        wide.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
    return wide;
}

} // namespace

std::u16string Process::GetProcessName(unsigned processId)
{
    const std::string path = ReadExecutablePath(processId);
    const size_t slash = path.rfind('/');
    return WidenUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::u16string Process::GetCurrentProcessName()
{
    return GetProcessName(static_cast<unsigned>(::getpid()));
}

} // namespace Os
