#include "lumeno_application.h"
#include "lumeno_application_internal.h"

#include "event_dispatcher.h"
#include "host_interface_internal.h"
#include "static_teardown.h"

#include "artnet/adapter.h"
#include "kivlib/exception.h"
#include "kivlib/string.h"
#include "net/address.h"
#include "os/log.h"
#include "os/os.h"
#include "os/patience.h"
#include "os/platform.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaType>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <clocale>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// The thread's exit code when it could not build the application.
constexpr uint32_t kStartFailed = 1;

std::atomic<LumenoApplicationDetail::StartHook> g_startHook{nullptr};

Os::Log::Context& Context()
{
    return LumenoIn::GetLogContext();
}

// The text of the exception being handled.
std::string CurrentExceptionText()
{
    try {
        throw;
    } catch (const kiv::exception& e) {
        return kiv::string<char>(e.what());
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Qt sets the process's locale from the environment when it makes the first
// application; the host's is put back.
class KeptLocale {
public:
    KeptLocale()
    {
        if (const char* name = std::setlocale(LC_ALL, nullptr))
            m_name = name;
    }
    KeptLocale(const KeptLocale&) = delete;
    KeptLocale& operator=(const KeptLocale&) = delete;
    ~KeptLocale()
    {
        if (!m_name.empty())
            std::setlocale(LC_ALL, m_name.c_str());
    }

private:
    std::string m_name;
};

// The claim below stands on Qt 5's type registry: a name entered again with
// the same size and flags keeps its entry and the entry's meta-object (with
// other flags Qt 5 ORs them in and replaces the meta-object), and
// unregisterType frees the name for the next entry. Qt 6 has neither call.
static_assert(QT_VERSION_MAJOR == 5, "the Qt application's claim is built on Qt 5's type registry");

// This copy's own, unlike anything of Qt's or another copy's.
const QMetaObject* Mine()
{
    return &LumenoApplication::staticMetaObject;
}

// A name in Qt's type registry that one copy of the library at a time holds:
// the copy whose meta-object the name's entry carries. The copies are loaded
// RTLD_LOCAL, so nothing of their own is common to them, and a name in the
// environment or the file system would be left in the host's; Qt Core is
// loaded once, though, and its registry enters a name in one step under its
// own lock. Every copy enters the name with the same size and flags
// (LumenoApplicationDetail::kClaimSize, kClaimFlags): Qt ends the process when the size
// differs. Nothing of it outlives the process.
class RegistryName {
public:
    enum class Outcome { Mine, Another, Unavailable };

    explicit RegistryName(const char* name) : m_name(name) {}
    RegistryName(const RegistryName&) = delete;
    RegistryName& operator=(const RegistryName&) = delete;

    // Enters the name, or finds it entered. Unavailable when Qt's registry
    // takes no entry (its statics are gone).
    Outcome Take()
    {
        const int type = QMetaType::registerNormalizedType(m_name, &Destruct, &Construct, LumenoApplicationDetail::kClaimSize,
                                                           LumenoApplicationDetail::kClaimFlags, Mine());
        if (type < QMetaType::User)
            return Outcome::Unavailable;
        if (QMetaType::metaObjectForType(type) != Mine())
            return Outcome::Another;
        m_type = type;
        return Outcome::Mine;
    }

    void Release()
    {
        if (Held())
            QMetaType::unregisterType(m_type);
        m_type = QMetaType::UnknownType;
    }

    bool Held() const { return m_type != QMetaType::UnknownType; }

    // Entered with another copy's meta-object.
    bool HeldByAnother() const
    {
        const int type = QMetaType::type(m_name.constData());
        return type >= QMetaType::User && QMetaType::metaObjectForType(type) != Mine();
    }

private:
    // Nothing is ever made of the type.
    static void Destruct(void*) {}
    static void* Construct(void* where, const void*) { return where; }

    const QByteArray m_name;
    int m_type = QMetaType::UnknownType;
};

// Looking at the process's Qt application, making one and deleting it is one
// step for every copy of the library in the process: else two copies started
// at once both find none and both make one. A copy holds this key for
// milliseconds (while it looks, makes or deletes), so one that finds it held
// waits its turn, within a bound: a copy that never lets it go (one whose
// threads a fork left behind) does not hang the others.
class ApplicationKey {
public:
    ApplicationKey()
    {
        Os::WaitWithPatience(LumenoApplicationDetail::kClaimPatience,
                             [this] { return (m_outcome = m_name.Take()) != RegistryName::Outcome::Another; });
    }
    ApplicationKey(const ApplicationKey&) = delete;
    ApplicationKey& operator=(const ApplicationKey&) = delete;
    ~ApplicationKey() { m_name.Release(); }

    RegistryName::Outcome Outcome() const { return m_outcome; }

private:
    RegistryName m_name{LumenoApplicationDetail::kApplicationClaimName};
    RegistryName::Outcome m_outcome;
};

// The Qt application the library's objects live under. A host that is a Qt
// program has one: the library uses it and builds none, as a second one
// would take over the host's. Otherwise the library makes one of its own on
// the library thread: a core application, as the library shows nothing and
// a GUI application's start looks up the user's runtime directory (making it
// when the environment names none) and loads a platform plugin. It gets the
// library's own event dispatcher, so that Qt makes none for the thread: Qt's
// GLib one would take the process's default GLib main context, which the
// host's main loop owns when the host runs one.
//
// The application of another copy of the library is never used: that copy
// deletes it when it is shut down, whatever still lives under it. A copy
// that makes its application enters a second name, its owner mark, for as
// long as the application lives: an application there while another copy's
// mark is entered is that copy's. No host can enter a copy's meta-object.
class QtApplication {
public:
    QtApplication() = default;
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;
    ~QtApplication() { Release(); }

    // False, logged, when the application there is another copy's or the
    // key cannot be had.
    bool Claim()
    {
        const ApplicationKey key;
        if (key.Outcome() == RegistryName::Outcome::Unavailable) {
            OS_LOG(Context(), Os::Log::kError, "The Qt application cannot be claimed; the library does not start");
            return false;
        }
        if (key.Outcome() == RegistryName::Outcome::Another) {
            OS_LOG(Context(), Os::Log::kError,
                   "Another copy of the library has held the Qt application's claim for "
                       << static_cast<unsigned>(LumenoApplicationDetail::kClaimPatience.count())
                       << " s; the library does not start");
            return false;
        }
        if (QCoreApplication::instance() != nullptr) {
            if (!m_owner.HeldByAnother())
                return true;
            OS_LOG(Context(), Os::Log::kError,
                   "The Qt application belongs to another copy of the library; the library does not start");
            return false;
        }
        if (m_owner.Take() != RegistryName::Outcome::Mine) {
            OS_LOG(Context(), Os::Log::kError, "The Qt application cannot be claimed; the library does not start");
            return false;
        }
        const KeptLocale locale;
        QThread::currentThread()->setEventDispatcher(new LumenoEventDispatcher);
        m_own = std::make_unique<QCoreApplication>(m_argc, m_argv);
        return true;
    }

    // Deletes the library's own application, if it made one, and takes its
    // owner mark out. Without the key when it cannot be had: the application
    // goes all the same, and the mark with it while Qt's registry is there.
    void Release()
    {
        if (!m_own && !m_owner.Held())
            return;
        const ApplicationKey key;
        m_own.reset();
        if (key.Outcome() != RegistryName::Outcome::Unavailable)
            m_owner.Release();
    }

private:
    // Qt keeps references to the count and the vector. No arguments: a
    // program name would be read with the locale's codec, whose making holds
    // a lock of Qt's that an exit under way may destroy.
    char* m_argv[1] = {nullptr};
    int m_argc = 0;
    RegistryName m_owner{LumenoApplicationDetail::kApplicationOwnerName};
    std::unique_ptr<QCoreApplication> m_own;
};

// Deleting the library's own Qt application waits for Qt's global thread
// pool, which the deletion makes when there is none. The pool is a Qt
// object, so only this thread can make it: made here, with the application,
// and the library's stop, registered right after it, runs before it goes. An
// exit that destroys it earlier, during the build, does so before any
// deletion, which then finds none to wait for.
void MakeThreadPoolOfOwnApplication()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || application->thread() != QThread::currentThread())
        return;
    QThreadPool::globalInstance();
    if (LumenoHost::StopBeforeWhatExistsNow != nullptr)
        LumenoHost::StopBeforeWhatExistsNow();
}

// The Os layer, the Qt application and the application; null, logged and
// with the rest undone, when one of them fails.
std::unique_ptr<LumenoApplication> Build(QtApplication& qt, unsigned int startValue)
{
    try {
        Os::Initialize();
    } catch (...) {
        OS_LOG(Context(), Os::Log::kError, "Os initialization failed: " << CurrentExceptionText());
        return nullptr;
    }
    try {
        if (LumenoApplicationDetail::StartHook hook = g_startHook.load())
            hook();
        if (qt.Claim()) {
            MakeThreadPoolOfOwnApplication();
            return std::make_unique<LumenoApplication>(startValue);
        }
    } catch (...) {
        OS_LOG(Context(), Os::Log::kError, "Application construction failed: " << CurrentExceptionText());
    }
    qt.Release();
    Os::Shutdown();
    return nullptr;
}

// The event loop's exit code; an exception that leaves the loop ends it.
int Run(LumenoApplication& application)
{
    try {
        return application.Exec();
    } catch (...) {
        OS_LOG(Context(), Os::Log::kError, "Event loop failed: " << CurrentExceptionText());
        return 1;
    }
}

} // namespace

LumenoApplication::LumenoApplication(unsigned int startValue)
    : m_input(this, startValue),
      m_dispatcher(QAbstractEventDispatcher::instance())
{
    InitAdapter();
    // A transceiver that cannot start leaves the library running without
    // Art-Net traffic; nothing retries.
    m_input.Start();
}

LumenoApplication::~LumenoApplication() = default;

void LumenoApplication::InitAdapter()
{
    const std::vector<Os::NetworkAdapter> adapters = Os::Platform().GetAdapterList(Os::Platform::Protocol::ArtNet);
    std::u16string name;
    if (adapters.empty()) {
        OS_LOG(Context(), Os::Log::kInformation, "No valid adapter for LumenoNet found");
    } else {
        const Os::NetworkAdapter& adapter = adapters.front();
        name = adapter.GetName();
        OS_LOG(Context(), Os::Log::kInformation, "LumenoNet found " << Net::Address(adapter.GetIp()));
    }
    ArtNet::Adapter::Set(name);
    ArtNet::Adapter::Initialize();
}

int LumenoApplication::Exec()
{
    while (!m_exitRequested.load())
        m_loop.processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}

void LumenoApplication::RequestExit()
{
    // A wake-up rather than an event: once a host's application has gone
    // (the host returned from main without a shutdown), Qt delivers no event
    // to the library thread.
    m_exitRequested = true;
    m_dispatcher->wakeUp();
}

uint32_t LumenoMain(void* startValue)
{
    if (!LumenoHost::HostInterfaceDetail::BeginBuild()) {
        LumenoHost::HostInterfaceDetail::ReportStartOutcome();
        return kStartFailed;
    }
    const unsigned int value = startValue != nullptr ? *static_cast<const unsigned int*>(startValue) : 0;
    // Declared before the application, which lives under it.
    QtApplication qt;
    std::unique_ptr<LumenoApplication> application = Build(qt, value);
    if (!application) {
        LumenoHost::HostInterfaceDetail::ReportStartOutcome();
        return kStartFailed;
    }
    LumenoHost::HostInterfaceDetail::RecordApplication(application.get());
    LumenoHost::HostInterfaceDetail::ReportStartOutcome();
    LumenoHost::HostInterfaceDetail::CallRunningCallback();

    const int exitCode = Run(*application);

    LumenoHost::HostInterfaceDetail::ClearApplication();
    application.reset();
    qt.Release();
    Os::Shutdown();
    LumenoHost::HostInterfaceDetail::ReportEnd();
    return static_cast<uint32_t>(exitCode);
}

void LumenoMakeQtStatics()
{
    // The type registry, which the claim on the application enters.
    QMetaType::type("LumenoNoBuiltInType");
    // The application's names and paths.
    QCoreApplication::applicationName();
}

void LumenoApplicationDetail::SetStartHookForTesting(StartHook hook)
{
    g_startHook = hook;
}
