#pragma once
// The wait of the library's event dispatcher (event_dispatcher.h): for a
// wake-up given from any thread, for watched descriptors to become ready, or
// for a time-out. The system's side is in posix/event_dispatcher_posix.cpp.
// Only event_dispatcher.cpp and its tests include it.

#include <cstdint>
#include <vector>

namespace EventDispatcherDetail {

// What a descriptor is watched for, and what it was found ready for.
enum Readiness : uint32_t {
    kRead = 1,      // readable, hung up or in error
    kWrite = 2,     // writable or in error
    kException = 4, // urgent data
    kInvalid = 8,   // found only: not an open descriptor
};

struct Watch {
    intptr_t descriptor;
    uint32_t wanted;
    uint32_t ready;
};

class Wait {
public:
    // Throws Os::os_exception, logged, when the system gives no wake-up.
    Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    ~Wait();

    // From any thread: ends the wait under way, or else the next one at once.
    void WakeUp();
    // Whether a wake-up is given and not yet taken by a wait.
    bool WokenUp() const;
    // Waits up to timeoutMs (negative: without limit; 0: only looks) and
    // fills each watch's ready bits. A wake-up ends the wait and is taken by
    // it: true then. A signal that interrupts the wait ends it early; a wait
    // that fails otherwise is logged. Either finds nothing ready.
    bool For(std::vector<Watch>& watches, int timeoutMs);

private:
    int m_wakeUp;
};

} // namespace EventDispatcherDetail
