#pragma once
// The process-wide hub of logging. Contexts hand it every message; it keeps
// call sites that flood quiet, numbers each record and passes it, with the
// process and thread identity, to every writer on the caller's thread.
//
// Flood control: a call site (the first 20 characters of its file's base name
// and its line) whose messages follow each other within the flood period is
// suppressed once more than the flood count of them came in a row, until it
// pauses for longer than the period. VEK_LOG_FLOODPERIOD (ms, default 40) and
// VEK_LOG_FLOODCOUNT (default 150) override the defaults.

#include "kivlib/counted.h"
#include "os/lock.h"
#include "os/log_context.h"
#include "os/log_writer.h"
#include "os/time_ms.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace Os {
namespace Log {

// The flood key of one call site.
struct Location {
    static constexpr unsigned kNameLength = 20;

    Location(const char* baseName, uint32_t line);

    // By line, then by name.
    bool operator<(const Location& other) const;

    std::string name; // at most kNameLength characters
    uint32_t line;
};

struct FloodState {
    uint32_t hits = 0;           // every message of the site
    TimeMs lastTime{0};          // of the site's last message, dropped ones included
    uint32_t lastSequence = 0;
    uint32_t burst = 0;          // messages within the period since the last gap
};

// A stack captured with a message.
struct StackRecord {
    uint32_t count = 0;
    uintptr_t frames[32] = {};
};

class Manager {
public:
    // The process-wide manager, built on first use and destroyed with the
    // module's other statics.
    static Manager& Get();
    // From now on every record is dropped (see IsOpen) and no new context
    // registers: the module's statics are about to be destroyed, or left as
    // they are while the process ends around threads that may still log.
    // Returns once the records already on their way on other threads are
    // written, or after a second when a writer is stuck. Called from inside
    // a record of the calling thread's own (a signal handler that ends the
    // process broke into it), it returns at once: that record cannot go on
    // meanwhile, and may hold what the others wait for.
    static void Close();
    // Whether the calling thread is inside a record's write: a signal
    // handler that broke into it must not write, nor wait for it.
    static bool IsWritingOnCallingThread();
    // A fork's prepare step: records that begin from now on wait for the
    // fork to be made, and those on their way and the context table's lock
    // are waited for, up to milliseconds: the child then finds none of the
    // manager's locks held. False, with records let through again, when
    // they are not done by then, and on a thread inside a record.
    static bool HoldForFork(int milliseconds);
    // After the fork, in the parent: records go on.
    static void ResumeAfterFork();
    // In the child: records go on, with none of the parent's on their way.
    static void ResumeInForkedChild();
    // Through the process-wide manager, unless it is closed: the way every
    // context logs.
    static bool LogIfOpen(const Context& context, uint16_t level, const char* file, const char* function,
                          unsigned line, const uintptr_t* frames, unsigned frameCount, const char* text,
                          unsigned length);

    // Picks the constructor for tests: Manager(Manager::ForTesting()).
    struct ForTesting {
        explicit ForTesting() = default;
    };
    // A manager apart from the process-wide one, with its own writers and
    // flood table; for tests. Contexts register with the process-wide one.
    explicit Manager(ForTesting);
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;
    virtual ~Manager();

    // False when the full name is taken; the earlier context keeps it.
    bool RegisterContext(Context& context);
    bool UnregisterContext(const std::string& fullName);
    // False when a writer of that name is present. Writers live as long as
    // the manager.
    bool AddWriter(const kiv::counted_ref<Writer>& writer);

    // Cuts file to its base name, applies the flood control and writes the
    // record: WriteLog's answer, or true when the flood control drops it.
    bool Log(const Context& context, uint16_t level, const char* file, const char* function, unsigned line,
             const uintptr_t* frames, unsigned frameCount, const char* text, unsigned length);
    // The flood check; true when the message is to be written.
    bool UpdateState(const char* baseName, unsigned line, const uintptr_t* frames, unsigned frameCount);
    // One record to every writer; true when any writer returned true.
    bool WriteLog(const Context& context, uint16_t level, const char* file, const char* function, unsigned line,
                  const char* text, unsigned length);

    uint32_t GetFloodPeriodForTesting() const { return m_floodPeriod; }
    uint32_t GetFloodCountForTesting() const { return m_floodCount; }
    // A copy of the stack history, for tests.
    std::map<uint32_t, StackRecord> GetStackHistoryForTesting() const;

    // "Manager" under "Log"; kDetail off.
    static Context& GetLogContext();

private:
    struct ProcessWide {};
    explicit Manager(ProcessWide);

    void Initialise();
    void StoreStack(uint32_t sequence, const uintptr_t* frames, unsigned frameCount);
    void WriteNotice(const char* notice, unsigned noticeLine);
    void ReportWriterFailure(const std::string& text);

    const bool m_processWide;

    CriticalSection m_contextLock;
    std::map<std::string, Context*> m_contexts;

    RwLock m_writerLock{10};
    std::map<std::string, kiv::counted_ref<Writer>> m_writers;

    mutable CriticalSection m_floodLock;
    std::map<Location, FloodState> m_floodTable;
    std::map<uint32_t, StackRecord> m_stackHistory;

    std::atomic<uint32_t> m_nextSequence{0};
    uint32_t m_floodPeriod = 40;
    uint32_t m_floodCount = 150;
    uint32_t m_stackHistoryLimit = 1000;

    // Of the process-wide manager: 0 not built, 1 alive, 2 closed, -1
    // destroyed.
    static std::atomic<int> s_state;
    // Records on their way through LogIfOpen.
    static std::atomic<int> s_writing;
    // While a fork is being made (HoldForFork): records wait to begin.
    static std::atomic<bool> s_forking;
    // Whether the fork's prepare step holds the context table's lock.
    static bool s_contextsHeldForFork;
    friend bool IsOpen();
};

// "Log" under "Os"; every level on.
Context& GetLogContext();

// The part of path after its last '/' or '\'; path itself when it has none.
const char* BaseName(const char* path);

// An unsigned number with automatic base (0x hexadecimal, 0 octal, else
// decimal) after leading blanks and an optional sign; parsing stops at the
// first character that does not fit, no digits give 0, and values beyond 32
// bits give 0xFFFFFFFF. The C locale's rules, whatever the process locale.
uint32_t ParseUnsigned(const char* text);

// The process id, for the records.
uint32_t CurrentProcessId();

} // namespace Log
} // namespace Os
