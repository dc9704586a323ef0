#pragma once
// Test support: moves the calling process (its calling thread and every thread
// it starts afterwards) into a network namespace of its own with a fresh
// /sys, so that test links and addresses can neither disturb nor be seen by
// tests running beside it. Needs root; call it before starting threads.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace Os {
namespace Testing {

// True when the process now has its own network; otherwise false with the
// reason in `failure` (empty when the process is not root).
inline bool EnterPrivateNetwork(std::string& failure)
{
    auto fail = [&failure](const char* what) {
        failure = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    if (::geteuid() != 0) {
        failure.clear();
        return false;
    }
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return fail("unshare");
    // /sys shows the links of the namespace that mounted it.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("making the mounts private");
    ::umount2("/sys", MNT_DETACH);
    if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return fail("mounting /sys");
    return true;
}

} // namespace Testing
} // namespace Os
