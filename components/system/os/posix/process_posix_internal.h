#pragma once
// What the Linux files of Os::Process share: finding the program
// (process_module_posix.cpp), starting it (process_spawn_posix.cpp), reading
// its exit code (process_wait_posix.cpp) with the codes already reaped
// (process_exit_codes_posix.cpp), the waiter for children let go
// (process_reaper_posix.cpp) and the process table (process_proc_posix.cpp).
// Its names join os/process_internal.h's in ProcessDetail; only those files
// include it.

#include "os/lock.h"
#include "os/process.h"

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace Os {
namespace ProcessDetail {

// A time-out without a limit.
constexpr unsigned kInfinite = 4294967295u;

// The link target of /proc/<pid>/exe; empty when it cannot be read. The main
// program's entry in the module list has no name, so the module lookup reads
// it too.
std::string ReadExecutablePath(unsigned processId);

// The path of name beside the module this code is linked into when an
// executable file of that name is there; empty otherwise.
std::string FindBesideModule(const std::string& name);

// A descriptor that refers to the process for as long as it is open, even
// once its id has gone to another one; negative with errno on failure.
int OpenProcessHandle(pid_t processId, unsigned flags);

// Starts the program that words[0] names with words as its arguments; 0 with
// the child's id and descriptor, or the system's error code.
int Spawn(const std::vector<std::u16string>& words, const std::u16string& directory, bool detached,
          Process::Priority priority, pid_t& processId, int& processHandle);

// The exit codes of the children that the member GetExitCode has reaped, so
// that the static form on such an id still reads the real code afterwards.
// Every look at a child's state and every change of the record happens under
// its lock, so a reap and its entry are seen together. An entry is stale
// once its id names a process again: starting a child and opening an id
// drop it, and so does a look that finds the id on a process or thread of
// another start time (a thread's id opens no process). The oldest entries go
// first beyond kRoom.
class ReapedCodes {
public:
    static ReapedCodes& Shared();

    ReapedCodes(const ReapedCodes&) = delete;
    ReapedCodes& operator=(const ReapedCodes&) = delete;

    CriticalSection& Lock() { return m_lock; }

    // The three below under Lock.
    void Add(uint32_t processId, uint64_t startTime, uint32_t exitCode);
    void Forget(uint32_t processId);
    // False, and the entry gone, when the id now names another start.
    bool Find(uint32_t processId, uint32_t& exitCode);

private:
    ReapedCodes() = default;

    struct Entry {
        uint32_t processId;
        uint64_t startTime; // 0 when it could not be read
        uint32_t exitCode;
    };
    static constexpr size_t kRoom = 64;
    CriticalSection m_lock;
    std::deque<Entry> m_codes;
};

// The exit code of a process that no longer exists: the recorded one of a
// child of ours, or 0.
bool TakeCodeOfTheGone(bool recorded, uint32_t exitCode, int& code);

// How WaitAndRead reads an ended child: the member form reaps its own child
// and records the code; the static form only looks, so that it never takes
// the code from the child's holder (an Os::Process, or the host program's own
// wait for a child it started).
enum class Reading { Reap, Look };

// Waits up to timeoutMs and reads the exit code of the process behind the
// descriptor; a reap records the code with the child's start time.
bool WaitAndRead(int processHandle, unsigned processId, uint64_t startTime, int& code, unsigned timeoutMs,
                 Reading reading);

// Hands the descriptor of a child that is let go while it may still run to
// the waiter, which reaps it when it ends.
void AdoptChild(int processHandle);

} // namespace ProcessDetail
} // namespace Os
