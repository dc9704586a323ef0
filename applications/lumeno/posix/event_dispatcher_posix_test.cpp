// The library's event dispatcher under a real Qt event loop: a
// QCoreApplication made with it on the test's thread, as the library makes
// its own. Its wait is an eventfd and a poll; the socket notifiers watch the
// ends of a socket pair. The contract table runs each of its cases under
// this dispatcher and under Qt's own Unix one, which main asks Qt for.

#include "lumeno/event_dispatcher.h"

#include "os/debug_output_test_support.h"
#include "os/log_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>
#include <QtGlobal>

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A wait that nothing ends in time has hung; a healthy one takes
// milliseconds.
constexpr int kPatienceMs = 60000;

// Hands each event it gets to a function.
class Receiver : public QObject {
public:
    explicit Receiver(std::function<void(QEvent*)> handle) : m_handle(std::move(handle)) {}
    bool event(QEvent* event) override
    {
        m_handle(event);
        return true;
    }

private:
    std::function<void(QEvent*)> m_handle;
};

// A Qt application on the test's thread, on the dispatcher given, or on the
// one Qt makes itself when given none.
class Application {
public:
    explicit Application(QAbstractEventDispatcher* dispatcher)
    {
        if (dispatcher != nullptr)
            QThread::currentThread()->setEventDispatcher(dispatcher);
        m_application = std::make_unique<QCoreApplication>(m_argc, m_argv);
    }

private:
    int m_argc = 1;
    char m_name[16] = "dispatcher-test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_application;
};

// Runs the application's loop until something quits it; false when the
// patience ran out first.
bool Exec()
{
    bool patienceRanOut = false;
    Receiver watchdog([&](QEvent* event) {
        if (event->type() != QEvent::Timer)
            return;
        patienceRanOut = true;
        QCoreApplication::quit();
    });
    watchdog.startTimer(kPatienceMs);
    QCoreApplication::exec();
    return !patienceRanOut;
}

class EventDispatcherTest : public testing::Test {
protected:
    // Owned by the application once it is made.
    LumenoEventDispatcher* m_dispatcher = new LumenoEventDispatcher;

private:
    Application m_application{m_dispatcher};
};

TEST_F(EventDispatcherTest, TheApplicationUsesIt)
{
    EXPECT_EQ(QAbstractEventDispatcher::instance(), m_dispatcher);
}

// Timers of 30, 10 and 20 ms, each killed when it fires, and one of 15 ms
// removed before it is due: they fire in the order of their intervals, the
// removed one never. Started
// together, they are due in that order however late the loop gets to them.
TEST_F(EventDispatcherTest, TimersFireInOrderAndCanBeRemoved)
{
    std::vector<int> fired;
    Receiver timers([&](QEvent* event) {
        if (event->type() != QEvent::Timer)
            return;
        const int id = static_cast<QTimerEvent*>(event)->timerId();
        fired.push_back(id);
        timers.killTimer(id);
        if (fired.size() == 3)
            QCoreApplication::quit();
    });
    const int thirty = timers.startTimer(30);
    const int ten = timers.startTimer(10);
    const int removed = timers.startTimer(15);
    const int twenty = timers.startTimer(20);
    const QList<QAbstractEventDispatcher::TimerInfo> registered = m_dispatcher->registeredTimers(&timers);
    ASSERT_EQ(registered.size(), 4);
    EXPECT_EQ(registered[0].timerId, thirty);
    EXPECT_EQ(registered[0].interval, 30);
    timers.killTimer(removed);
    EXPECT_EQ(m_dispatcher->remainingTime(removed), -1);
    EXPECT_GE(m_dispatcher->remainingTime(thirty), 0);
    ASSERT_TRUE(Exec());
    EXPECT_EQ(fired, (std::vector<int>{ten, twenty, thirty}));
    EXPECT_TRUE(m_dispatcher->registeredTimers(&timers).isEmpty());
}

// A timer goes on firing at its interval until it is killed, here from its
// own handler, and one killed by the handler of a timer due before it does
// not fire.
TEST_F(EventDispatcherTest, ARepeatingTimerFiresUntilKilledAndAKilledOneNever)
{
    int ticks = 0;
    int victimFired = 0;
    int ticker = 0;
    int victim = 0;
    Receiver timers([&](QEvent* event) {
        if (event->type() != QEvent::Timer)
            return;
        const int id = static_cast<QTimerEvent*>(event)->timerId();
        if (id == victim)
            ++victimFired;
        if (id != ticker || ++ticks < 3)
            return;
        timers.killTimer(ticker);
        QCoreApplication::quit();
    });
    bool killed = false;
    Receiver killer([&](QEvent* event) {
        if (event->type() != QEvent::Timer || killed)
            return;
        timers.killTimer(victim);
        killed = true;
    });
    ticker = timers.startTimer(1);
    // Due with the killer, which was started first with the same interval.
    killer.startTimer(2);
    victim = timers.startTimer(2);
    ASSERT_TRUE(Exec());
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(killed);
    EXPECT_EQ(victimFired, 0);
}

// A wait with nothing due ends when another thread wakes the dispatcher, and
// events that thread posts are delivered on this one, in order.
TEST_F(EventDispatcherTest, EventsPostedFromAnotherThreadEndAWaitAndAreDelivered)
{
    const std::thread::id mine = std::this_thread::get_id();
    std::vector<int> delivered;
    bool onThisThread = true;
    // Qt's own lock around its queue of posted events is a futex of its own,
    // which the thread sanitizer does not see: this one tells it that each
    // event was made before it is read.
    std::mutex posting;
    Receiver receiver([&](QEvent* event) {
        { const std::lock_guard<std::mutex> posted(posting); }
        if (event->type() < QEvent::User)
            return;
        onThisThread = onThisThread && std::this_thread::get_id() == mine;
        delivered.push_back(event->type() - QEvent::User);
        if (delivered.size() == 3)
            QCoreApplication::quit();
    });
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int k = 0; k < 3; ++k) {
            const std::lock_guard<std::mutex> posted(posting);
            QCoreApplication::postEvent(&receiver, new QEvent(static_cast<QEvent::Type>(QEvent::User + k)));
        }
    });
    const bool ended = Exec();
    poster.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(onThisThread);
}

// processEvents with WaitForMoreEvents and nothing else to wait for returns
// once another thread wakes it, the wake-up given before or during the wait.
TEST_F(EventDispatcherTest, AWakeUpFromAnotherThreadEndsAWait)
{
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "woken before the wait" : "woken during the wait");
        bool patienceRanOut = false;
        Receiver patience([&](QEvent* event) { patienceRanOut = patienceRanOut || event->type() == QEvent::Timer; });
        patience.startTimer(kPatienceMs);
        std::thread waker([&] {
            if (!before)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_dispatcher->wakeUp();
        });
        if (before)
            waker.join();
        m_dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
        if (!before)
            waker.join();
        EXPECT_FALSE(patienceRanOut) << "only the patience ended the wait";
        EXPECT_FALSE(m_dispatcher->hasPendingEvents()) << "the wait left its wake-up";
    }
}

// QEventLoop::exit from another thread interrupts the wait of the loop's
// thread.
TEST_F(EventDispatcherTest, AnExitFromAnotherThreadEndsTheLoop)
{
    QEventLoop loop;
    Receiver patience([&](QEvent* event) {
        if (event->type() == QEvent::Timer)
            loop.exit(-1);
    });
    patience.startTimer(kPatienceMs);
    std::thread exiter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.exit(5);
    });
    EXPECT_EQ(loop.exec(), 5);
    exiter.join();
}

class SocketPair {
public:
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_ends), 0); }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    ~SocketPair()
    {
        close(m_ends[0]);
        close(m_ends[1]);
    }
    int operator[](int k) const { return m_ends[k]; }

private:
    int m_ends[2] = {-1, -1};
};

// Calls a function for each activation it gets.
class Notifier : public QSocketNotifier {
public:
    Notifier(int descriptor, Type type, std::function<void()> activated)
        : QSocketNotifier(descriptor, type),
          m_activated(std::move(activated))
    {
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::SockAct)
            m_activated();
        return QSocketNotifier::event(event);
    }

private:
    std::function<void()> m_activated;
};

// A read notifier fires once another thread writes to the other end; a
// write notifier fires on a socket with room; a disabled one stays quiet.
TEST_F(EventDispatcherTest, SocketNotifiersFire)
{
    SocketPair pair;
    int reads = 0;
    int writes = 0;
    int disabledActivations = 0;
    Notifier reader(pair[0], QSocketNotifier::Read, [&] {
        char byte = 0;
        EXPECT_EQ(read(pair[0], &byte, 1), 1);
        ++reads;
        QCoreApplication::quit();
    });
    std::unique_ptr<Notifier> writer;
    writer = std::make_unique<Notifier>(pair[1], QSocketNotifier::Write, [&] {
        ++writes;
        writer->setEnabled(false);
    });
    Notifier disabled(pair[1], QSocketNotifier::Read, [&] { ++disabledActivations; });
    disabled.setEnabled(false);
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const char byte = 'x';
        // Data for the disabled notifier's end first.
        EXPECT_EQ(write(pair[0], &byte, 1), 1);
        EXPECT_EQ(write(pair[1], &byte, 1), 1);
    });
    const bool ended = Exec();
    sender.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(disabledActivations, 0);
}

// ---- The contract shared with Qt's own Unix dispatcher ----------------------

// Everything said while it lives: Qt's messages, the library's log records
// and lines on the standard error, where Qt's Unix dispatcher reports a poll
// that failed. The debugger output, which repeats the log on the standard
// error, stays quiet; what the standard error got is passed on at the end.
class Reports {
public:
    Reports()
        : m_previousHandler(qInstallMessageHandler(&Reports::CollectMessage)),
          m_capture(std::tmpfile()),
          m_standardError(::dup(STDERR_FILENO))
    {
        Os::test_support::LogRecorder::Shared().Take();
        MessageCount() = 0;
        ::dup2(::fileno(m_capture), STDERR_FILENO);
    }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;
    ~Reports()
    {
        ::dup2(m_standardError, STDERR_FILENO);
        ::close(m_standardError);
        const std::string captured = StandardError();
        ::fwrite(captured.data(), 1, captured.size(), stderr);
        std::fclose(m_capture);
        qInstallMessageHandler(m_previousHandler);
    }

    // How many were said so far.
    int Count()
    {
        m_logRecords += static_cast<int>(Os::test_support::LogRecorder::Shared().Take().size());
        const std::string captured = StandardError();
        const auto lines = static_cast<int>(std::count(captured.begin(), captured.end(), '\n'));
        return MessageCount() + m_logRecords + lines;
    }

private:
    static std::atomic<int>& MessageCount()
    {
        static std::atomic<int> count{0};
        return count;
    }
    static void CollectMessage(QtMsgType, const QMessageLogContext&, const QString&) { ++MessageCount(); }

    std::string StandardError() const
    {
        std::string text;
        char chunk[256];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(::fileno(m_capture), chunk, sizeof chunk, at);
            if (got <= 0)
                return text;
            text.append(chunk, static_cast<size_t>(got));
            at += got;
        }
    }

    Os::test_support::QuietDebugOutput m_quiet;
    QtMessageHandler m_previousHandler;
    FILE* m_capture;
    int m_standardError;
    int m_logRecords = 0;
};

// Lowers the process's limit of open descriptors for its life.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &m_saved), 0);
        rlimit lowered = m_saved;
        lowered.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    ~DescriptorLimit() { EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &m_saved), 0); }

private:
    rlimit m_saved{};
};

// A descriptor number that is not open: the lowest free one, until the test
// opens another.
int ClosedDescriptor()
{
    const int descriptor = ::eventfd(0, EFD_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    ::close(descriptor);
    return descriptor;
}

std::string Said(bool value)
{
    return value ? "true" : "false";
}

// A pass with nothing waiting returns false, one that delivered a posted
// event or took a wake-up true.
std::string ProcessEventsSaysWhetherItDidSomething(Reports&)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // Whatever the application's start left.
    for (int pass = 0; pass < 100 && dispatcher->processEvents(QEventLoop::AllEvents); ++pass) {
    }
    int delivered = 0;
    Receiver receiver([&](QEvent* event) { delivered += event->type() == QEvent::User ? 1 : 0; });
    const bool idle = dispatcher->processEvents(QEventLoop::AllEvents);
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    const bool posted = dispatcher->processEvents(QEventLoop::AllEvents);
    const bool afterPosted = dispatcher->processEvents(QEventLoop::AllEvents);
    dispatcher->wakeUp();
    const bool woken = dispatcher->processEvents(QEventLoop::AllEvents);
    const bool afterWoken = dispatcher->processEvents(QEventLoop::AllEvents);
    std::ostringstream out;
    out << "idle " << Said(idle) << "; posted " << Said(posted) << " (delivered " << delivered << "), then "
        << Said(afterPosted) << "; woken " << Said(woken) << ", then " << Said(afterWoken);
    return out.str();
}

// QCoreApplication::processEvents with a time limit passes again while a
// pass did something: each event of a chain posts the next.
std::string ProcessEventsWithATimeLimitFollowsAChain(Reports&)
{
    constexpr int kChain = 5;
    int delivered = 0;
    Receiver chain([&](QEvent* event) {
        if (event->type() == QEvent::User && ++delivered < kChain)
            QCoreApplication::postEvent(&chain, new QEvent(QEvent::User));
    });
    QCoreApplication::postEvent(&chain, new QEvent(QEvent::User));
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPatienceMs);
    return "delivered " + std::to_string(delivered) + " of " + std::to_string(kChain);
}

// A repeating 0 ms timer whose handler runs a nested loop: that loop waits
// for its own end, a timer, and does not spin on the timer being sent.
std::string ANestedLoopInATimersHandlerWaits(Reports&)
{
    // A loop that waits passes once or twice; one that spins passes
    // thousands of times while its end is not due.
    constexpr int kWaitingPasses = 5;
    constexpr int kNestedMs = 50;
    int nestedPasses = -1;
    Receiver ticker([&](QEvent* event) {
        if (event->type() != QEvent::Timer || nestedPasses >= 0)
            return;
        QEventLoop nested;
        Receiver end([&](QEvent* ended) {
            if (ended->type() == QEvent::Timer)
                nested.exit();
        });
        end.startTimer(kNestedMs, Qt::PreciseTimer);
        int passes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++passes; });
        nested.exec();
        QObject::disconnect(counting);
        nestedPasses = passes;
        ticker.killTimer(static_cast<QTimerEvent*>(event)->timerId());
        QCoreApplication::quit();
    });
    ticker.startTimer(0);
    if (!Exec())
        return "the patience ran out";
    if (nestedPasses > kWaitingPasses)
        return "the nested loop spun: " + std::to_string(nestedPasses) + " passes";
    return "the nested loop waited";
}

// Two timers fall due together; the first one's handler runs a nested pass,
// which sends the second. Back in the outer pass, the second is no longer
// due and is not sent again before the event posted after the nested pass.
std::string ATimerSentByANestedPassIsNotSentAgain(Reports&)
{
    constexpr int kIntervalMs = 20;
    std::vector<std::string> happened;
    Receiver quitter([&](QEvent* event) {
        if (event->type() != QEvent::User)
            return;
        happened.push_back("posted");
        QCoreApplication::quit();
    });
    int first = 0;
    int second = 0;
    Receiver timers([&](QEvent* event) {
        if (event->type() != QEvent::Timer)
            return;
        const int id = static_cast<QTimerEvent*>(event)->timerId();
        if (id == second) {
            happened.push_back("second");
            return;
        }
        if (id != first || !happened.empty())
            return;
        happened.push_back("first");
        QCoreApplication::processEvents();
        happened.push_back("first's nested pass ended");
        QCoreApplication::postEvent(&quitter, new QEvent(QEvent::User));
    });
    first = timers.startTimer(kIntervalMs, Qt::PreciseTimer);
    second = timers.startTimer(kIntervalMs, Qt::PreciseTimer);
    // Both due before the loop first looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(kIntervalMs + 10));
    if (!Exec())
        return "the patience ran out";
    std::string words;
    for (const std::string& step : happened)
        words += (words.empty() ? "" : ", ") + step;
    return words;
}

// A second notifier for the same descriptor and type is reported, and takes
// the first one's place: the second is the one activated. The first, gone
// while the second holds the place, is reported again; the second goes
// quietly.
std::string ASecondNotifierForADescriptorAndTypeIsReported(Reports& reports)
{
    SocketPair pair;
    int activatedFirst = 0;
    int activatedSecond = 0;
    auto first = std::make_unique<Notifier>(pair[0], QSocketNotifier::Read, [&] { ++activatedFirst; });
    const int beforeSecond = reports.Count();
    auto second = std::make_unique<Notifier>(pair[0], QSocketNotifier::Read, [&] { ++activatedSecond; });
    const int onSecond = reports.Count() - beforeSecond;
    const char byte = 'x';
    EXPECT_EQ(::write(pair[1], &byte, 1), 1);
    QCoreApplication::processEvents();
    first.reset();
    second.reset();
    std::ostringstream out;
    out << "reported " << onSecond << " on the second, " << reports.Count() << " in all; activated first "
        << activatedFirst << ", second " << activatedSecond;
    return out.str();
}

// A notifier on a descriptor that is not open is reported and disabled at
// the next pass, and never activated.
std::string ANotifierOnADescriptorNotOpenIsReportedAndDisabled(Reports& reports)
{
    int activated = 0;
    Notifier notifier(ClosedDescriptor(), QSocketNotifier::Read, [&] { ++activated; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    std::ostringstream out;
    out << "reported " << reports.Count() << ", enabled " << Said(notifier.isEnabled()) << ", activated "
        << activated;
    return out.str();
}

// A poll over more descriptors than the process may have open fails (with
// EINVAL): that is reported.
std::string APollThatFailsIsReported(Reports& reports)
{
    // Room for whatever the report opens.
    const auto limit = static_cast<rlim_t>(ClosedDescriptor() + 16);
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    for (rlim_t descriptor = 0; descriptor <= limit; ++descriptor)
        notifiers.push_back(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read));
    bool didSomething = true;
    {
        const DescriptorLimit lowered(limit);
        didSomething = QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
    }
    notifiers.clear();
    std::ostringstream out;
    out << "reported " << reports.Count() << ", did something " << Said(didSomething);
    return out.str();
}

struct ContractCase {
    const char* name;
    std::function<std::string(Reports&)> run;
    const char* expected;
};

TEST(EventDispatcherContract, AgreesWithQtsUnixDispatcher)
{
    const ContractCase cases[] = {
        {"processEvents says whether it did something", ProcessEventsSaysWhetherItDidSomething,
         "idle false; posted true (delivered 1), then false; woken true, then false"},
        {"processEvents with a time limit follows a chain of posted events", ProcessEventsWithATimeLimitFollowsAChain,
         "delivered 5 of 5"},
        {"a nested loop in a 0 ms timer's handler waits", ANestedLoopInATimersHandlerWaits,
         "the nested loop waited"},
        {"a timer sent by a nested pass is not sent again", ATimerSentByANestedPassIsNotSentAgain,
         "first, second, first's nested pass ended, posted"},
        {"a second notifier for a descriptor and type", ASecondNotifierForADescriptorAndTypeIsReported,
         "reported 1 on the second, 2 in all; activated first 0, second 1"},
        {"a notifier on a descriptor that is not open", ANotifierOnADescriptorNotOpenIsReportedAndDisabled,
         "reported 1, enabled false, activated 0"},
        {"a poll that fails", APollThatFailsIsReported, "reported 1, did something false"},
    };
    for (const ContractCase& contractCase : cases) {
        SCOPED_TRACE(contractCase.name);
        for (const bool lumeno : {true, false}) {
            SCOPED_TRACE(lumeno ? "LumenoEventDispatcher" : "Qt's Unix dispatcher");
            const Application application(lumeno ? new LumenoEventDispatcher : nullptr);
            ASSERT_STREQ(QAbstractEventDispatcher::instance()->metaObject()->className(),
                         lumeno ? "LumenoEventDispatcher" : "QEventDispatcherUNIX");
            Reports reports;
            EXPECT_EQ(contractCase.run(reports), contractCase.expected);
        }
    }
}

} // namespace

// Qt gives a thread its GLib dispatcher unless QT_NO_GLIB is set when it
// makes one: set before anything of Qt runs, it gets the contract table
// Qt's own Unix dispatcher.
int main(int argc, char** argv)
{
    ::setenv("QT_NO_GLIB", "1", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
