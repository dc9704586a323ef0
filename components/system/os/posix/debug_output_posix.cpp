#include "os/debug_output.h"

#include "kivlib/utf8.h"
#include "os/posix/standard_error.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace Os {

void WriteToStandardError(const char* utf8, size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(STDERR_FILENO, utf8, length);
        if (n < 0)
            return;
        utf8 += n;
        length -= static_cast<size_t>(n);
    }
}

namespace {

// The sink that is in place until a test swaps in its own.
void StandardErrorSink(const char* utf8, unsigned length)
{
    WriteToStandardError(utf8, length);
}

std::atomic<DebugSink> g_sink{&StandardErrorSink};

// Each text becomes one line: a missing final line feed is added so that
// texts from several threads never run into each other.
void Emit(std::string& line)
{
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    g_sink.load()(line.data(), static_cast<unsigned>(line.size()));
}

} // namespace

void OutputDebugStringA(const char* text)
{
    std::string line(text ? text : "");
    Emit(line);
}

void OutputDebugStringW(const char16_t* text)
{
    std::string line = kiv::to_utf8(text);
    Emit(line);
}

DebugSink SetDebugSinkForTesting(DebugSink sink)
{
    return g_sink.exchange(sink ? sink : &StandardErrorSink);
}

} // namespace Os
