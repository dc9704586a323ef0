/*
 * Formats a debug line with the time, the program and thread names and the source position, then
 * passes it to the replaceable output hook. When the hook declines the line, it is written to the
 * debugger output instead.
 */
#include "kivlib/debug.h"

#include "kivlib/program.h"
#include "kivlib/text.h"
#include "os/debug_output.h"
#include "os/file.h"
#include "os/thread.h"
#include "os/time_ms.h"

#include <cstdint>

namespace kiv {

bool WriteDebugOutput(const char16_t* text)
{
    Os::OutputDebugStringW(text);
    return true;
}

DebugOutputFunction DebugOutput = &WriteDebugOutput;

void DebugPrint(const char16_t* text, int line, const char* file)
{
    kiv::text<char16_t> out(1024);
    out << u"[" << Os::TimeMs().value() << u" ";
    if (Program::Exists())
        out << Program::GetName() << u" " << Os::GetThreadName(Os::GetCurrentThreadId());
    if (file != nullptr) {
        // Only the last path part is kept, so both "/src/os/thing.cpp" and a backslash path show
        // as thing.cpp.
        out << u" " << Os::FileName(widen(file).c_str(), true);
        if (line != 0)
            out << u":" << static_cast<uint32_t>(line);
    }
    out << u"] ";
    if (text != nullptr)
        out << text;
    if (!DebugOutput(out.c_str()))
        Os::OutputDebugStringW(out.c_str());
}

} // namespace kiv
