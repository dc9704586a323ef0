#pragma once
// The watchdog: a long-running thread attaches, then reports that it is alive
// by kicking. Each attached thread owns one of 32 slot bits; a cycle is
// complete once the kicks since the last one cover the slots in use. Whatever
// supervises the marks lives outside this library.
//
// Everything here works only between Initialise and Uninitialise (called by
// Os::Initialize and Os::Shutdown); outside that span Attach, Detach and Kick
// do nothing.

#include <cstdint>

// The watchdog's record of one attached thread: its slot bit.
class WatchdogThreadData {
public:
    // Takes the lowest free slot for the calling thread; a 33rd thread traps.
    WatchdogThreadData();
    WatchdogThreadData(const WatchdogThreadData&) = delete;
    WatchdogThreadData& operator=(const WatchdogThreadData&) = delete;
    // Frees the slot.
    virtual ~WatchdogThreadData();

    uint32_t Bit() const { return m_bit; }

private:
    uint32_t m_bit;
};

namespace Os::Watchdog {

// Creates and deletes the watchdog's thread-local key.
void Initialise();
void Uninitialise();

// Builds the slot registry now, which is otherwise built on the first
// attach. An owner of a thread that may still detach while the process's
// statics are destroyed calls this before it is itself complete: the
// registry, built first, is then destroyed after it.
void BuildRegistry();

// The calling thread's data, made on its first call; null without the key.
WatchdogThreadData* AttachThread();
void DetachThread();
// Marks the calling thread's slot; takes no lock.
void Kick();

// For supervisors and tests.
uint32_t GetFreeMask();
uint32_t GetKickedMask();
uint32_t GetMissedCycles();
// The id of the thread owning the slot bit, 0 when it is free.
unsigned GetSlotOwner(uint32_t bit);

} // namespace Os::Watchdog
