#include "lumeno_application.h"
#include "lumeno_application_internal.h"

#include "host_interface.h"

#include "artnet/adapter.h"
#include "kivlib/exception.h"
#include "kivlib/string.h"
#include "net/address.h"
#include "os/log.h"
#include "os/os.h"
#include "os/platform.h"

#include <QMetaObject>
#include <QtGlobal>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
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

// Qt's command line for the application. The library has no display:
// unless the environment names a Qt platform, the application is told to run
// on the offscreen one. The choice goes to Qt alone, never into the host's
// environment, which the host's threads may be reading and which every
// child process would inherit. Qt keeps references to the count and the
// vector, so this outlives the application.
class QtCommandLine {
public:
    QtCommandLine()
    {
        if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            return;
        m_vector[1] = m_platformOption;
        m_vector[2] = m_platform;
        m_count = 3;
    }
    QtCommandLine(const QtCommandLine&) = delete;
    QtCommandLine& operator=(const QtCommandLine&) = delete;

    int& Count() { return m_count; }
    char** Vector() { return m_vector; }

private:
    // An empty program name, as with no command line at all.
    char m_name[1] = "";
    char m_platformOption[10] = "-platform";
    char m_platform[10] = "offscreen";
    char* m_vector[4] = {m_name, nullptr, nullptr, nullptr};
    int m_count = 0;
};

// The Os layer and the application; null, logged and with the Os layer
// undone, when either throws.
std::unique_ptr<LumenoApplication> Build(QtCommandLine& commandLine, unsigned int startValue)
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
        return std::make_unique<LumenoApplication>(commandLine.Count(), commandLine.Vector(), startValue);
    } catch (...) {
        OS_LOG(Context(), Os::Log::kError, "Application construction failed: " << CurrentExceptionText());
    }
    Os::Shutdown();
    return nullptr;
}

// The event loop's exit code; an exception that leaves the loop ends it.
int Run(LumenoApplication& application)
{
    try {
        return application.exec();
    } catch (...) {
        OS_LOG(Context(), Os::Log::kError, "Event loop failed: " << CurrentExceptionText());
        return 1;
    }
}

} // namespace

LumenoApplication::LumenoApplication(int& argc, char** argv, unsigned int startValue)
    : QApplication(argc, argv),
      m_input(this, startValue)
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

void LumenoApplication::RequestExit()
{
    // Queued to the application's own thread: an exit asked for before exec
    // has entered its loop would otherwise be lost.
    QMetaObject::invokeMethod(
        this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

uint32_t LumenoMain(void* startValue)
{
    LumenoHost::MarkLibraryThread();
    const unsigned int value = startValue != nullptr ? *static_cast<const unsigned int*>(startValue) : 0;
    // Declared before the application, which keeps references into it.
    QtCommandLine commandLine;
    std::unique_ptr<LumenoApplication> application = Build(commandLine, value);
    if (!application) {
        LumenoHost::ReportStartOutcome();
        return kStartFailed;
    }
    LumenoHost::RecordApplication(application.get());
    LumenoHost::ReportStartOutcome();
    LumenoHost::CallRunningCallback();

    const int exitCode = Run(*application);

    LumenoHost::ClearApplication();
    application.reset();
    Os::Shutdown();
    return static_cast<uint32_t>(exitCode);
}

void LumenoDetail::SetStartHookForTesting(StartHook hook)
{
    g_startHook = hook;
}
