#pragma once
// The host interface: the 34 C functions the previsualisation host calls, the
// records it shares with the library, and the process globals behind them.
//
// The host sees 16 devices (1 to 16) of 16 ports (0 to 15); device d, port p
// is Art-Net sub-net d - 1, universe p, universe index (d - 1) * 16 + p.
//
// Every export catches whatever is thrown inside it and returns its
// nothing-result: no exception crosses the C interface.

#include <cstddef>
#include <cstdint>

#define LUMENO_EXPORT __attribute__((visibility("default")))

// What GetPortBuffer hands out: 512 bytes of one port's channels.
struct PortBuffer {
    uint32_t size;
    unsigned char* data;
};

// One record of the host's detection list; every byte is shared with the
// host, so the layout is fixed (358 bytes).
struct DetectEntry {
    uint16_t id;
    char name[33];
    char description[33];
    // The device number, 1 to 16, in decimal.
    char port[33];
    uint8_t configuration[256];
    uint8_t padding;
};

static_assert(sizeof(DetectEntry) == 358, "DetectEntry is 358 bytes");
static_assert(offsetof(DetectEntry, name) == 2, "name at 2");
static_assert(offsetof(DetectEntry, description) == 35, "description at 35");
static_assert(offsetof(DetectEntry, port) == 68, "port at 68");
static_assert(offsetof(DetectEntry, configuration) == 101, "configuration at 101");
static_assert(offsetof(DetectEntry, padding) == 357, "padding at 357");

// The host's detection list. StartDetect writes 16 entries; the host's list
// must have room for them.
struct DetectList {
    int32_t count;
    DetectEntry entries[16];
};

static_assert(offsetof(DetectList, entries) == 4, "entries follow the count");

extern "C" {

// Detection and connection.
LUMENO_EXPORT void Init();
LUMENO_EXPORT int StartDetect(unsigned short id, DetectList* list);
LUMENO_EXPORT int ContinueDetect();
LUMENO_EXPORT int StartDetectExt(unsigned int value);
LUMENO_EXPORT unsigned short Connect(void* entry, int* unused);
LUMENO_EXPORT void Disconnect();
LUMENO_EXPORT void SetRunningCallback(void (*callback)(int));
LUMENO_EXPORT void Shutdown();
LUMENO_EXPORT void ShutdownOB(int unused);

// Ports and channels.
LUMENO_EXPORT int GetDevCaps();
LUMENO_EXPORT int GetDriverCaps();
LUMENO_EXPORT void GetVersionInfo(int* first, int* second);
LUMENO_EXPORT int GetNumPorts(unsigned short device);
LUMENO_EXPORT int GetNumChannels(unsigned short device, int port);
LUMENO_EXPORT int GetPortCaps(unsigned short device, int port);
LUMENO_EXPORT int GetDMXBuffer(int index, unsigned char** data);
LUMENO_EXPORT int GetPortBuffer(unsigned short device, int port, PortBuffer** out);
LUMENO_EXPORT int LockPortBuffer();
LUMENO_EXPORT int UnlockPortBuffer();

// Programmer commands (commands.cpp): 1 when sent, else 0.
LUMENO_EXPORT int ClearProgrammer();
LUMENO_EXPORT int SelectNone();
LUMENO_EXPORT int SelectFixture(int fixture);
LUMENO_EXPORT int DeselectFixture(int fixture);
LUMENO_EXPORT int KnockoutFixture(int fixture);
LUMENO_EXPORT int SetFixtureIntensity(int fixture, int level);
LUMENO_EXPORT int SetFixturePanTilt(int fixture, int pan, int tilt);
LUMENO_EXPORT void SendMIDI(unsigned short device, int unused, int length, const unsigned char* bytes);

// Patch notifications: traced only.
LUMENO_EXPORT void ServiceDevices();
LUMENO_EXPORT void StartPatch(unsigned short device);
LUMENO_EXPORT void SendPatch(unsigned short device, char* text, int first, int second, void* data);
LUMENO_EXPORT void FinishPatch(unsigned short device);
LUMENO_EXPORT void ClearPatch(unsigned short device, int port);

// Branding.
LUMENO_EXPORT int GetBrandingBitmap(int type, void* first, void* second);
LUMENO_EXPORT int GetBrandingString(int type, char** out);

} // extern "C"

class LumenoApplication;

namespace LumenoHost {

constexpr unsigned short kNoDevice = 0xFFFF;

// The device number of a Connect entry's port text: the text read as
// strtoul does in base 10 with the C locale and 32-bit saturation (blanks
// skipped, an optional sign, digits up to the first other character); 1 to
// 16 is the device, anything else - also "Dummy" - kNoDevice. At most the
// field's 33 bytes are read.
unsigned short ParseDevice(const char* portText);

// The library thread's side of the globals.

// A shared hold on the recorded application: while it is held, the library
// thread cannot delete the application. Holds do not nest.
class ApplicationHold {
public:
    ApplicationHold();
    ApplicationHold(const ApplicationHold&) = delete;
    ApplicationHold& operator=(const ApplicationHold&) = delete;
    ~ApplicationHold();

    // Null when there is no application.
    LumenoApplication* Get() const { return m_application; }

private:
    LumenoApplication* m_application;
    bool m_held;
};

// Called first on the library thread: starts and shutdowns asked for there
// (from the running callback) do nothing.
void MarkLibraryThread();
// The application is complete: the exports see it from now on.
void RecordApplication(LumenoApplication* application);
// The exports stop seeing the application; returns once no hold on it is
// left, so the caller may delete it.
void ClearApplication();
// The library thread has either recorded its application or given up; a
// shutdown waiting for the start goes on. Once per library thread.
void ReportStartOutcome();
// Calls the host's running callback, if one is set, with 1.
void CallRunningCallback();
// The process exits or unloads the library while it may still run: its
// threads stop before its static objects are destroyed. On the library
// thread itself (an exit from the running callback) only the receive thread
// can be stopped.
void StopBeforeTeardown() noexcept;

// The boundary of every export: whatever the body throws is logged (as far
// as logging still works) and the export returns its nothing-result.
void ReportEscape(const char* exportName) noexcept;

template <typename Result, typename Body>
Result Guarded(const char* exportName, Result nothing, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        ReportEscape(exportName);
        return nothing;
    }
}

template <typename Body>
void Guarded(const char* exportName, Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
        ReportEscape(exportName);
    }
}

} // namespace LumenoHost
