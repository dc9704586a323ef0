#pragma once
// Test support: the threads of the calling process as /proc/self/task lists
// them. A joined thread can stay listed for a moment after the join while the
// kernel releases it, so checks wait (bounded) for the list to settle rather
// than reading it once.

#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace Os {
namespace test_support {

// A guard against a hang, not a timing assertion.
constexpr auto kTaskPatience = std::chrono::seconds(60);

// The number of threads listed now.
inline size_t TaskCount()
{
    size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

// The thread count once it is the expected one; after the bound, the count
// as it is then.
inline size_t SettledTaskCount(size_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + kTaskPatience;
    size_t count = TaskCount();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        count = TaskCount();
    }
    return count;
}

// The system's name of a thread of this process (its comm), as debuggers
// and top show it; empty when the thread is not listed.
inline std::string TaskName(unsigned id)
{
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// True once the thread of the id is no longer listed; false when it still is
// after the bound.
inline bool WaitUntilTaskEnded(unsigned id)
{
    const std::string path = "/proc/self/task/" + std::to_string(id);
    const auto deadline = std::chrono::steady_clock::now() + kTaskPatience;
    while (::access(path.c_str(), F_OK) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A sanitizer's runtime starts a thread of its own with the first thread the
// process makes. This starts and joins one thread and waits until it has left
// the list, so that a count taken afterwards holds neither.
inline bool SettleFirstThread()
{
    unsigned id = 0;
    std::thread([&id] { id = static_cast<unsigned>(::syscall(SYS_gettid)); }).join();
    return WaitUntilTaskEnded(id);
}

} // namespace test_support
} // namespace Os
