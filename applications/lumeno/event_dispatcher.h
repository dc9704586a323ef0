#pragma once
// The event dispatcher of the Qt application the library makes on its own
// thread. Qt would give that thread its GLib dispatcher, and with it the
// process's default GLib main context, which belongs to the host's main loop
// when the host runs one (every GTK program does). This one waits on
// descriptors of its own: it delivers posted events, wakes from any thread,
// and runs timers and socket notifiers.

#include <QAbstractEventDispatcher>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace EventDispatcherDetail {
class Wait;
struct Watch;
} // namespace EventDispatcherDetail

class LumenoEventDispatcher : public QAbstractEventDispatcher {
    Q_OBJECT

public:
    // Throws Os::os_exception, logged, when the system gives no wake-up.
    explicit LumenoEventDispatcher(QObject* parent = nullptr);
    ~LumenoEventDispatcher() override;

    // Delivers the posted events, then waits (with WaitForMoreEvents) for the
    // next timer, a socket notifier or a wake-up, and sends what is due. True
    // when it took a wake-up (every posted event gives one) or sent an event,
    // as Qt's own dispatchers: QCoreApplication::processEvents with a time
    // limit passes again while that is so.
    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    // A wake-up is pending: every posted event gives one.
    bool hasPendingEvents() override;

    // A second notifier for a descriptor and type takes the first one's
    // place. That is logged, as is a notifier that goes while another holds
    // its place: Qt warns of both.
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    // Every timer is kept to the millisecond, coarse ones too.
    using QAbstractEventDispatcher::registerTimer;
    void registerTimer(int timerId, int interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    // From any thread.
    void wakeUp() override;
    void interrupt() override;
    void flush() override;

private:
    using Clock = std::chrono::steady_clock;

    struct Timer {
        int id;
        int interval;
        Qt::TimerType type;
        QObject* object;
        Clock::time_point deadline;
        // Tells a timer from a later one with the same id.
        uint64_t serial;
        // Its event is being sent: a loop run by the receiver does not send
        // it again.
        bool sending;
    };

    // The notifiers of one descriptor, by QSocketNotifier::Type.
    using Notifiers = std::array<QSocketNotifier*, 3>;

    Timer* FindTimer(int timerId);
    // Milliseconds to the earliest timer whose event is not being sent,
    // rounded up; -1 without one. A loop that a timer's handler runs waits
    // for the other timers, not for that one.
    int TimeToNextTimer() const;
    int SendTimerEvents();
    std::vector<EventDispatcherDetail::Watch> Watches() const;
    int SendSocketEvents(const std::vector<EventDispatcherDetail::Watch>& watches);

    std::unique_ptr<EventDispatcherDetail::Wait> m_wait;
    std::atomic<bool> m_interrupted{false};
    std::vector<Timer> m_timers;
    uint64_t m_nextSerial = 0;
    std::map<intptr_t, Notifiers> m_notifiers;
    // Activated and not yet sent: a notifier unregistered meanwhile leaves.
    std::vector<QSocketNotifier*> m_activated;
};
