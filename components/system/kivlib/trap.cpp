#include "kivlib/trap.h"

#include "kivlib/catalogue.h"
#include "kivlib/debug.h"
#include "kivlib/program.h"
#include "kivlib/text.h"
#include "os/debug_output.h"
#include "os/dialogue.h"
#include "os/pseudo_block.h"
#include "os/stack_trace.h"
#include "os/thread.h"

#include <cstdio>
#include <cstdlib>

namespace kiv {

namespace {

// Set while the thread is inside the trap: a check that fails in the
// report or the error box must not start another report.
thread_local bool t_trapping = false;
// The span the trap opens and never ends.
thread_local Os::PseudoBlockWait* t_blockedSpan = nullptr;

// What a trap inside the trap can still say: the check, the file and the
// line, built without the text builder and the heap.
[[noreturn]] void ReportNestedTrapAndAbort(const char* checkText, int line, const char* fileText)
{
    char report[2048];
    std::snprintf(report, sizeof report, "Error:  %s\nFile:  %s, Line:  %d", checkText != nullptr ? checkText : "",
                  fileText != nullptr ? fileText : "", line);
    Os::OutputDebugStringA(report);
    std::abort();
}

} // namespace

text<char16_t> FormatTrapReport(const char* checkText, int line, const char* fileText)
{
    text<char16_t> report(127);
    text<char16_t> version(127);
    version << Program::GetSoftwareId();

    if (const char16_t* layout = catalogue_text(catalogue_id::trap_report))
        report << layout;
    report.arg(static_cast<uint32_t>(line)).arg(widen(fileText)).arg(widen(checkText)).arg(version);
    report.newline().newline();

    const std::string stack = Os::GetStackTrace();
    const std::u16string threadName = Os::GetThreadName(Os::GetCurrentThreadId());
    report << u"Stack trace for " << Program::GetName() << u" process, thread " << threadName << u":";
    report.newline();
    report << stack;

    if (!DebugOutput(report.c_str()))
        Os::OutputDebugStringW(report.c_str());
    return report;
}

void Trap(const char* checkText, int line, const char* fileText)
{
    if (t_trapping)
        ReportNestedTrapAndAbort(checkText, line, fileText);
    t_trapping = true;

    const text<char16_t> report = FormatTrapReport(checkText, line, fileText);
    // The report is modal from here on; the span is never ended.
    t_blockedSpan = new Os::PseudoBlockWait;
    if (Os::DialogueHooks.m_error != nullptr)
        Os::DialogueHooks.m_error(report.c_str(), catalogue_text(catalogue_id::fatal_error));
    std::abort();
}

} // namespace kiv
