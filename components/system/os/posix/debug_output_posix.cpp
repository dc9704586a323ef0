#include "os/debug_output.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace Os {
namespace {

void WriteToStandardError(const char* utf8, unsigned length)
{
    while (length > 0) {
        ssize_t n = ::write(STDERR_FILENO, utf8, length);
        if (n < 0)
            return;
        utf8 += n;
        length -= static_cast<unsigned>(n);
    }
}

std::atomic<DebugSink> g_sink{&WriteToStandardError};

// Each text becomes one line: a missing final line feed is added so that
// texts from several threads never run into each other.
void Emit(std::string& line)
{
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    g_sink.load()(line.data(), static_cast<unsigned>(line.size()));
}

void AppendUtf8(std::string& out, char32_t c)
{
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

} // namespace

void OutputDebugStringA(const char* text)
{
    std::string line(text ? text : "");
    Emit(line);
}

void OutputDebugStringW(const char16_t* text)
{
    std::string line;
    for (const char16_t* p = text; p && *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate
        }
        AppendUtf8(line, c);
    }
    Emit(line);
}

DebugSink SetDebugSink(DebugSink sink)
{
    return g_sink.exchange(sink ? sink : &WriteToStandardError);
}

} // namespace Os
