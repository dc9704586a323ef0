#pragma once
// Child programs and the processes of the machine.
//
// A child is started from one command line, executable + " " + arguments,
// which is split into its argument vector by the command-line quoting rules
// that Quote writes; no shell ever reads it. Its exit code can be awaited with
// a time-out. The static operations answer questions about any process.

#include "os/log_context_fwd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Os {

// What GetProcessInfo tells about a process; all zero when it cannot be read.
struct ProcessInfo {
    uint32_t parentId;
    uint32_t threadCount;
    uint64_t memorySize;      // private memory: data segment and stack
    uint64_t residentSetSize; // resident set
    int32_t userCpu;          // share of the whole machine's time since the
    int32_t kernelCpu;        // previous query of the id, in per cent
};

class Process {
public:
    enum Priority : int32_t {
        Default = 0,
        BelowNormal = 1,
        Normal = 2,
        High = 3,
        Realtime = 4,
    };

    // Keeps the values (null texts count as empty) and starts the child;
    // IsStarted tells whether that worked. An empty directory starts the
    // child in the caller's current one. A detached child gets a session of
    // its own; noWindow has no meaning here.
    Process(const char16_t* executable, const char16_t* arguments, const char16_t* directory, bool detached,
            bool noWindow, Priority priority);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Waits without limit for a child that is still held.
    virtual ~Process();

    // Starts a child from the kept values unless one is held; true when one
    // is held afterwards.
    bool Start();
    bool IsStarted() const;
    // Lets go of the child, which runs on unobserved (and is reaped by the
    // system's own waiter when it ends, so it never stays a zombie).
    void Detach();
    // Waits up to timeoutMs (4294967295: without limit) for the held child to
    // end; true with its exit code once it has ended, and the child is let go.
    bool GetExitCode(int& code, unsigned timeoutMs);

    // Waits up to timeoutMs for any process to end. True with the exit code
    // when it has ended; a process that does not exist (any more) ends with
    // 0, and so does one that has ended but is not a child of ours, whose
    // code cannot be read, except a child whose code the member form has
    // read, which keeps it. False while it runs, for id 0, and on failure.
    // A child killed by a signal ends with 128 + the signal's number. It
    // never reaps a child: the code stays for the child's holder to read.
    static bool GetExitCode(unsigned processId, int& code, unsigned timeoutMs);

    // The text as one command-line argument: in double quotes, with each
    // double quote inside, and each backslash run before one or before the
    // closing quote, escaped, so that splitting gives back the text exactly.
    static std::u16string Quote(const char16_t* text);

    // The ids of the machine's processes, at most 1024, in the system's order.
    static std::vector<uint32_t> GetProcessIds();
    // The base name of the process's executable, extension included; empty
    // when the process does not exist or cannot be looked at.
    static std::u16string GetProcessName(unsigned processId);
    static std::u16string GetCurrentProcessName();
    // Parent, threads, memory and the processor shares since the previous
    // query of the same id (0 at the first); all zero, and no sample kept,
    // when the process cannot be read.
    static ProcessInfo GetProcessInfo(unsigned processId);

    // "Process" under "Os", every level on.
    static Log::Context& GetLogContext();

    struct Impl;

private:
    Impl* m_impl;
};

} // namespace Os
