#pragma once
// The locks of the Os layer: one abstract interface, a recursive critical
// section, a counting semaphore, a readers/writer lock built from those two,
// and the scoped holders that take a lock for the life of a block.

#include <cstddef>

namespace Os {

class LockBase {
public:
    LockBase() = default;
    LockBase(const LockBase&) = delete;
    LockBase& operator=(const LockBase&) = delete;

    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Takes the lock only when that needs no waiting; true when taken.
    virtual bool TryLock() = 0;
    virtual ~LockBase();
};

// How many critical sections, and semaphores' own guards, the calling thread
// holds at this moment, each entry of a recursive one counted. A signal
// handler that broke into the thread can tell from it whether another thread
// may be waiting for this one.
int LocksHeldByCallingThread();

// Mutual exclusion that its owner may enter again; each Lock needs one Unlock.
class CriticalSection : public LockBase {
public:
    CriticalSection();
    // Waits until a current owner has left before the system object goes.
    ~CriticalSection() override;

    void Lock() override;
    void Unlock() override;
    bool TryLock() override;

    // In the child of a fork whose prepare step took the lock on the forking
    // thread: the lock is free again. The system's unlock would refuse it
    // there, as the child's thread has another id.
    void FreeInForkedChild();

    struct Impl;

private:
    // Built in m_room: the lock allocates nothing, so one in static storage
    // needs no heap.
    Impl* m_impl;
    alignas(std::max_align_t) unsigned char m_room[64];
};

// Counting semaphore, not owned by a thread. A failing system call writes one
// line to standard error and aborts the process.
class Semaphore : public LockBase {
public:
    // name may be null (unnamed); it is kept for the failure lines.
    Semaphore(int initialCount, const char* name);
    ~Semaphore() override;

    // Waits up to milliseconds (-1: without limit) for one count; false when
    // the time ran out.
    bool Get(int milliseconds);
    void Put();

    void Lock() override;
    void Unlock() override;
    bool TryLock() override;

    // In the child of a fork: the count is set anew, and the system objects
    // are made anew, free of the parent's threads that held or waited on
    // them, which the child does not have.
    void RenewInForkedChild(int count);

    struct Impl;

private:
    // Built in m_room, as the critical section's; a name longer than the
    // standard string keeps in place is the only heap it uses.
    Impl* m_impl;
    alignas(std::max_align_t) unsigned char m_room[192];
};

// Readers/writer lock of a fixed number of reader slots; the writer holds all
// of them. Not re-entrant in either direction.
class RwLock : public LockBase {
public:
    explicit RwLock(unsigned slots);
    ~RwLock() override;

    // The exclusive side.
    void Lock() override;
    void Unlock() override;
    bool TryLock() override;

    // The shared side: one slot.
    void ReadLock();
    void ReadUnlock();

    // For a fork's prepare step: the exclusive side, held with the writers'
    // gate, waited for up to milliseconds; false, with nothing held, when it
    // is not had by then.
    bool TakeForFork(int milliseconds);
    // After the fork, in the parent.
    void GiveBackAfterFork();
    // In the child: every slot is free, and none of the parent's threads
    // that waited for one is left in the system objects.
    void FreeInForkedChild();

private:
    unsigned m_slots;
    Semaphore m_semaphore;
    // Declared last so that it is destroyed before the semaphore.
    CriticalSection m_gate;
};

// A scoped holder: takes one side of a lock when it is made and gives it back
// when it goes. Its only virtual operation is the destructor.
template <class Lockable, void (Lockable::*Take)(), void (Lockable::*Give)()>
class ScopedHold {
public:
    explicit ScopedHold(Lockable& lock)
        : m_lock(lock)
    {
        (m_lock.*Take)();
    }
    ScopedHold(const ScopedHold&) = delete;
    ScopedHold& operator=(const ScopedHold&) = delete;
    virtual ~ScopedHold() { (m_lock.*Give)(); }

private:
    Lockable& m_lock;
};

// Holds a lock through Lock and Unlock.
using Key = ScopedHold<LockBase, &LockBase::Lock, &LockBase::Unlock>;
// Holds one slot, the shared side, of a readers/writer lock.
using ReadKey = ScopedHold<RwLock, &RwLock::ReadLock, &RwLock::ReadUnlock>;
// Holds the exclusive side of a readers/writer lock.
using WriteKey = ScopedHold<RwLock, &RwLock::Lock, &RwLock::Unlock>;

} // namespace Os
