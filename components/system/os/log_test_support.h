#pragma once
// Test support: a log writer that keeps every record the log manager writes,
// added to the manager once per process on first use. Take hands out and
// forgets what was kept so far.

#include "kivlib/counted.h"
#include "os/log_context.h"
#include "os/log_manager.h"
#include "os/log_writer.h"

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Os {
namespace test_support {

struct LogRecord {
    std::string context;
    uint16_t level;
    std::string text;

    bool operator==(const LogRecord& other) const
    {
        return context == other.context && level == other.level && text == other.text;
    }
};

inline std::ostream& operator<<(std::ostream& out, const LogRecord& record)
{
    return out << "{" << record.context << ", " << record.level << ", \"" << record.text << "\"}";
}

class LogRecorder : public Log::Writer {
public:
    LogRecorder() : Writer("TestRecorder") {}

    bool Write(uint32_t, const Log::Context& context, const uint16_t& level, uint32_t, const char*, uint32_t,
               const char*, const char*, const char*, uint32_t, const char* text, uint32_t length) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_records.push_back({context.GetFullName(), level, std::string(text, length)});
        return true;
    }

    std::vector<LogRecord> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_records, {});
    }

    // The process's one recorder; the manager holds it from then on.
    static LogRecorder& Shared()
    {
        static LogRecorder* recorder = [] {
            auto* made = new LogRecorder;
            Log::Manager::Get().AddWriter(kiv::counted_ref<Log::Writer>(made));
            return made;
        }();
        return *recorder;
    }

private:
    std::mutex m_lock;
    std::vector<LogRecord> m_records;
};

} // namespace test_support
} // namespace Os
