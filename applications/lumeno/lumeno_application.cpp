#include "lumeno_application.h"
#include "lumeno_application_internal.h"

#include "library_lifecycle.h"
#include "qt_application.h"
#include "static_teardown.h"

#include "artnet/adapter.h"
#include "kivlib/exception.h"
#include "kivlib/string.h"
#include "net/address.h"
#include "os/log.h"
#include "os/os.h"
#include "os/platform.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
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
std::unique_ptr<LumenoApplication> Build(LumenoQtApplication& qt, unsigned int startValue)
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
    if (!LumenoHost::BeginBuild()) {
        LumenoHost::ReportStartOutcome();
        return kStartFailed;
    }
    const unsigned int value = startValue != nullptr ? *static_cast<const unsigned int*>(startValue) : 0;
    // Declared before the application, which lives under it.
    LumenoQtApplication qt;
    std::unique_ptr<LumenoApplication> application = Build(qt, value);
    if (!application) {
        LumenoHost::ReportStartOutcome();
        return kStartFailed;
    }
    LumenoHost::RecordApplication(application.get());
    LumenoHost::ReportStartOutcome();
    LumenoHost::CallRunningCallback();

    const int exitCode = Run(*application);

    // The exit went on without this thread: what it built stays to the
    // process's end, and so does the thread.
    if (!LumenoHost::BeginDeletion()) {
        static_cast<void>(application.release());
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    LumenoHost::ClearApplication();
    application.reset();
    qt.Release();
    Os::Shutdown();
    LumenoHost::ReportEnd();
    return static_cast<uint32_t>(exitCode);
}

void LumenoApplicationDetail::SetStartHookForTesting(StartHook hook)
{
    g_startHook = hook;
}
