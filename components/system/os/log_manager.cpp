#include "os/log_manager.h"

#include "kivlib/exception.h"
#include "kivlib/string.h"
#include "kivlib/text_units.h"
#include "os/patience.h"
#include "os/process.h"
#include "os/stack_trace.h"
#include "os/thread.h"
#include "os/thread_local.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

namespace Os {
namespace Log {

std::atomic<int> Manager::s_state{0};
std::atomic<int> Manager::s_writing{0};
std::atomic<bool> Manager::s_forking{false};
bool Manager::s_contextsHeldForFork = false;

namespace {

// The states of the process-wide manager.
constexpr int kNotBuilt = 0;
constexpr int kAlive = 1;
constexpr int kClosed = 2;
constexpr int kDestroyed = -1;

// The value of a digit in bases up to 16; -1 for anything else.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void ReadSetting(const char* variable, uint32_t& setting)
{
    const char* value = std::getenv(variable);
    if (value != nullptr)
        setting = ParseUnsigned(value);
}

// Records on their way on the calling thread: more than one when a
// writer's failure is reported, or a signal handler logs.
OS_THREAD_LOCAL int t_writing = 0;

} // namespace

// ---- Location -----------------------------------------------------------------

Location::Location(const char* baseName, uint32_t line)
    : line(line)
{
    if (baseName == nullptr)
        return;
    unsigned length = 0;
    while (length < kNameLength && baseName[length] != '\0')
        ++length;
    name.assign(baseName, length);
}

bool Location::operator<(const Location& other) const
{
    if (line != other.line)
        return line < other.line;
    return name < other.name;
}

// ---- Manager ------------------------------------------------------------------

Manager& Manager::Get()
{
    static Manager manager{ProcessWide{}};
    return manager;
}

// A record is counted before the state is read and the close changes the
// state before it reads the count (both in one order for every thread): a
// record the close does not wait for sees the state closed.
void Manager::Close()
{
    int state = s_state.load();
    while (state != kDestroyed && !s_state.compare_exchange_weak(state, kClosed)) {
    }
    // A record cut short by the process's end would leave half a line.
    // Nor for the others when this thread is inside a record itself: that
    // record may hold what they wait for (the output stream's lock).
    if (t_writing != 0)
        return;
    WaitWithPatience(std::chrono::seconds(1), [] { return s_writing.load() == 0; });
}

bool Manager::IsWritingOnCallingThread()
{
    return t_writing != 0;
}

// A record is counted before it reads the fork's flag, and the fork's
// prepare step sets the flag before it reads the count (both in one order
// for every thread): either the record waits, or the fork waits for it.
bool Manager::HoldForFork(int milliseconds)
{
    if (t_writing != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    s_forking.store(true);
    // Only a built manager has a context table, and one destroyed (an unload
    // under way) has none left.
    const int state = s_state.load();
    s_contextsHeldForFork = state == kAlive || state == kClosed;
    const auto left = [&] { return deadline - std::chrono::steady_clock::now(); };
    if (WaitWithPatience(left(), [] { return s_writing.load() == 0; }) &&
        (!s_contextsHeldForFork || WaitWithPatience(left(), [] { return Get().m_contextLock.TryLock(); })))
        return true;
    s_contextsHeldForFork = false;
    s_forking.store(false);
    return false;
}

void Manager::ResumeAfterFork()
{
    if (s_contextsHeldForFork)
        Get().m_contextLock.Unlock();
    s_contextsHeldForFork = false;
    s_forking.store(false);
}

void Manager::ResumeInForkedChild()
{
    if (s_contextsHeldForFork)
        Get().m_contextLock.FreeInForkedChild();
    s_contextsHeldForFork = false;
    // Those that counted themselves in while the fork waited are in the
    // parent only.
    s_writing.store(0);
    s_forking.store(false);
}

bool Manager::LogIfOpen(const Context& context, uint16_t level, const char* file, const char* function,
                        unsigned line, const uintptr_t* frames, unsigned frameCount, const char* text,
                        unsigned length)
{
    struct Counted {
        Counted()
        {
            // A record inside a record (a writer's failure, a signal handler
            // that logs) goes on: the fork waits for the outer one.
            s_writing.fetch_add(1);
            if (++t_writing > 1)
                return;
            while (s_forking.load()) {
                s_writing.fetch_sub(1);
                while (s_forking.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                s_writing.fetch_add(1);
            }
        }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
        ~Counted()
        {
            s_writing.fetch_sub(1);
            --t_writing;
        }
    } counted;
    const int state = s_state.load();
    if (state != kNotBuilt && state != kAlive)
        return false;
    return Get().Log(context, level, file, function, line, frames, frameCount, text, length);
}

Manager::Manager(ForTesting)
    : m_processWide(false)
{
    Initialise();
}

Manager::Manager(ProcessWide)
    : m_processWide(true)
{
    Initialise();
    // One built after the close stays closed.
    int state = kNotBuilt;
    s_state.compare_exchange_strong(state, kAlive, std::memory_order_acq_rel);
}

void Manager::Initialise()
{
    ReadSetting("VEK_LOG_FLOODPERIOD", m_floodPeriod);
    ReadSetting("VEK_LOG_FLOODCOUNT", m_floodCount);
    // The table then holds the only reference: "SysLog" goes with the manager.
    AddWriter(kiv::counted_ref<Writer>(new SysLogWriter));
}

Manager::~Manager()
{
    if (m_processWide)
        s_state.store(kDestroyed, std::memory_order_release);
    // Contexts that outlive the manager must not call back into it.
    Key key(m_contextLock);
    for (const auto& entry : m_contexts)
        entry.second->m_registered.store(false, std::memory_order_release);
    m_contexts.clear();
}

bool Manager::RegisterContext(Context& context)
{
    std::string fullName = context.GetFullName();
    Key key(m_contextLock);
    return m_contexts.emplace(std::move(fullName), &context).second;
}

bool Manager::UnregisterContext(const std::string& fullName)
{
    Key key(m_contextLock);
    const auto found = m_contexts.find(fullName);
    if (found == m_contexts.end())
        return false;
    found->second->m_registered.store(false, std::memory_order_release);
    m_contexts.erase(found);
    return true;
}

bool Manager::AddWriter(const kiv::counted_ref<Writer>& writer)
{
    if (!writer)
        return false;
    WriteKey key(m_writerLock);
    return m_writers.emplace(writer->GetName(), writer).second;
}

bool Manager::Log(const Context& context, uint16_t level, const char* file, const char* function, unsigned line,
                  const uintptr_t* frames, unsigned frameCount, const char* text, unsigned length)
{
    const char* baseName = BaseName(file);
    if (!UpdateState(baseName, line, frames, frameCount))
        return true;
    return WriteLog(context, level, baseName, function, line, text, length);
}

bool Manager::UpdateState(const char* baseName, unsigned line, const uintptr_t* frames, unsigned frameCount)
{
    Key key(m_floodLock);
    // Read under the lock: a stamp taken before it may be older than the one
    // another thread stores meanwhile, and the difference would wrap into a
    // gap that ends a flood.
    const TimeMs now;
    FloodState& state = m_floodTable[Location(baseName, line)];
    const uint32_t previous = state.lastTime.value();
    state.hits += 1;
    state.lastTime = now;
    const uint32_t sequence = m_nextSequence.load(std::memory_order_relaxed);
    state.lastSequence = sequence;
    StoreStack(sequence, frames, frameCount);

    const char* name = baseName != nullptr ? baseName : "";
    char notice[256];
    if (static_cast<uint32_t>(now.value() - previous) > m_floodPeriod) {
        if (state.burst > m_floodCount) {
            std::snprintf(notice, sizeof notice, "Logging unsuppressed for instance at %.128s line %u", name, line);
            WriteNotice(notice, __LINE__);
        }
        state.burst = 0;
        return true;
    }
    // Saturates, so that an endless flood never counts round to a fresh burst.
    const bool saturated = state.burst == UINT32_MAX;
    if (!saturated)
        state.burst += 1;
    if (state.burst <= m_floodCount)
        return true;
    if (!saturated && state.burst - 1 == m_floodCount) {
        std::snprintf(notice, sizeof notice, "Logging suppressed for instance at %.128s line %u", name, line);
        WriteNotice(notice, __LINE__);
    }
    return false;
}

void Manager::StoreStack(uint32_t sequence, const uintptr_t* frames, unsigned frameCount)
{
    if (!m_stackHistory.empty() && m_stackHistory.size() >= m_stackHistoryLimit)
        m_stackHistory.erase(m_stackHistory.begin());
    StackRecord& record = m_stackHistory[sequence];
    const unsigned maxFrames = sizeof record.frames / sizeof record.frames[0];
    record.count = frames != nullptr ? (frameCount < maxFrames ? frameCount : maxFrames) : 0;
    std::memset(record.frames, 0, sizeof record.frames);
    if (record.count != 0)
        std::memcpy(record.frames, frames, record.count * sizeof record.frames[0]);
}

void Manager::WriteNotice(const char* notice, unsigned noticeLine)
{
    WriteLog(GetLogContext(), kInformation, __FILE__, "Os::Log::Manager::UpdateState", noticeLine, notice,
             static_cast<unsigned>(std::strlen(notice)));
}

bool Manager::WriteLog(const Context& context, uint16_t level, const char* file, const char* function, unsigned line,
                       const char* text, unsigned length)
{
    const uint32_t sequence = m_nextSequence.fetch_add(1, std::memory_order_relaxed);
    const uint32_t processId = CurrentProcessId();
    const kiv::string<char> processName(Process::GetCurrentProcessName());
    const uint32_t threadId = GetCurrentThreadId();
    const kiv::string<char> threadName(GetThreadName(threadId));

    ReadKey key(m_writerLock);
    bool written = false;
    for (const auto& entry : m_writers) {
        const kiv::counted_ref<Writer>& writer = entry.second;
        // A writer that logs from inside Write meets itself busy here.
        if (writer->IsBusy())
            continue;
        // Still held while a failure is reported, so the report reaches the
        // other writers but not the one that threw.
        Writer::Guard guard(writer);
        try {
            if (writer->Write(sequence, context, level, processId, processName.c_str(), threadId,
                              threadName.c_str(), file, function, line, text, length))
                written = true;
        } catch (const kiv::exception& e) {
            ReportWriterFailure("caught kiv exception " + kiv::string<char>(e.type_name()) + " from writer " +
                                entry.first);
        } catch (const std::exception& e) {
            ReportWriterFailure(std::string("caught std exception ") + e.what() + " from writer " + entry.first);
        }
    }
    return written;
}

void Manager::ReportWriterFailure(const std::string& text)
{
    const Context& context = GetLogContext();
    const uint16_t level = kError;
    if (!context.IsEnabled(level))
        return;
    uintptr_t frames[32];
    const unsigned frameCount = CaptureStackTrace(frames);
    // Straight to this manager: the report belongs with the record that failed.
    Log(context, level, __FILE__, __PRETTY_FUNCTION__, __LINE__, frames, frameCount, text.c_str(),
        static_cast<unsigned>(text.size()));
}

std::map<uint32_t, StackRecord> Manager::GetStackHistoryForTesting() const
{
    Key key(m_floodLock);
    return m_stackHistory;
}

Context& Manager::GetLogContext()
{
    static Context context("Manager", ::Os::Log::GetLogContext(), kEveryLevelButDetail);
    return context;
}

// ---- Free functions -------------------------------------------------------------

bool IsOpen()
{
    const int state = Manager::s_state.load(std::memory_order_acquire);
    return state == kNotBuilt || state == kAlive;
}

Context& GetLogContext()
{
    static Context context("Log", ::Os::GetLogContext(), kEveryLevel);
    return context;
}

const char* BaseName(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

// Not kiv's integer read: that one takes a fixed base, and a setting may be
// written in octal or hexadecimal as strtoul with base 0 reads it.
uint32_t ParseUnsigned(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (kiv::is_c_space(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (p[0] == '0') {
        base = 8;
        // "0x" without a hexadecimal digit after it reads as the 0 alone.
        if ((p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) >= 0) {
            base = 16;
            p += 2;
        }
    }
    uint64_t value = 0;
    bool overflow = false;
    for (int digit = DigitValue(*p); digit >= 0 && digit < base; digit = DigitValue(*++p)) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > UINT32_MAX) {
            overflow = true;
            value = UINT32_MAX;
        }
    }
    if (overflow)
        return UINT32_MAX;
    const uint32_t magnitude = static_cast<uint32_t>(value);
    return negative ? 0u - magnitude : magnitude;
}

} // namespace Log
} // namespace Os
