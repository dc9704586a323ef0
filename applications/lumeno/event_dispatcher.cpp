/*
 * Implements Qt's event dispatcher on top of EventDispatcherDetail::Wait. processEvents delivers
 * posted events, builds one Watch per descriptor from the registered socket notifiers, waits for
 * the next timer or a wake-up, then sends socket and timer events. Timers live in an unsorted
 * vector looked up by id, each with a serial, so a timer registered again under the same id during
 * a handler is not taken for the one that was due. Notifiers are kept per descriptor in three
 * slots by type, and m_activated holds those found ready, so that one unregistered by an earlier
 * handler is dropped before its event goes out.
 */
#include "event_dispatcher.h"
#include "event_dispatcher_internal.h"
#include "lumeno_in.h"

#include "os/log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <climits>
#include <utility>

using EventDispatcherDetail::Watch;

namespace {

// By QSocketNotifier::Type.
constexpr uint32_t kReadinessOfType[] = {EventDispatcherDetail::kRead, EventDispatcherDetail::kWrite,
                                         EventDispatcherDetail::kException};
// The number of Notifiers slots and of entries in both tables here, all indexed by
// QSocketNotifier::Type.
constexpr int kTypes = 3;
constexpr const char* kTypeNames[] = {"read", "write", "exception"};

// Tells what befell a notifier, named by its descriptor and type.
void LogNotifier(const QSocketNotifier& notifier, const char* what)
{
    OS_LOG(LumenoIn::GetLogContext(), Os::Log::kError,
           "Socket notifier of descriptor " << static_cast<long>(notifier.socket()) << " for "
                                            << kTypeNames[notifier.type()] << ": " << what);
}

} // namespace

LumenoEventDispatcher::LumenoEventDispatcher(QObject* parent)
    : QAbstractEventDispatcher(parent),
      m_wait(std::make_unique<EventDispatcherDetail::Wait>())
{
}

LumenoEventDispatcher::~LumenoEventDispatcher() = default;

bool LumenoEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    // As Qt's own dispatchers: an interrupt ends the call under way, or the
    // next one, only.
    m_interrupted = false;
    emit awake();
    QCoreApplication::sendPostedEvents();

    const bool timers = !flags.testFlag(QEventLoop::X11ExcludeTimers);
    const bool sockets = !flags.testFlag(QEventLoop::ExcludeSocketNotifiers);
    // An interrupt raised by the awake or posted-event handlers forbids blocking in this call.
    const bool mayWait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !m_interrupted;
    if (mayWait)
        emit aboutToBlock();
    // An event handler asked to leave (QEventLoop::exit).
    if (m_interrupted)
        return false;

    std::vector<Watch> watches = sockets ? Watches() : std::vector<Watch>();
    // Every posted event gives a wake-up, so one taken tells of posted
    // events too.
    const bool woken = m_wait->For(watches, mayWait ? (timers ? TimeToNextTimer() : -1) : 0);
    int sent = sockets ? SendSocketEvents(watches) : 0;
    if (timers)
        sent += SendTimerEvents();
    return woken || sent > 0;
}

bool LumenoEventDispatcher::hasPendingEvents()
{
    return m_wait->WokenUp();
}

void LumenoEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    // try_emplace adds an empty slot array for a new descriptor and leaves an existing one alone;
    // the reference is to this type's slot.
    QSocketNotifier*& place = m_notifiers.try_emplace(notifier->socket(), Notifiers{}).first->second[notifier->type()];
    if (place != nullptr && place != notifier)
        LogNotifier(*notifier, "a second one takes the first one's place");
    place = notifier;
}

void LumenoEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    // Removed from m_activated first, so SendSocketEvents never sends to it, even when the lookup
    // below returns early.
    m_activated.erase(std::remove(m_activated.begin(), m_activated.end(), notifier), m_activated.end());
    const auto found = m_notifiers.find(notifier->socket());
    if (found == m_notifiers.end() || found->second[notifier->type()] == nullptr)
        return;
    if (found->second[notifier->type()] != notifier) {
        LogNotifier(*notifier, "it goes while another holds its place");
        return;
    }
    Notifiers& notifiers = found->second;
    notifiers[notifier->type()] = nullptr;
    // A descriptor with no notifiers left is dropped, so Watches stops waiting on it.
    if (std::all_of(notifiers.begin(), notifiers.end(), [](QSocketNotifier* n) { return n == nullptr; }))
        m_notifiers.erase(found);
}

void LumenoEventDispatcher::registerTimer(int timerId, int interval, Qt::TimerType timerType, QObject* object)
{
    // The first deadline is one interval after registration; the serial grows with each
    // registration, so a reused id still gets a new serial.
    m_timers.push_back(Timer{timerId, interval, timerType, object, Clock::now() + std::chrono::milliseconds(interval),
                             m_nextSerial++, false});
}

bool LumenoEventDispatcher::unregisterTimer(int timerId)
{
    const auto found =
        std::find_if(m_timers.begin(), m_timers.end(), [timerId](const Timer& timer) { return timer.id == timerId; });
    if (found == m_timers.end())
        return false;
    m_timers.erase(found);
    return true;
}

bool LumenoEventDispatcher::unregisterTimers(QObject* object)
{
    const auto kept =
        std::remove_if(m_timers.begin(), m_timers.end(), [object](const Timer& timer) { return timer.object == object; });
    const bool any = kept != m_timers.end();
    m_timers.erase(kept, m_timers.end());
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> LumenoEventDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> infos;
    for (const Timer& timer : m_timers) {
        if (timer.object == object)
            infos.append(TimerInfo(timer.id, timer.interval, timer.type));
    }
    return infos;
}

int LumenoEventDispatcher::remainingTime(int timerId)
{
    const Timer* timer = FindTimer(timerId);
    if (timer == nullptr)
        return -1;
    // Rounded up: 1.2 ms left gives 2. An overdue timer gives 0, not a negative time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(timer->deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void LumenoEventDispatcher::wakeUp()
{
    m_wait->WakeUp();
}

void LumenoEventDispatcher::interrupt()
{
    m_interrupted = true;
    wakeUp();
}

void LumenoEventDispatcher::flush()
{
}

LumenoEventDispatcher::Timer* LumenoEventDispatcher::FindTimer(int timerId)
{
    for (Timer& timer : m_timers) {
        if (timer.id == timerId)
            return &timer;
    }
    return nullptr;
}

int LumenoEventDispatcher::TimeToNextTimer() const
{
    const Timer* earliest = nullptr;
    for (const Timer& timer : m_timers) {
        if (!timer.sending && (earliest == nullptr || timer.deadline < earliest->deadline))
            earliest = &timer;
    }
    if (earliest == nullptr)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest->deadline - Clock::now()).count();
    // A deadline already past gives 0, so the wait only looks; a wait longer than INT_MAX ms is
    // capped to fit the int time-out.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, INT_MAX));
}

// Each timer due now is sent once, earliest first; those that the handlers
// register meanwhile wait for the next call, and one that a loop run by a
// handler has sent meanwhile is no longer due. A timer is set for its next
// interval before its event goes out, and one that fell behind skips what it
// missed.
int LumenoEventDispatcher::SendTimerEvents()
{
    const Clock::time_point now = Clock::now();
    std::vector<const Timer*> due;
    for (const Timer& timer : m_timers) {
        if (timer.deadline <= now)
            due.push_back(&timer);
    }
    // stable_sort keeps registration order among timers with equal deadlines.
    std::stable_sort(due.begin(), due.end(), [](const Timer* a, const Timer* b) { return a->deadline < b->deadline; });
    // Only id and serial are kept, because handlers may add or erase timers, which moves the
    // vector's elements and leaves pointers dangling.
    std::vector<std::pair<int, uint64_t>> order;
    for (const Timer* timer : due)
        order.emplace_back(timer->id, timer->serial);

    int sent = 0;
    for (const auto& [id, serial] : order) {
        Timer* timer = FindTimer(id);
        // Skipped when it is gone, replaced by a new registration, or already sent and advanced by
        // a nested loop.
        if (timer == nullptr || timer->serial != serial || timer->deadline > now)
            continue;
        const std::chrono::milliseconds interval(timer->interval);
        timer->deadline += interval;
        // With interval 10, deadline 100 and now 135, 110 is still past, so the next deadline
        // becomes 145 instead of firing for 110, 120 and 130.
        if (timer->deadline <= now)
            timer->deadline = now + interval;
        // A timer whose handler is still running in an outer call only has its deadline moved.
        if (timer->sending)
            continue;
        timer->sending = true;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(timer->object, &event);
        ++sent;
        // Looked up again, because the handler may have erased the timer or grown the vector.
        if (Timer* after = FindTimer(id); after != nullptr && after->serial == serial)
            after->sending = false;
    }
    return sent;
}

std::vector<Watch> LumenoEventDispatcher::Watches() const
{
    std::vector<Watch> watches;
    watches.reserve(m_notifiers.size());
    for (const auto& [descriptor, notifiers] : m_notifiers) {
        uint32_t wanted = 0;
        for (int type = 0; type < kTypes; ++type) {
            if (notifiers[type] != nullptr)
                wanted |= kReadinessOfType[type];
        }
        // ready starts at 0; Wait::For fills it in.
        watches.push_back(Watch{descriptor, wanted, 0});
    }
    return watches;
}

// A descriptor that is not open would end every wait at once: its notifiers
// are disabled, and logged, as Qt's own dispatchers do.
int LumenoEventDispatcher::SendSocketEvents(const std::vector<Watch>& watches)
{
    m_activated.clear();
    std::vector<QSocketNotifier*> invalid;
    for (const Watch& watch : watches) {
        const auto found = m_notifiers.find(watch.descriptor);
        // A descriptor ready for nothing, or no longer registered, gives no events.
        if (watch.ready == 0 || found == m_notifiers.end())
            continue;
        for (int type = 0; type < kTypes; ++type) {
            QSocketNotifier* notifier = found->second[type];
            if (notifier == nullptr)
                continue;
            // kInvalid marks every notifier of the descriptor, whatever its type.
            if ((watch.ready & EventDispatcherDetail::kInvalid) != 0)
                invalid.push_back(notifier);
            else if ((watch.ready & kReadinessOfType[type]) != 0)
                m_activated.push_back(notifier);
        }
    }
    for (QSocketNotifier* notifier : invalid) {
        LogNotifier(*notifier, "disabled, as the descriptor is not open");
        notifier->setEnabled(false);
    }

    int sent = 0;
    // Taken one at a time from the front, because a handler may unregister a later notifier and so
    // remove it from m_activated.
    while (!m_activated.empty()) {
        QSocketNotifier* notifier = m_activated.front();
        m_activated.erase(m_activated.begin());
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        ++sent;
    }
    return sent;
}
