#pragma once
// Log writers: named sinks to which the log manager hands every record that
// passes the flood control, shared through an intrusive count. "SysLog", the
// one writer of the system, turns each record into one debugger-output line.

#include "kivlib/counted.h"
#include "os/log_context_fwd.h"
#include "os/tls_key.h"

#include <cstdint>
#include <string>

namespace Os {
namespace Log {

class Writer : public kiv::counter {
public:
    explicit Writer(const char* name);
    ~Writer() override;

    // file is the source file's base name, function the caller's signature.
    virtual bool Write(uint32_t sequence, const Context& context, const uint16_t& level, uint32_t processId,
                       const char* processName, uint32_t threadId, const char* threadName, const char* file,
                       const char* function, uint32_t line, const char* text, uint32_t length) = 0;

    const std::string& GetName() const { return m_name; }
    // True while the writer is writing on the calling thread.
    bool IsBusy() const { return m_busy.Get() != nullptr; }

    // Marks the writer busy on the calling thread for one call of Write.
    class Guard {
    public:
        explicit Guard(const kiv::counted_ref<Writer>& writer);
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        virtual ~Guard();

    private:
        kiv::counted_ref<Writer> m_writer;
    };

private:
    std::string m_name;
    TlsKey m_busy;
};

} // namespace Log

// Writes "[h:mm:ss.mmm process thread file:line] text" to the debugger output.
class SysLogWriter : public Log::Writer {
public:
    SysLogWriter();

    bool Write(uint32_t sequence, const Log::Context& context, const uint16_t& level, uint32_t processId,
               const char* processName, uint32_t threadId, const char* threadName, const char* file,
               const char* function, uint32_t line, const char* text, uint32_t length) override;
};

} // namespace Os
