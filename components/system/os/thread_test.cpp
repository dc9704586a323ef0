#include "os/thread.h"

#include "os/debug_output_test_support.h"
#include "os/os_exception.h"
#include "os/patience.h"
#include "os/posix/task_list_test_support.h"
#include "os/thread_internal.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A guard against a hang, not a timing assertion.
constexpr auto kPatience = 60s;

// True once done() holds; false when it still does not after kPatience.
template <typename Done>
bool WaitUntil(Done done)
{
    return Os::WaitWithPatience(kPatience, done);
}

std::u16string Decimal(unsigned id)
{
    std::string digits = std::to_string(id);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string OwnName()
{
    return Os::GetThreadName(Os::GetCurrentThreadId());
}

// Debugger output lines, captured for the life of a test.
class ThreadTest : public ::testing::Test, protected Os::test_support::DebugCapture {};

// What a routine saw on its first line.
struct FirstLine {
    std::atomic<unsigned> id{0};
    std::u16string name;
    std::string systemName;
    Os::ThreadDetail::Scheduling scheduling{};
    std::atomic<bool> ran{false};
};

uint32_t RecordFirstLine(void* argument)
{
    auto& seen = *static_cast<FirstLine*>(argument);
    seen.name = OwnName();
    seen.systemName = Os::test_support::TaskName(Os::GetCurrentThreadId());
    seen.scheduling = Os::ThreadDetail::GetCallingThreadSchedulingForTesting();
    seen.id = Os::GetCurrentThreadId();
    seen.ran = true;
    return 0;
}

// ---------------------------------------------------------------------------
// The registry

TEST(ThreadNameRegistryTest, UnknownIdReadsAsItsDecimalUntilNamed)
{
    // Above any id Linux hands out, and beyond 31 bits: read unsigned.
    const unsigned id = 4294967295u;
    EXPECT_EQ(Os::ThreadNameRegistry::GetName(id), u"4294967295");
    EXPECT_EQ(Os::ThreadNameRegistry::GetName(id), u"4294967295");

    Os::ThreadNameRegistry::SetName(id, u"Named");
    EXPECT_EQ(Os::GetThreadName(id), u"Named");

    Os::ThreadNameRegistry::SetName(id, u"");
    EXPECT_EQ(Os::GetThreadName(id), u"Named");

    Os::ThreadNameRegistry::RemoveName(id);
    EXPECT_EQ(Os::GetThreadName(id), u"4294967295");
}

TEST(ThreadNameRegistryTest, ThreadNotStartedHereGetsItsDecimal)
{
    std::u16string name;
    unsigned id = 0;
    std::thread foreign([&] {
        id = Os::GetCurrentThreadId();
        name = OwnName();
    });
    foreign.join();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(name, Decimal(id));
}

// ---------------------------------------------------------------------------
// Start and join

TEST_F(ThreadTest, NameIsInPlaceBeforeTheRoutineRuns)
{
    FirstLine seen;
    Os::Thread thread(&RecordFirstLine, &seen, "Worker", Os::Thread::SystemDefault, 0, 0);
    ASSERT_TRUE(thread.Join());

    EXPECT_TRUE(seen.ran);
    EXPECT_EQ(seen.name, u"Worker");
    EXPECT_NE(seen.id.load(), Os::GetCurrentThreadId());
    // Joined: the name went with the thread.
    EXPECT_EQ(Os::GetThreadName(seen.id), Decimal(seen.id));
    // The second call finds no thread to wait for.
    EXPECT_TRUE(thread.Join());
}

TEST_F(ThreadTest, NameIsWidenedWithSignExtension)
{
    FirstLine seen;
    {
        Os::Thread thread(&RecordFirstLine, &seen, "W\xE9", Os::Thread::SystemDefault, 0, 0);
    }
    EXPECT_EQ(seen.name, std::u16string(u"W\xFFE9"));
}

TEST_F(ThreadTest, TheSystemKnowsTheThreadByTheFirstFifteenBytesOfItsName)
{
    const unsigned creator = Os::GetCurrentThreadId();
    const std::string creatorsName = Os::test_support::TaskName(creator);
    struct Case {
        const char* name;
        std::string system; // what /proc/self/task/<id>/comm reads on the routine's first line
    };
    const Case cases[] = {
        {"Worker", "Worker"},
        {"AdapterMonitor", "AdapterMonitor"},
        {"FifteenBytes..!", "FifteenBytes..!"},
        {"SixteenBytes...!", "SixteenBytes..."},
        {"A name far longer than the system keeps", "A name far long"},
        {"W\xE9", "W\xE9"},
        {"", creatorsName}, // no name: the one it inherits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirstLine seen;
        Os::Thread thread(&RecordFirstLine, &seen, c.name, Os::Thread::SystemDefault, 0, 0);
        ASSERT_TRUE(thread.Join());
        EXPECT_EQ(seen.systemName, c.system);
        EXPECT_EQ(seen.name, c.name[0] != '\0' ? std::u16string(kiv::wstring(c.name)) : Decimal(seen.id));
    }
    EXPECT_EQ(Os::test_support::TaskName(creator), creatorsName);
}

TEST_F(ThreadTest, DestructorJoins)
{
    std::atomic<bool> finished{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    struct Work {
        std::shared_future<void> released;
        std::atomic<bool>* finished;
    } work{released, &finished};
    auto thread = std::make_unique<Os::Thread>(
        [](void* argument) -> uint32_t {
            auto& w = *static_cast<Work*>(argument);
            w.released.wait();
            *w.finished = true;
            return 7;
        },
        &work, "Waiter", Os::Thread::SystemDefault, 0, 0);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(thread->HasEnded());
    release.set_value();
    EXPECT_TRUE(WaitUntil([&] { return thread->HasEnded(); }));
    EXPECT_TRUE(finished);
    thread.reset();
}

// What a thread's signal mask holds, read on the thread itself.
struct MaskSeen {
    sigset_t mask;
};

uint32_t ReadMask(void* argument)
{
    pthread_sigmask(SIG_BLOCK, nullptr, &static_cast<MaskSeen*>(argument)->mask);
    return 0;
}

// A signal sent to the process goes to a thread that does not block it: the
// host's, never one of ours. A fault raised in the thread itself must still
// reach the process's handler, and the creator keeps its own mask.
TEST_F(ThreadTest, ThreadsBlockEverySignalButTheFaultsForTheirWholeLife)
{
    sigset_t hostMask;
    sigemptyset(&hostMask);
    sigaddset(&hostMask, SIGUSR2);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &hostMask, &before), 0);

    MaskSeen seen{};
    {
        Os::Thread thread(&ReadMask, &seen, "Masked", Os::Thread::SystemDefault, 0, 0);
    }
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, &before, &after);

    for (int blocked : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGCHLD, SIGRTMIN + 1})
        EXPECT_EQ(sigismember(&seen.mask, blocked), 1) << "signal " << blocked << " reaches the thread";
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        EXPECT_EQ(sigismember(&seen.mask, fault), 0) << "fault " << fault << " is blocked";
    EXPECT_EQ(sigismember(&after, SIGUSR2), 1) << "the creator lost its own mask";
    EXPECT_EQ(sigismember(&after, SIGTERM), 0) << "the creator kept the thread's mask";
}

// A routine that needs more stack than Linux's 16 KiB minimum.
uint32_t UseStack(void* argument)
{
    volatile char frame[48 * 1024];
    std::memset(const_cast<char*>(frame), 1, sizeof frame);
    *static_cast<std::atomic<int>*>(argument) += frame[sizeof frame - 1];
    return 0;
}

TEST_F(ThreadTest, SmallStackSizesAreRoundedUpToAUsableStack)
{
    std::atomic<int> ran{0};
    for (uint32_t stackSize : {0u, 2048u, 16384u, 16385u, 1024u * 1024u}) {
        SCOPED_TRACE(stackSize);
        Os::Thread thread(&UseStack, &ran, "Stack", Os::Thread::SystemDefault, 0, stackSize);
        EXPECT_TRUE(thread.Join());
    }
    EXPECT_EQ(ran, 5);
}

TEST_F(ThreadTest, ThreadsStartedAndJoinedFromSeveralThreadsKeepTheirNames)
{
    constexpr int kCreators = 4;
    constexpr int kThreadsEach = 25;
    std::atomic<int> misnamed{0};
    auto check = [](void* argument) -> uint32_t {
        if (OwnName() != u"Many")
            ++*static_cast<std::atomic<int>*>(argument);
        return 0;
    };
    std::vector<std::thread> creators;
    for (int c = 0; c < kCreators; ++c) {
        creators.emplace_back([&] {
            for (int i = 0; i < kThreadsEach; ++i) {
                Os::Thread thread(check, &misnamed, "Many", Os::Thread::SystemDefault, 0, 0);
                thread.Join();
            }
        });
    }
    for (auto& creator : creators)
        creator.join();
    EXPECT_EQ(misnamed, 0);
}

// Linux gives an ended thread's id to the next thread. A successor's name
// must survive the join of the thread that had the id before.
TEST_F(ThreadTest, JoinKeepsTheNameOfASuccessorWithTheSameId)
{
    FirstLine seen;
    Os::Thread thread(&RecordFirstLine, &seen, "Ended", Os::Thread::SystemDefault, 0, 0);
    // Wait until the kernel has let go of the id, without joining.
    ASSERT_TRUE(WaitUntil([&] { return seen.ran.load(); }));
    ASSERT_TRUE(Os::test_support::WaitUntilTaskEnded(seen.id));
    const unsigned id = seen.id;
    Os::ThreadNameRegistry::SetName(id, u"Successor");

    ASSERT_TRUE(thread.Join());
    EXPECT_EQ(Os::GetThreadName(id), u"Successor");
    Os::ThreadNameRegistry::RemoveName(id);
}

TEST_F(ThreadTest, JoinRemovesANameTheThreadWasGivenWhileRunning)
{
    struct Rename {
        std::atomic<unsigned> id{0};
    } rename;
    {
        Os::Thread thread(
            [](void* argument) -> uint32_t {
                Os::ThreadNameRegistry::SetName(Os::GetCurrentThreadId(), u"Renamed");
                static_cast<Rename*>(argument)->id = Os::GetCurrentThreadId();
                return 0;
            },
            &rename, "Original", Os::Thread::SystemDefault, 0, 0);
    }
    EXPECT_EQ(Os::GetThreadName(rename.id), Decimal(rename.id));
}

// ---------------------------------------------------------------------------
// Priorities

TEST_F(ThreadTest, PriorityOutsideOneToFourKeepsTheSystemsPriority)
{
    const auto own = Os::ThreadDetail::GetCallingThreadSchedulingForTesting();
    for (int value : {0, 5, -1}) {
        SCOPED_TRACE(value);
        FirstLine seen;
        Os::Thread thread(&RecordFirstLine, &seen, "Default", Os::Thread::Priority(value), 0, 0);
        ASSERT_TRUE(thread.Join());
        EXPECT_EQ(seen.scheduling.realtime, own.realtime);
        EXPECT_EQ(seen.scheduling.nice, own.nice);
    }
}

TEST_F(ThreadTest, PrioritiesMapToNiceValuesAndRealtime)
{
    const auto own = Os::ThreadDetail::GetCallingThreadSchedulingForTesting();
    ASSERT_FALSE(own.realtime);
    struct Case {
        Os::Thread::Priority priority;
        int nice;
    };
    const Case cases[] = {
        {Os::Thread::BelowNormal, std::min(own.nice + 5, 19)},
        {Os::Thread::Normal, own.nice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        FirstLine seen;
        Os::Thread thread(&RecordFirstLine, &seen, "Prioritised", c.priority, 0, 0);
        ASSERT_TRUE(thread.Join());
        EXPECT_TRUE(seen.ran);
        EXPECT_FALSE(seen.scheduling.realtime);
        EXPECT_EQ(seen.scheduling.nice, c.nice);
    }

    // Raising the priority takes a right the process may lack; without it
    // the thread starts all the same with the system's priority.
    FirstLine above;
    Os::Thread(&RecordFirstLine, &above, "Above", Os::Thread::AboveNormal, 0, 0).Join();
    EXPECT_TRUE(above.ran);
    EXPECT_TRUE(above.scheduling.nice == std::max(own.nice - 5, -20) || above.scheduling.nice == own.nice)
        << above.scheduling.nice;

    FirstLine critical;
    Os::Thread(&RecordFirstLine, &critical, "Critical", Os::Thread::TimeCritical, 0, 0).Join();
    EXPECT_TRUE(critical.ran);
    EXPECT_TRUE(critical.scheduling.realtime || critical.scheduling.nice == own.nice);
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(ThreadTest, FailedStartEndsTheThreadWithoutRunningTheRoutine)
{
    struct Case {
        Os::ThreadDetail::Step step;
        Os::Thread::Priority priority;
        const char* line;
    };
    const Case cases[] = {
        {Os::ThreadDetail::Step::Create, Os::Thread::SystemDefault, "_beginthreadex() failure:  11"},
        {Os::ThreadDetail::Step::Priority, Os::Thread::BelowNormal, "SetThreadPriority() failure:  11"},
        {Os::ThreadDetail::Step::Resume, Os::Thread::SystemDefault, "ResumeThread() failure:  11"},
    };
    const std::u16string eagainText = kiv::wstring(std::strerror(EAGAIN));
    ASSERT_TRUE(Os::test_support::SettleFirstThread());
    const size_t tasksBefore = Os::test_support::TaskCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        FirstLine seen;
        unsigned madeId = 1;
        Os::ThreadDetail::FailNextStartForTesting(c.step, EAGAIN, &madeId);
        try {
            Os::Thread thread(&RecordFirstLine, &seen, "Failing", c.priority, 0, 0);
            ADD_FAILURE() << "no exception";
        } catch (const Os::os_exception& e) {
            EXPECT_EQ(e.code(), EAGAIN);
            EXPECT_EQ(e.text(), eagainText);
        }
        EXPECT_FALSE(seen.ran);
        EXPECT_EQ(Os::test_support::SettledTaskCount(tasksBefore), tasksBefore);
        if (c.step == Os::ThreadDetail::Step::Create) {
            EXPECT_EQ(madeId, 0u);
        } else {
            EXPECT_NE(madeId, 0u);
            EXPECT_EQ(Os::GetThreadName(madeId), Decimal(madeId));
        }
        EXPECT_TRUE(AnyLineHas(c.line));
        EXPECT_TRUE(AnyLineHas("OS error 11: " + kiv::string<char>(eagainText)));
    }

    // The failure point is used up: the next thread starts.
    FirstLine seen;
    Os::Thread(&RecordFirstLine, &seen, "Healthy", Os::Thread::SystemDefault, 0, 0).Join();
    EXPECT_TRUE(seen.ran);
}

// A thread that joins itself: the wait fails, is logged with the caller's
// name, and the thread object stays joinable by its owner.
TEST_F(ThreadTest, FailedJoinIsLoggedAndKeepsTheThread)
{
    struct SelfJoin {
        std::promise<Os::Thread*> thread;
        std::atomic<int> result{-1};
    } self;
    auto routine = [](void* argument) -> uint32_t {
        auto& s = *static_cast<SelfJoin*>(argument);
        s.result = s.thread.get_future().get()->Join() ? 1 : 0;
        return 0;
    };
    {
        Os::Thread thread(routine, &self, "SelfJoiner", Os::Thread::SystemDefault, 0, 0);
        self.thread.set_value(&thread);
        EXPECT_TRUE(thread.Join());
    }
    EXPECT_EQ(self.result, 0);
    EXPECT_TRUE(AnyLineHas("error " + std::to_string(EDEADLK) + " joining thread SelfJoiner"));
}

// A routine may destroy its own thread object. Nobody can join the thread
// then: it is let go, ends on its own and takes its name with it, and
// nothing of the destroyed object is touched afterwards.
TEST_F(ThreadTest, ThreadDestroyingItsOwnObjectEndsOnItsOwn)
{
    struct SelfDestroy {
        std::promise<Os::Thread*> thread;
        std::atomic<unsigned> id{0};
    } self;
    auto routine = [](void* argument) -> uint32_t {
        auto& s = *static_cast<SelfDestroy*>(argument);
        const unsigned id = Os::GetCurrentThreadId();
        delete s.thread.get_future().get();
        EXPECT_EQ(OwnName(), u"SelfDestroyer");
        s.id = id;
        return 0;
    };
    self.thread.set_value(new Os::Thread(routine, &self, "SelfDestroyer", Os::Thread::SystemDefault, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return self.id != 0; }));
    ASSERT_TRUE(Os::test_support::WaitUntilTaskEnded(self.id));
    EXPECT_EQ(Os::GetThreadName(self.id), Decimal(self.id));
    Os::ThreadNameRegistry::RemoveName(self.id);
    EXPECT_FALSE(AnyLineHas("joining thread")) << testing::PrintToString(Lines());
}

// What Os::IsInheritedByFork tells in a child forked now; the child ends at
// once, without its exit handlers.
bool ChildIsInherited()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(Os::IsInheritedByFork() ? 1 : 0);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// A child inherits the threads that ran at the fork, joined or not yet:
// one let go counts until its routine has returned.
TEST_F(ThreadTest, AChildForkedWhileAThreadRunsIsInherited)
{
    EXPECT_FALSE(ChildIsInherited()) << "no thread ran yet";

    struct Gate {
        std::promise<void> release;
        std::shared_future<void> released{release.get_future().share()};
        std::promise<Os::Thread*> thread;
        std::atomic<unsigned> id{0};
        // The let-go thread's last touch of the gate.
        std::atomic<bool> passed{false};
    };
    Gate joined;
    auto wait = [](void* argument) -> uint32_t {
        static_cast<Gate*>(argument)->released.wait();
        return 0;
    };
    {
        Os::Thread thread(wait, &joined, "Waiter", Os::Thread::SystemDefault, 0, 0);
        EXPECT_TRUE(ChildIsInherited());
        joined.release.set_value();
        ASSERT_TRUE(thread.Join());
        EXPECT_FALSE(ChildIsInherited()) << "joined";
    }

    Gate letGo;
    auto destroyOwnObject = [](void* argument) -> uint32_t {
        auto& gate = *static_cast<Gate*>(argument);
        delete gate.thread.get_future().get();
        gate.id = Os::GetCurrentThreadId();
        gate.released.wait();
        gate.passed = true;
        return 0;
    };
    letGo.thread.set_value(new Os::Thread(destroyOwnObject, &letGo, "LetGo", Os::Thread::SystemDefault, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return letGo.id != 0; }));
    EXPECT_TRUE(ChildIsInherited()) << "let go and still running";
    letGo.release.set_value();
    ASSERT_TRUE(WaitUntil([&] { return letGo.passed.load(); }));
    ASSERT_TRUE(Os::test_support::WaitUntilTaskEnded(letGo.id));
    EXPECT_FALSE(ChildIsInherited()) << "let go and ended";
    EXPECT_FALSE(Os::IsInheritedByFork()) << "the parent itself";
}

} // namespace
