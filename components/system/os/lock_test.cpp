#include "os/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A guard against a hang, not a timing assertion: a healthy handshake takes
// microseconds.
constexpr auto kPatience = 60s;

// The /proc directory of the calling thread.
std::string ThisThreadProcPath()
{
    return "/proc/" + std::filesystem::read_symlink("/proc/thread-self").string();
}

// Waits until the thread no longer runs: it sleeps in the kernel or has ended.
void WaitUntilNotRunning(const std::string& procPath)
{
    for (;;) {
        std::ifstream stat(procPath + "/stat");
        std::string text;
        std::getline(stat, text);
        const size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'R')
            return;
        std::this_thread::sleep_for(1ms);
    }
}

// Runs one lock-taking call on a thread of its own. The test can wait until
// the call blocks and see whether it has returned ("in"); Release runs the
// matching give-back call on the same thread, which then ends.
class Blocker {
public:
    explicit Blocker(std::function<void()> take, std::function<void()> giveBack = nullptr)
    {
        auto path = m_path.get_future();
        m_inFuture = m_in.get_future();
        m_thread = std::thread([this, take, giveBack, release = m_release.get_future()] {
            m_path.set_value(ThisThreadProcPath());
            take();
            m_isIn = true;
            m_in.set_value();
            if (!giveBack)
                return;
            release.wait();
            giveBack();
        });
        m_procPath = path.get();
    }

    ~Blocker()
    {
        Release();
        m_thread.join();
    }

    // Waits until the call has blocked or returned; true while it is blocked.
    bool IsWaiting()
    {
        WaitUntilNotRunning(m_procPath);
        return !m_isIn;
    }

    // Waits for the call to return; false when it never does.
    bool WaitIn() { return m_inFuture.wait_for(kPatience) == std::future_status::ready; }

    void Release()
    {
        if (m_released.exchange(true))
            return;
        m_release.set_value();
    }

private:
    std::promise<std::string> m_path;
    std::promise<void> m_in;
    std::future<void> m_inFuture;
    std::promise<void> m_release;
    std::atomic<bool> m_isIn{false};
    std::atomic<bool> m_released{false};
    std::string m_procPath;
    std::thread m_thread;
};

// TryLock on a thread of its own; a lock so taken is given back there.
bool TryLockElsewhere(Os::LockBase& lock)
{
    return std::async(std::launch::async, [&lock] {
               const bool taken = lock.TryLock();
               if (taken)
                   lock.Unlock();
               return taken;
           })
        .get();
}

// Several threads change guarded data that a broken lock would let them race
// on (the thread sanitizer build reports such a race too).
template <typename Body>
void RunOnThreads(int threads, Body body)
{
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&body, t] { body(t); });
    for (auto& thread : running)
        thread.join();
}

// ---- CriticalSection --------------------------------------------------------

TEST(CriticalSection, TryLockTakesAFreeSectionForTheCaller)
{
    Os::CriticalSection section;
    ASSERT_TRUE(section.TryLock());
    EXPECT_FALSE(TryLockElsewhere(section));
    section.Unlock();
    EXPECT_TRUE(TryLockElsewhere(section));
}

TEST(CriticalSection, OwnerEntersAgainAndEachEntryNeedsItsUnlock)
{
    Os::CriticalSection section;
    const int before = Os::LocksHeldByCallingThread();
    section.Lock();
    section.Lock();
    ASSERT_TRUE(section.TryLock());
    EXPECT_EQ(Os::LocksHeldByCallingThread(), before + 3);
    for (int left = 2; left >= 0; --left) {
        EXPECT_FALSE(TryLockElsewhere(section)) << left << " entries left";
        section.Unlock();
        EXPECT_EQ(Os::LocksHeldByCallingThread(), before + left);
    }
    EXPECT_TRUE(TryLockElsewhere(section));
}

// A semaphore's guard is held only inside its calls, and not while a Get
// waits: the waiter then blocks nobody.
TEST(Semaphore, HoldsItsGuardOnlyInsideItsCalls)
{
    Os::Semaphore semaphore(1, nullptr);
    const int before = Os::LocksHeldByCallingThread();
    EXPECT_TRUE(semaphore.Get(0));
    EXPECT_FALSE(semaphore.Get(1));
    semaphore.Put();
    EXPECT_EQ(Os::LocksHeldByCallingThread(), before);
    std::atomic<int> heldAfterTheWait{-1};
    Blocker waiter([&] {
        semaphore.Get(-1);
        semaphore.Get(-1);
        heldAfterTheWait = Os::LocksHeldByCallingThread();
    });
    EXPECT_TRUE(waiter.IsWaiting());
    semaphore.Put();
    ASSERT_TRUE(waiter.WaitIn());
    EXPECT_EQ(heldAfterTheWait.load(), 0);
}

TEST(CriticalSection, LockWaitsForTheOwnerToLeave)
{
    Os::CriticalSection section;
    Blocker owner([&] { section.Lock(); }, [&] { section.Unlock(); });
    ASSERT_TRUE(owner.WaitIn());
    Blocker second([&] { section.Lock(); }, [&] { section.Unlock(); });
    EXPECT_TRUE(second.IsWaiting());
    owner.Release();
    EXPECT_TRUE(second.WaitIn());
}

TEST(CriticalSection, KeysSerialiseThreads)
{
    Os::CriticalSection section;
    long long total = 0;
    RunOnThreads(4, [&](int) {
        for (int i = 0; i < 20000; ++i) {
            Os::Key key(section);
            total += 1;
        }
    });
    EXPECT_EQ(total, 80000);
}

TEST(CriticalSection, DestructionWaitsForTheOwnerToLeave)
{
    auto* section = new Os::CriticalSection;
    std::atomic<bool> ownerLeft{false};
    Blocker owner([&] { section->Lock(); },
                  [&] {
                      ownerLeft = true;
                      section->Unlock();
                  });
    ASSERT_TRUE(owner.WaitIn());
    Blocker destroyer([&] { delete section; });
    EXPECT_TRUE(destroyer.IsWaiting());
    owner.Release();
    ASSERT_TRUE(destroyer.WaitIn());
    EXPECT_TRUE(ownerLeft);
}

// ---- Semaphore --------------------------------------------------------------

TEST(Semaphore, CountsTakenAndGivenBack)
{
    Os::Semaphore semaphore(3, "Counts");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore.Get(0)) << "count " << i;
    EXPECT_FALSE(semaphore.Get(0));
    semaphore.Put();
    semaphore.Put();
    EXPECT_TRUE(semaphore.Get(0));
    EXPECT_TRUE(semaphore.Get(0));
    EXPECT_FALSE(semaphore.Get(0));
}

TEST(Semaphore, GetWithoutACountTimesOut)
{
    Os::Semaphore semaphore(0, nullptr);
    EXPECT_FALSE(semaphore.Get(20));
    EXPECT_FALSE(semaphore.Get(1));
}

TEST(Semaphore, WaitersTakeACountPutOnAnotherThread)
{
    struct Case {
        const char* what;
        int milliseconds;
    };
    for (const Case& c : {Case{"without limit", -1}, Case{"with a time-out", 600000}}) {
        SCOPED_TRACE(c.what);
        Os::Semaphore semaphore(0, nullptr);
        std::atomic<bool> got{false};
        Blocker waiter([&] { got = semaphore.Get(c.milliseconds); });
        EXPECT_TRUE(waiter.IsWaiting());
        semaphore.Put();
        ASSERT_TRUE(waiter.WaitIn());
        EXPECT_TRUE(got);
        EXPECT_FALSE(semaphore.Get(0));
    }
}

TEST(Semaphore, ATimedGetWaitsAtLeastItsTime)
{
    // The wait runs on the monotonic clock that steady_clock reads too, so
    // it cannot end early by this measure; how late it ends is not asserted.
    for (int milliseconds : {1, 30, 200}) {
        SCOPED_TRACE(milliseconds);
        Os::Semaphore semaphore(0, nullptr);
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(semaphore.Get(milliseconds));
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(milliseconds));
    }
}

TEST(Semaphore, EveryWaiterGetsOneOfTheCountsPut)
{
    Os::Semaphore semaphore(0, nullptr);
    const int waiters = 8;
    std::atomic<int> got{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i) {
        const int milliseconds = i % 2 == 0 ? -1 : 600000;
        threads.emplace_back([&semaphore, &got, milliseconds] {
            if (semaphore.Get(milliseconds))
                ++got;
        });
    }
    for (int i = 0; i < waiters; ++i)
        semaphore.Put();
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(got, waiters);
    EXPECT_FALSE(semaphore.Get(0));
}

// A semaphore may go as soon as the Get that took the last count returns,
// though the Put that gave it may not have returned yet (the sanitizer
// builds report any touch of the freed semaphore).
TEST(Semaphore, GoesRightAfterTheGetThatTookAPutsCount)
{
    for (int round = 0; round < 2000; ++round) {
        auto* semaphore = new Os::Semaphore(0, nullptr);
        std::thread putter([semaphore] { semaphore->Put(); });
        // Half the rounds wait in the mutex, half take the count at once.
        if (round % 2 == 0)
            ASSERT_TRUE(semaphore->Get(-1));
        else
            while (!semaphore->Get(0)) {
            }
        delete semaphore;
        putter.join();
    }
}

TEST(Semaphore, LockInterfaceIsGetAndPut)
{
    Os::Semaphore semaphore(1, nullptr);
    Os::LockBase& lock = semaphore;
    EXPECT_TRUE(lock.TryLock());
    EXPECT_FALSE(lock.TryLock());
    lock.Unlock();
    {
        Os::Key key(semaphore);
        EXPECT_FALSE(semaphore.Get(0));
    }
    lock.Lock();
    EXPECT_FALSE(semaphore.Get(0));
}

TEST(Semaphore, HoldsTheMaximumCount)
{
    Os::Semaphore semaphore(0x7FFFFFFF, "Full");
    EXPECT_TRUE(semaphore.Get(0));
    semaphore.Put();
    EXPECT_TRUE(semaphore.Get(0));
}

// ---- RwLock -----------------------------------------------------------------

struct Reader : Blocker {
    explicit Reader(Os::RwLock& lock)
        : Blocker([&lock] { lock.ReadLock(); }, [&lock] { lock.ReadUnlock(); })
    {
    }
};

struct Writer : Blocker {
    explicit Writer(Os::RwLock& lock)
        : Blocker([&lock] { lock.Lock(); }, [&lock] { lock.Unlock(); })
    {
    }
};

TEST(RwLock, TenSlotsAdmitTenReadersAndTheEleventhWaits)
{
    Os::RwLock lock(10);
    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < 10; ++i) {
        readers.push_back(std::make_unique<Reader>(lock));
        ASSERT_TRUE(readers.back()->WaitIn()) << "reader " << i;
    }
    Reader eleventh(lock);
    EXPECT_TRUE(eleventh.IsWaiting());
    readers[3]->Release();
    EXPECT_TRUE(eleventh.WaitIn());
}

TEST(RwLock, TryLockBesideAReaderPutsBackWhatItTook)
{
    const unsigned slots = 10;
    Os::RwLock lock(slots);
    Reader reader(lock);
    ASSERT_TRUE(reader.WaitIn());
    EXPECT_FALSE(lock.TryLock());

    // Exactly slots-1 are free again: as many reads get in, the next waits.
    std::atomic<unsigned> taken{0};
    Blocker taker([&] {
        for (unsigned i = 0; i < slots; ++i) {
            lock.ReadLock();
            ++taken;
        }
    });
    EXPECT_TRUE(taker.IsWaiting());
    EXPECT_EQ(taken, slots - 1);
    reader.Release();
    ASSERT_TRUE(taker.WaitIn());

    for (unsigned i = 0; i < slots; ++i)
        lock.ReadUnlock();
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
}

TEST(RwLock, WriterExcludesReadersAndWriters)
{
    Os::RwLock lock(10);
    ASSERT_TRUE(lock.TryLock());
    EXPECT_FALSE(lock.TryLock());
    Reader reader(lock);
    EXPECT_TRUE(reader.IsWaiting());
    lock.Unlock();
    ASSERT_TRUE(reader.WaitIn());
    EXPECT_FALSE(lock.TryLock());
}

TEST(RwLock, WriterGetsInWhenTheLastReaderLeavesWhileTheNextWaitsAtTheGate)
{
    Os::RwLock lock(10);
    Reader first(lock);
    Reader last(lock);
    ASSERT_TRUE(first.WaitIn());
    ASSERT_TRUE(last.WaitIn());

    Writer writer(lock);
    EXPECT_TRUE(writer.IsWaiting());
    Writer next(lock);
    EXPECT_TRUE(next.IsWaiting());

    first.Release();
    EXPECT_TRUE(writer.IsWaiting());
    last.Release();
    ASSERT_TRUE(writer.WaitIn());
    EXPECT_TRUE(next.IsWaiting());

    writer.Release();
    ASSERT_TRUE(next.WaitIn());
    next.Release();
}

TEST(RwLock, ReadersSeeOnlyWholeWrites)
{
    Os::RwLock lock(10);
    int a = 0;
    int b = 0;
    std::atomic<int> torn{0};
    RunOnThreads(6, [&](int t) {
        for (int i = 0; i < 3000; ++i) {
            if (t < 2) {
                Os::WriteKey key(lock);
                a = i;
                b = i;
                continue;
            }
            Os::ReadKey key(lock);
            if (a != b)
                ++torn;
        }
    });
    EXPECT_EQ(torn, 0);
}

// ---- Failures ---------------------------------------------------------------

// The name the build gives the test program's executable.
#define PROGRAM LUMENO_TEST_PROGRAM

TEST(LockDeathTest, RefusedCreationNamesTheSemaphore)
{
    EXPECT_DEATH(Os::Semaphore(-1, nullptr), "^" PROGRAM "Error creating  semaphore: 22\n$");
    EXPECT_DEATH(Os::Semaphore(-5, "Jobs"), "^" PROGRAM "Error creating Jobs semaphore: 22\n$");
}

TEST(LockDeathTest, PutBeyondTheMaximumCount)
{
    Os::Semaphore semaphore(0x7FFFFFFF, "Full");
    EXPECT_DEATH(semaphore.Put(), "^" PROGRAM "Error putting Full semaphore: 75\n$");
}

} // namespace
