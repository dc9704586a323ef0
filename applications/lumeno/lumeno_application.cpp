#include "lumeno_application.h"
#include "lumeno_application_internal.h"

#include "host_interface_internal.h"
#include "static_teardown.h"

#include "artnet/adapter.h"
#include "kivlib/exception.h"
#include "kivlib/string.h"
#include "net/address.h"
#include "os/log.h"
#include "os/os.h"
#include "os/platform.h"

#include <QCoreApplication>
#include <QLatin1String>
#include <QMetaType>
#include <QStringList>
#include <QTextCodec>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The thread's exit code when it could not build the application.
constexpr uint32_t kStartFailed = 1;

std::atomic<LumenoDetail::StartHook> g_startHook{nullptr};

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

// The program name of the Qt application the library makes. Another copy of
// the library (a second file loaded into the same process) knows it by this.
constexpr char kQtProgramName[] = "liblumeno";

// Looking at the process's Qt application, making one and deleting it is one
// step for every copy of the library in the process: else two copies started
// at once both find none and both make one. The copies are loaded RTLD_LOCAL,
// so nothing of their own is common to them, and a name in the environment or
// the file system would be left in the host's. Qt Core is loaded once, though,
// and its type registry enters a name in one step under its own lock and
// tells which meta-object the entry carries: the copy whose meta-object the
// name carries holds the claim, until it takes the name out again. Nothing of
// it outlives the process. A copy holds it for milliseconds (while it looks,
// makes or deletes), so one that finds it held waits its turn. Every copy
// enters the same size and flags: Qt ends the process when a name comes back
// with other ones.
class ApplicationKey {
public:
    // Waits for the claim; without it when Qt's registry takes no entry (its
    // statics are gone).
    ApplicationKey()
    {
        for (;;) {
            const int type = QMetaType::registerNormalizedType(kName, &Destruct, &Construct, kSize,
                                                               QMetaType::TypeFlags(), Mine());
            if (type < QMetaType::User)
                return;
            if (QMetaType::metaObjectForType(type) == Mine()) {
                m_type = type;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ApplicationKey(const ApplicationKey&) = delete;
    ApplicationKey& operator=(const ApplicationKey&) = delete;
    ~ApplicationKey()
    {
        if (Held())
            QMetaType::unregisterType(m_type);
    }

    bool Held() const { return m_type != QMetaType::UnknownType; }

private:
    static constexpr char kName[] = "LumenoQtApplicationClaim";
    static constexpr int kSize = 1;

    // This copy's own, unlike anything of Qt's.
    static const QMetaObject* Mine() { return &LumenoApplication::staticMetaObject; }
    // Nothing is ever made of the type.
    static void Destruct(void*) {}
    static void* Construct(void* where, const void*) { return where; }

    int m_type = QMetaType::UnknownType;
};

// The Qt application the library's objects live under. A host that is a Qt
// program has one: the library uses it and builds none, as a second one
// would take over the host's. Otherwise the library makes one of its own on
// the library thread: a core application, as the library shows nothing and
// a GUI application's start looks up the user's runtime directory (making it
// when the environment names none) and loads a platform plugin. The
// application of another copy of the library is never used: that copy
// deletes it when it is shut down, whatever still lives under it.
class QtApplication {
public:
    QtApplication() { std::memcpy(m_name, kQtProgramName, sizeof kQtProgramName); }
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;
    ~QtApplication() { Release(); }

    // False, logged, when the application there is another copy's.
    bool Claim()
    {
        const ApplicationKey key;
        if (!key.Held()) {
            OS_LOG(Context(), Os::Log::kError, "The Qt application cannot be claimed; the library does not start");
            return false;
        }
        if (QCoreApplication::instance() != nullptr) {
            if (!IsAnotherCopys())
                return true;
            OS_LOG(Context(), Os::Log::kError,
                   "The Qt application belongs to another copy of the library; the library does not start");
            return false;
        }
        const KeptLocale locale;
        m_own = std::make_unique<QCoreApplication>(m_argc, m_argv);
        return true;
    }

    // Deletes the library's own application, if it made one.
    void Release()
    {
        if (!m_own)
            return;
        const ApplicationKey key;
        m_own.reset();
    }

private:
    static bool IsAnotherCopys()
    {
        const QStringList arguments = QCoreApplication::arguments();
        return !arguments.isEmpty() && arguments.first() == QLatin1String(kQtProgramName);
    }

    // Qt keeps references to the count and the vector.
    char m_name[sizeof kQtProgramName];
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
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
        if (LumenoDetail::StartHook hook = g_startHook.load())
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
    LumenoHost::HostInterfaceDetail::MarkLibraryThread();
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
    return static_cast<uint32_t>(exitCode);
}

void LumenoMakeQtStatics()
{
    // The type registry, which the claim on the application enters.
    QMetaType::type("LumenoNoBuiltInType");
    // The application's names and paths.
    QCoreApplication::applicationName();
    // The codec the application's start reads the program name with.
    QTextCodec::codecForLocale();
}

void LumenoDetail::SetStartHookForTesting(StartHook hook)
{
    g_startHook = hook;
}
