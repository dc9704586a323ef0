#pragma once
// Test support: moves the calling process (its calling thread and every thread
// it starts afterwards) into a network namespace of its own with a fresh
// /sys and its loopback up, so that test links, addresses and ports can
// neither disturb nor be seen by tests running beside it. Needs root; call it
// before starting threads.

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace Os {
namespace Testing {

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

// True when the process now has its own network with its loopback up;
// otherwise false with the reason in `failure` (empty when the process is not
// root).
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
    return BringLoopbackUp(failure);
}

} // namespace Testing
} // namespace Os
