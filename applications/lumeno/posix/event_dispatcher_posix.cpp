// The event dispatcher's wait on Linux: one poll over the watched
// descriptors and an eventfd, which a wake-up writes and a wait that sees it
// reads back.

#include "event_dispatcher_internal.h"
#include "lumeno_in.h"

#include "os/log.h"
#include "os/os.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace EventDispatcherDetail {

namespace {

// poll always reports POLLERR, POLLHUP and POLLNVAL, so a watch that wants nothing can still
// become ready.
short PollBitsOf(uint32_t wanted)
{
    short bits = 0;
    if ((wanted & kRead) != 0)
        bits |= POLLIN;
    if ((wanted & kWrite) != 0)
        bits |= POLLOUT;
    if ((wanted & kException) != 0)
        bits |= POLLPRI;
    return bits;
}

uint32_t ReadinessOf(short revents)
{
    uint32_t ready = 0;
    // Hang-up and error count as readable, so the reader meets the end or the error. Error counts
    // as writable too.
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        ready |= kRead;
    if ((revents & (POLLOUT | POLLERR)) != 0)
        ready |= kWrite;
    if ((revents & POLLPRI) != 0)
        ready |= kException;
    // POLLNVAL marks a descriptor that is not open.
    if ((revents & POLLNVAL) != 0)
        ready |= kInvalid;
    return ready;
}

} // namespace

// The counter is nonblocking, so reading it when it is empty returns at once instead of stalling
// the loop.
Wait::Wait()
    : m_wakeUp(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_wakeUp < 0)
        Os::ThrowError(errno, false, false);
}

Wait::~Wait()
{
    ::close(m_wakeUp);
}

void Wait::WakeUp()
{
    // The counter only fails to grow when it is full, which still wakes.
    ::eventfd_write(m_wakeUp, 1);
}

bool Wait::WokenUp() const
{
    pollfd entry = {m_wakeUp, POLLIN, 0};
    // A zero timeout checks for a pending wake-up without consuming it.
    return ::poll(&entry, 1, 0) == 1;
}

bool Wait::For(std::vector<Watch>& watches, int timeoutMs)
{
    std::vector<pollfd> entries;
    entries.reserve(watches.size() + 1);
    for (Watch& watch : watches) {
        watch.ready = 0;
        entries.push_back({static_cast<int>(watch.descriptor), PollBitsOf(watch.wanted), 0});
    }
    // The eventfd goes last, so entries[k] matches watches[k] and entries.back() is the wake-up.
    entries.push_back({m_wakeUp, POLLIN, 0});
    const int found = ::poll(entries.data(), entries.size(), timeoutMs < 0 ? -1 : timeoutMs);
    if (found < 0 && errno != EINTR) {
        const int error = errno;
        OS_LOG(LumenoIn::GetLogContext(), Os::Log::kError,
               "The event loop's poll over " << static_cast<unsigned long>(entries.size())
                                             << " descriptors failed: " << Os::GetErrorText(error));
    }
    // On timeout, interruption or failure, every watch keeps ready 0 and false is returned.
    if (found <= 0)
        return false;
    for (size_t k = 0; k < watches.size(); ++k)
        watches[k].ready = ReadinessOf(entries[k].revents);
    if ((entries.back().revents & POLLIN) == 0)
        return false;
    eventfd_t count = 0;
    ::eventfd_read(m_wakeUp, &count);
    return true;
}

} // namespace EventDispatcherDetail
