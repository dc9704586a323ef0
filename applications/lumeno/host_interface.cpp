#include "host_interface.h"

#include "library_lifecycle.h"
#include "lumeno_application.h"

#include "artnet/adapter.h"
#include "artnet/artnet_types.h"
#include "messaging/messaging_types.h"
#include "os/lock.h"
#include "os/log.h"
#include "os/os_types.h"
#include "os/process_diagnostics.h"
#include "os/resident.h"
#include "xtti/registered_types.h"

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

Os::Log::Context& Context()
{
    return LumenoIn::GetLogContext();
}

bool IsDevice(unsigned short device)
{
    return static_cast<uint16_t>(device - 1) < kDevices;
}

// Writes text and its NUL; what follows in the field keeps its bytes.
void PutText(unsigned char* field, const char* text)
{
    std::memcpy(field, text, std::strlen(text) + 1);
}

// The host's list may sit at any address, so it is reached through byte
// offsets only: a DetectList or DetectEntry access there could be a
// misaligned one.
void FillDetectList(unsigned short id, unsigned char* list)
{
    for (uint32_t k = 1; k <= kDevices; ++k) {
        unsigned char* entry = list + offsetof(DetectList, entries) + (k - 1) * sizeof(DetectEntry);
        const uint16_t entryId = id;
        std::memcpy(entry + offsetof(DetectEntry, id), &entryId, sizeof entryId);
        PutText(entry + offsetof(DetectEntry, name), kEntryName);
        PutText(entry + offsetof(DetectEntry, description), kEntryDescription);
        kiv::text<char> port(8);
        port << k;
        PutText(entry + offsetof(DetectEntry, port), port.c_str());
        std::memset(entry + offsetof(DetectEntry, configuration), 0, sizeof DetectEntry::configuration);
    }
    const int32_t count = kDevices;
    std::memcpy(list + offsetof(DetectList, count), &count, sizeof count);
}

int DmxBuffer(int index, unsigned char** data)
{
    LumenoHost::ApplicationHold hold;
    LumenoHost::RunningApplication* application = hold.Get();
    if (application == nullptr)
        return 0;
    return application->GetInput().GetDMXBuffer(index, data);
}

// Rows handed to the host: one a port, filled once (see FillPortBuffer).
PortBuffer g_portBuffers[kDevices * kPortsPerDevice];

// Never destroyed: a host thread may still call an export while the process
// ends. It goes with the library's mapping at unload.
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

void ReportEscape(const char* exportName) noexcept
{
    try {
        OS_LOG(Context(), Os::Log::kError, exportName << " failed");
    } catch (...) {
    }
}

} // namespace LumenoHost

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
        auto* bytes = reinterpret_cast<unsigned char*>(list);
        int32_t count = 0;
        std::memcpy(&count, bytes + offsetof(DetectList, count), sizeof count);
        if (count <= 0)
            FillDetectList(id, bytes);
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
        LumenoHost::StartLibrary(value, &LumenoMain);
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
    LumenoHost::SetRunningCallback(callback);
}

void Shutdown()
{
    ShutdownOB(1);
}

void ShutdownOB(int)
{
    Guarded("ShutdownOB", [] { LumenoHost::StopLibrary(); });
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
