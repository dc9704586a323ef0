#include "host_interface.h"
#include "host_interface_internal.h"

#include "lumeno_application.h"

#include "artnet/adapter.h"
#include "artnet/artnet_types.h"
#include "messaging/messaging_types.h"
#include "os/lock.h"
#include "os/log.h"
#include "os/log_manager.h"
#include "os/patience.h"
#include "os/os_types.h"
#include "os/process_diagnostics.h"
#include "os/resident.h"
#include "os/thread.h"
#include "xtti/registered_types.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string_view>

namespace {

using LumenoHostApi::kChannels;
using LumenoHostApi::kDevices;
using LumenoHostApi::kPortsPerDevice;
// Connect starts the library with this value.
constexpr unsigned int kConnectStartValue = 11;

constexpr char kEntryName[] = "Tessmark III Network";
constexpr char kEntryDescription[] = "Tessmark III DP";
static_assert(sizeof kEntryName <= sizeof DetectEntry::name, "the name fits its field");
static_assert(sizeof kEntryDescription <= sizeof DetectEntry::description, "the description fits its field");
constexpr char kDummyPort[] = "Dummy";

// Handed to the host as char*, so not in read-only memory.
char g_brandingCode[] = "QJ3";
char g_supportText[] = "For support please contact:\n"
                       "\n"
                       "Quorvale Lighting\n"
                       "www.quorvale.example";

// The load-time diagnostics sources live in files that nothing else in the
// library calls; these references keep the linker from leaving them out.
struct LoadTimeSources {
    Os::ProcessDiagnostics& (*processes)();
    Os::SensorDiagnostics& (*sensors)();
    const Os::Diagnostics::Func& (*adapter)();
};
[[gnu::used]] const LoadTimeSources g_loadTimeSources = {&Os::GetProcessDiagnostics, &Os::GetSensorDiagnostics,
                                                         &ArtNet::Adapter::GetReportSource};

// The same for the type registrations: each component's static descriptors
// and aliases sit in a file of their own that nothing calls.
struct TypeRegistrations {
    void (*registry)();
    void (*artNet)();
    void (*os)();
    void (*messaging)();
};
[[gnu::used]] const TypeRegistrations g_typeRegistrations = {&xtti::LinkRegisteredTypes, &ArtNet::LinkRegisteredTypes,
                                                             &Os::LinkRegisteredTypes, &Vek::LinkRegisteredTypes};

// ---- Process globals ----

// Reader slots of the application lock: host threads using the application
// at the same time (more wait for a slot).
constexpr unsigned kApplicationHolds = 16;

std::atomic<void (*)(int)> g_runningCallback{nullptr};
std::atomic<LumenoApplication*> g_application{nullptr};
// Both under the start/stop lock.
Os::Thread* g_libraryThread = nullptr;
bool g_startValueKept = false;
// Set by the stop at exit or unload: no start follows it, as the process
// destroys what a library thread would use. Read without the lock too.
std::atomic<bool> g_tornDown{false};
// Kept on the first start, read by every library thread afterwards.
unsigned int g_startValue = 0;

PortBuffer g_portBuffers[kDevices * kPortsPerDevice];

// Set on the library thread, where the running callback runs: a host that
// starts or stops the library from its callback must neither join the thread
// it is on nor wait for a lock that a joining shutdown holds.
thread_local bool t_libraryThread = false;
// Whether the calling host thread is inside a start or a stop, and how many
// holds on the application it has. A signal handler that ends the process
// from there runs the stop at exit on this thread, which must then neither
// wait for the locks it holds nor join a thread that waits for them.
thread_local bool t_startOrStop = false;
thread_local int t_holds = 0;

// What the library thread is doing, for a stop at exit that must not wait
// for the start/stop lock: while it builds or deletes the Qt application it
// uses Qt's statics, which the exit destroys once the library's handlers
// have returned; while it records or clears the application it waits for
// the holds on it, and running, it waits in its event loop: then it uses
// none. Leaving: asked to end, on its way to clearing and deleting.
enum class Phase { None, Building, Recording, Running, Leaving, Clearing, Deleting };
std::atomic<Phase> g_phase{Phase::None};

// The locks are never destroyed: a host thread may still call an export while
// the process ends. They go with the library's mapping at unload.
Os::CriticalSection& StartStopLock()
{
    static Os::Resident<Os::CriticalSection> lock;
    return lock.Get();
}

// Shared by the exports while they use the application, exclusive while the
// library thread records or clears it.
Os::RwLock& ApplicationLock()
{
    static Os::Resident<Os::RwLock> lock(kApplicationHolds);
    return lock.Get();
}

// One count per library thread, put once it has recorded its application or
// given up, taken by the start that made that thread.
Os::Semaphore& StartOutcome()
{
    static Os::Resident<Os::Semaphore> semaphore(0, "LumenoStart");
    return semaphore.Get();
}

// The start/stop lock held by a start or a shutdown; the thread counts as
// inside only once it holds the lock, as a wait for it holds nothing.
class StartStopKey {
public:
    StartStopKey() : m_key(StartStopLock()) { t_startOrStop = true; }
    StartStopKey(const StartStopKey&) = delete;
    StartStopKey& operator=(const StartStopKey&) = delete;
    ~StartStopKey() { t_startOrStop = false; }

private:
    const Os::Key m_key;
};

Os::Log::Context& Context()
{
    return LumenoIn::GetLogContext();
}

bool IsDevice(unsigned short device)
{
    return static_cast<uint16_t>(device - 1) < kDevices;
}

// Writes text and its NUL; what follows in the field keeps its bytes.
template <size_t N>
void PutText(char (&field)[N], const char* text)
{
    std::memcpy(field, text, std::strlen(text) + 1);
}

// The host's memory may be packed any way: the count and the ids are copied
// bytewise.
void FillDetectList(unsigned short id, DetectList& list)
{
    for (uint32_t k = 1; k <= kDevices; ++k) {
        DetectEntry& entry = list.entries[k - 1];
        const uint16_t entryId = id;
        std::memcpy(&entry.id, &entryId, sizeof entryId);
        PutText(entry.name, kEntryName);
        PutText(entry.description, kEntryDescription);
        kiv::text<char> port(8);
        port << k;
        PutText(entry.port, port.c_str());
        std::memset(entry.configuration, 0, sizeof entry.configuration);
    }
    const int32_t count = kDevices;
    std::memcpy(&list.count, &count, sizeof count);
}

void StartLibrary(unsigned int value)
{
    // The library thread is recorded, as it is running. A child forked while
    // the library ran has it recorded but not running, and cannot start
    // another: the library's objects are the parent's, in whatever state
    // the fork found them.
    if (t_libraryThread || Os::IsInheritedByFork())
        return;
    const StartStopKey key;
    if (g_libraryThread != nullptr || g_tornDown.load())
        return;
    if (!g_startValueKept) {
        g_startValue = value;
        g_startValueKept = true;
    }
    // Before the thread is there: a signal handler that exits from inside
    // this record finds no thread that could wait for its lock.
    OS_LOG(Context(), Os::Log::kInformation, "Starting main thread");
    // A thread that cannot be made is logged by the thread layer; nothing is
    // recorded, so the next call tries again.
    try {
        g_libraryThread = new Os::Thread(&LumenoMain, &g_startValue, "LumenoMain", Os::Thread::SystemDefault, 0, 0);
    } catch (...) {
        return;
    }
    // A shutdown, the one at exit too, waits for the thread to have its
    // application or to have given up, and so always ends it: the start
    // returns only then. The running callback comes after.
    StartOutcome().Get(-1);
}

// How long the stop at exit waits for the library thread to end: it takes
// milliseconds, but one that waits for something the exiting process holds
// or has destroyed never ends, and the process must.
constexpr auto kExitJoinPatience = std::chrono::seconds(5);

enum class JoinPatience { None, AtExit };

// Under the start/stop lock: the start waited for the thread to record its
// application or give up, so this ends it: no thread is left running behind
// a shutdown. At exit the join has a bound; a thread that outlasts it is
// left to the process's end.
void StopLocked(JoinPatience patience)
{
    if (g_libraryThread == nullptr)
        return;
    {
        LumenoHost::ApplicationHold hold;
        if (LumenoApplication* application = hold.Get()) {
            application->GetInput().Stop();
            Phase running = Phase::Running;
            g_phase.compare_exchange_strong(running, Phase::Leaving);
            application->RequestExit();
        }
    }
    // Joins the thread, which clears and deletes the application on its way
    // out. The hold above is released first: the clearing waits for holds.
    if (patience == JoinPatience::AtExit &&
        !Os::WaitWithPatience(kExitJoinPatience, [] { return g_libraryThread->HasEnded(); })) {
        OS_LOG(Context(), Os::Log::kError,
               "The library thread has not ended within " << static_cast<unsigned>(kExitJoinPatience.count())
                                                          << " s; it is left running");
        return;
    }
    delete g_libraryThread;
    g_libraryThread = nullptr;
}

void StopLibrary()
{
    // Such a child has no library thread to stop.
    if (Os::IsInheritedByFork())
        return;
    if (t_libraryThread) {
        OS_LOG(Context(), Os::Log::kError, "Shutdown on the library thread is ignored");
        return;
    }
    const StartStopKey key;
    StopLocked(JoinPatience::None);
}

// How long the stop at exit or unload waits for a start or shutdown under
// way: a build normally takes milliseconds, but one that waits for something
// the exiting process has destroyed never ends, and the process must.
constexpr auto kTeardownPatience = std::chrono::seconds(10);
// How long such a stop on a thread that a signal handler broke into waits
// for a build or deletion that may wait for a lock of that thread's: far
// longer than a build takes, far shorter than a host waits for its exit.
constexpr auto kHeldLockPatience = std::chrono::milliseconds(500);

// The start/stop lock for the stop at exit or unload, taken within the
// patience; not held when that ran out.
class TeardownKey {
public:
    TeardownKey()
        : m_held(Os::WaitWithPatience(kTeardownPatience, [] { return StartStopLock().TryLock(); }))
    {
    }
    TeardownKey(const TeardownKey&) = delete;
    TeardownKey& operator=(const TeardownKey&) = delete;
    ~TeardownKey()
    {
        if (m_held)
            StartStopLock().Unlock();
    }

    bool Held() const { return m_held; }

private:
    const bool m_held;
};

// A signal handler that exits broke into the library on this thread: what
// a stop would wait for is held below it, on this same thread. Later starts
// are refused already, and the library's threads are left to the process's
// end, but not while the library thread uses Qt's statics: a build or a
// deletion under way is waited for, within the patience, unless it waits for
// a hold of this thread's. Nothing is logged: the log write may be the one
// it broke into, and its lock then what the library thread waits for.
void LeaveRunningAtExit()
{
    // The start/stop lock stands in no build's way; any other lock of this
    // thread's, or a log record it is writing (which may hold the output
    // stream's lock), may be what the library thread waits for, and then
    // only a short wait is spent on it: the exit must end.
    const int locks = Os::LocksHeldByCallingThread() - (t_startOrStop ? 1 : 0);
    const bool mayBlockIt = locks > 0 || Os::Log::Manager::IsWritingOnCallingThread();
    Os::WaitWithPatience(mayBlockIt ? kHeldLockPatience : kTeardownPatience, [] {
        const Phase phase = g_phase.load();
        return phase == Phase::None || phase == Phase::Recording || phase == Phase::Running ||
               (phase == Phase::Clearing && t_holds > 0);
    });
}

int DmxBuffer(int index, unsigned char** data)
{
    LumenoHost::ApplicationHold hold;
    LumenoApplication* application = hold.Get();
    if (application == nullptr)
        return 0;
    return application->GetInput().GetDMXBuffer(index, data);
}

// Never destroyed, as the other locks.
Os::CriticalSection& PortBufferLock()
{
    static Os::Resident<Os::CriticalSection> lock;
    return lock.Get();
}

// Host threads read the entries they were handed without a lock while
// others ask for the same port, so an entry is written only while it does
// not hold its values yet: once per process, as a row never moves. The size
// goes in before the row is published.
void FillPortBuffer(PortBuffer& entry, unsigned char* data)
{
    if (__atomic_load_n(&entry.data, __ATOMIC_ACQUIRE) == data)
        return;
    Os::Key key(PortBufferLock());
    if (__atomic_load_n(&entry.data, __ATOMIC_RELAXED) == data)
        return;
    __atomic_store_n(&entry.size, kChannels, __ATOMIC_RELAXED);
    __atomic_store_n(&entry.data, data, __ATOMIC_RELEASE);
}

int PortBufferOf(unsigned short device, int port, PortBuffer** out)
{
    if (!IsDevice(device) || port < 0 || static_cast<uint32_t>(port) >= kPortsPerDevice || out == nullptr)
        return 0;
    const uint32_t index = static_cast<uint32_t>(device - 1) * kPortsPerDevice + static_cast<uint32_t>(port);
    unsigned char* data = nullptr;
    if (DmxBuffer(static_cast<int>(index), &data) == 0)
        return 0;
    FillPortBuffer(g_portBuffers[index], data);
    *out = &g_portBuffers[index];
    return static_cast<int>(kChannels);
}

} // namespace

// ---- The library thread's side ----

namespace LumenoHost {

unsigned short ParseDevice(const char* portText)
{
    // The host's field need not end in a NUL: its bytes alone, terminated.
    char field[sizeof DetectEntry::port + 1] = {};
    std::memcpy(field, portText, strnlen(portText, sizeof DetectEntry::port));
    if (std::string_view(field) == kDummyPort)
        return kNoDevice;
    // kiv's read is the 32-bit strtoul's: an overflow saturates whatever the
    // sign, and a negative number is negated.
    kiv::text<char16_t> text(field);
    unsigned int number = 0;
    text >> number;
    if (number < 1 || number > kDevices)
        return kNoDevice;
    return static_cast<unsigned short>(number);
}

// A child forked while the library ran has the application but not the
// thread that runs it, nor a lock that it may be in the middle of: it sees
// no application.
ApplicationHold::ApplicationHold()
    : m_application(nullptr),
      m_held(!Os::IsInheritedByFork())
{
    if (!m_held)
        return;
    // Counted already while it waits: the wait is in the lock's own state.
    ++t_holds;
    ApplicationLock().ReadLock();
    m_application = g_application.load();
}

ApplicationHold::~ApplicationHold()
{
    if (!m_held)
        return;
    ApplicationLock().ReadUnlock();
    --t_holds;
}

void ReportEscape(const char* exportName) noexcept
{
    try {
        OS_LOG(Context(), Os::Log::kError, exportName << " failed");
    } catch (...) {
    }
}

} // namespace LumenoHost

namespace LumenoHost::HostInterfaceDetail {

void RecordApplication(LumenoApplication* application)
{
    g_phase = Phase::Recording;
    Os::WriteKey key(ApplicationLock());
    g_application = application;
}

void ClearApplication()
{
    g_phase = Phase::Clearing;
    Os::WriteKey key(ApplicationLock());
    g_application = nullptr;
    g_phase = Phase::Deleting;
}

void ReportEnd()
{
    g_phase = Phase::None;
}

bool BeginBuild()
{
    t_libraryThread = true;
    // Both in one order for every thread: either the stop at exit sees the
    // build and waits for it, or the build sees the stop and builds nothing.
    g_phase = Phase::Building;
    if (!g_tornDown.load())
        return true;
    g_phase = Phase::None;
    return false;
}

void ReportStartOutcome()
{
    // A build that gave up has undone everything by now.
    g_phase = g_application.load() != nullptr ? Phase::Running : Phase::None;
    StartOutcome().Put();
}

void CallRunningCallback()
{
    if (void (*callback)(int) = g_runningCallback.load())
        callback(1);
}

void StopBeforeTeardown(Teardown teardown) noexcept
{
    // Such a child has no library thread to stop.
    if (Os::IsInheritedByFork())
        return;
    try {
        // Once: a second call, at exit the teardown's after the stop's, finds
        // nothing left to stop, or would wait in vain again.
        if (g_tornDown.exchange(true))
            return;
        if (t_startOrStop || t_holds > 0 || Os::LocksHeldByCallingThread() > 0 ||
            Os::Log::Manager::IsWritingOnCallingThread()) {
            LeaveRunningAtExit();
            return;
        }
        if (!t_libraryThread) {
            const TeardownKey key;
            if (key.Held())
                StopLocked(teardown == Teardown::Exit ? JoinPatience::AtExit : JoinPatience::None);
            else
                OS_LOG(Context(), Os::Log::kError, "The library is still starting or stopping; it is left running");
            return;
        }
        ApplicationHold hold;
        if (LumenoApplication* application = hold.Get())
            application->GetInput().Stop();
    } catch (...) {
    }
}

} // namespace LumenoHost::HostInterfaceDetail

using LumenoHost::Guarded;

// The exports are defined with the C linkage of their declarations: a
// definition whose result or parameters differ from its line in the table is
// then a second C function of the same name, which does not compile.
extern "C" {

// ---- Detection and connection ----

void Init()
{
}

int StartDetect(unsigned short id, DetectList* list)
{
    return Guarded("StartDetect", 1, [&] {
        if (list == nullptr)
            return 1;
        int32_t count = 0;
        std::memcpy(&count, &list->count, sizeof count);
        if (count <= 0)
            FillDetectList(id, *list);
        return 1;
    });
}

int ContinueDetect()
{
    return 0;
}

int StartDetectExt(unsigned int value)
{
    return Guarded("StartDetectExt", 1, [&] {
        StartLibrary(value);
        return 1;
    });
}

unsigned short Connect(void* entry, int*)
{
    return Guarded("Connect", LumenoHost::kNoDevice, [&] {
        unsigned short device = LumenoHost::kNoDevice;
        if (entry != nullptr)
            device = LumenoHost::ParseDevice(static_cast<const char*>(entry) + offsetof(DetectEntry, port));
        StartDetectExt(kConnectStartValue);
        OS_LOG(Context(), Os::Log::kDetail, "Connect " << device);
        return device;
    });
}

void Disconnect()
{
}

void SetRunningCallback(void (*callback)(int))
{
    g_runningCallback = callback;
}

void Shutdown()
{
    ShutdownOB(1);
}

void ShutdownOB(int)
{
    Guarded("ShutdownOB", [] { StopLibrary(); });
}

// ---- Ports and channels ----

int GetDevCaps()
{
    return 129;
}

int GetDriverCaps()
{
    return 270;
}

void GetVersionInfo(int* first, int* second)
{
    if (second != nullptr)
        *second = 310;
    if (first != nullptr)
        *first = 108;
}

int GetNumPorts(unsigned short device)
{
    return IsDevice(device) ? static_cast<int>(kPortsPerDevice) : 0;
}

int GetNumChannels(unsigned short device, int port)
{
    // A negative port passes: the port is compared as a signed number.
    return IsDevice(device) && port < static_cast<int>(kPortsPerDevice) ? static_cast<int>(kChannels) : 0;
}

int GetPortCaps(unsigned short device, int port)
{
    return IsDevice(device) && port < static_cast<int>(kPortsPerDevice) ? 1 : 0;
}

int GetDMXBuffer(int index, unsigned char** data)
{
    return Guarded("GetDMXBuffer", 0, [&] { return DmxBuffer(index, data); });
}

int GetPortBuffer(unsigned short device, int port, PortBuffer** out)
{
    return Guarded("GetPortBuffer", 0, [&] { return PortBufferOf(device, port, out); });
}

int LockPortBuffer()
{
    return 0;
}

int UnlockPortBuffer()
{
    return -1;
}

// ---- Patch notifications ----

void ServiceDevices()
{
    Guarded("ServiceDevices", [] { OS_LOG(Context(), Os::Log::kDetail, "ServiceDevices"); });
}

void StartPatch(unsigned short)
{
    Guarded("StartPatch", [] { OS_LOG(Context(), Os::Log::kDetail, "StartPatch"); });
}

void SendPatch(unsigned short, char*, int, int, void*)
{
    Guarded("SendPatch", [] { OS_LOG(Context(), Os::Log::kDetail, "SendPatch"); });
}

void FinishPatch(unsigned short)
{
    Guarded("FinishPatch", [] { OS_LOG(Context(), Os::Log::kDetail, "FinishPatch"); });
}

void ClearPatch(unsigned short, int)
{
    Guarded("ClearPatch", [] { OS_LOG(Context(), Os::Log::kDetail, "ClearPatch"); });
}

// ---- Branding ----

int GetBrandingBitmap(int, void*, void*)
{
    return Guarded("GetBrandingBitmap", 0, [] {
        OS_LOG(Context(), Os::Log::kDetail, "GetBrandingBitmap");
        return 0;
    });
}

int GetBrandingString(int type, char** out)
{
    return Guarded("GetBrandingString", 0, [&] {
        OS_LOG(Context(), Os::Log::kDetail, "GetBrandingString " << type);
        char* text = type == 1 ? g_brandingCode : type == 4 ? g_supportText : nullptr;
        if (text == nullptr || out == nullptr)
            return 0;
        *out = text;
        return 1;
    });
}

} // extern "C"
