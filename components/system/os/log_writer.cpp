#include "os/log_writer.h"

#include "kivlib/text.h"
#include "os/time_ms.h"
#include "os/debug_output.h"


namespace Os {
namespace Log {

namespace {

// The busy mark: any value but null.
void* const kBusy = reinterpret_cast<void*>(~uintptr_t(0));

} // namespace

Writer::Writer(const char* name)
    : m_name(name ? name : "")
{
}

Writer::~Writer() = default;

Writer::Guard::Guard(const kiv::counted_ref<Writer>& writer)
    : m_writer(writer)
{
    if (m_writer)
        m_writer->m_busy.Set(kBusy);
}

Writer::Guard::~Guard()
{
    if (m_writer)
        m_writer->m_busy.Set(nullptr);
}

} // namespace Log

SysLogWriter::SysLogWriter()
    : Writer("SysLog")
{
}

bool SysLogWriter::Write(uint32_t, const Log::Context&, const uint16_t&, uint32_t, const char* processName,
                         uint32_t, const char* threadName, const char* file, const char*, uint32_t line,
                         const char* text, uint32_t)
{
    // The time of writing, not of the call site.
    const TimeOfDay time{TimeMs()};
    kiv::text<char> out(2048);
    // A null part appends nothing; the separators around it stay.
    out << "[" << time << " " << processName << " " << threadName << " " << file << ":"
        << static_cast<unsigned>(line) << "] " << text;
    if (out.size() == 0 || out.c_str()[out.size() - 1] != '\n')
        out << "\n";
    OutputDebugStringA(out.c_str());
    return true;
}

} // namespace Os
