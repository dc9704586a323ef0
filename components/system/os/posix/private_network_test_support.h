#pragma once
// Test support: moves the calling process (its calling thread and every thread
// it starts afterwards) into a network namespace of its own with a fresh
// /sys and its loopback up, so that test links, addresses and ports can
// neither disturb nor be seen by tests running beside it. Root gets the
// namespaces directly; any other user first gets a user namespace in which it
// is root (and so keeps no right to pass the system's socket buffer limit).
// Call it before starting threads: a user namespace takes only a process with
// one thread.

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace Os {
namespace test_support {

// Brings the loopback link "lo" of the calling thread's network up; false
// with the reason in `failure` otherwise.
inline bool BringLoopbackUp(std::string& failure)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        failure = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const char* step = nullptr;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0)
        step = "reading the flags of lo";
    request.ifr_flags |= IFF_UP;
    if (step == nullptr && ::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
        step = "bringing lo up";
    if (step != nullptr)
        failure = std::string(step) + ": " + std::strerror(errno);
    ::close(fd);
    return step == nullptr;
}

// Writes `line` to the /proc/self file `name`; false when it cannot.
inline bool WriteProcSelf(const char* name, const std::string& line)
{
    std::ofstream file(std::string("/proc/self/") + name);
    file << line;
    file.flush();
    return static_cast<bool>(file);
}

// Makes the calling process root of a user namespace of its own, mapped to
// its own user and group; false with the reason in `failure` otherwise.
inline bool BecomeRootOfOwnUsers(std::string& failure)
{
    const std::string user = std::to_string(::geteuid());
    const std::string group = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER) != 0) {
        failure = std::string("unshare of the users: ") + std::strerror(errno);
        return false;
    }
    // An unprivileged map of the group needs setgroups denied first.
    if (!WriteProcSelf("setgroups", "deny") || !WriteProcSelf("uid_map", "0 " + user + " 1") ||
        !WriteProcSelf("gid_map", "0 " + group + " 1")) {
        failure = "mapping the user namespace";
        return false;
    }
    return true;
}

// True when the process now has its own network with its loopback up;
// otherwise false with the reason in `failure`.
inline bool EnterPrivateNetwork(std::string& failure)
{
    auto fail = [&failure](const char* what) {
        failure = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    if (::geteuid() != 0 && !BecomeRootOfOwnUsers(failure))
        return false;
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return fail("unshare");
    // /sys shows the links of the namespace that mounted it.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("making the mounts private");
    ::umount2("/sys", MNT_DETACH);
    if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return fail("mounting /sys");
    return BringLoopbackUp(failure);
}

} // namespace test_support
} // namespace Os
