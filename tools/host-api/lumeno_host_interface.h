#pragma once
// The host interface of liblumeno.so in one place: its numbers, the records
// the host and the library share, and the 34 C exports. The library declares
// its exports from this table, its version script is written from it, and a
// host looks them up by it, so a changed signature fails the build, not a
// host. Plain C++: a host includes it with nothing else of the library's.

#include <cstddef>
#include <cstdint>

namespace LumenoHostApi {

// The host sees kDevices devices (1 to 16) of kPortsPerDevice ports (0 to
// 15); device d, port p is Art-Net sub-net d - 1, universe p, universe index
// (d - 1) * 16 + p.
constexpr uint32_t kDevices = 16;
constexpr uint32_t kPortsPerDevice = 16;
constexpr uint32_t kUniverses = kDevices * kPortsPerDevice;
// The channels of one port, a whole DMX universe (the most an ArtDmx frame
// carries), whatever length the console's frame gives.
constexpr uint32_t kChannels = 512;
// The UDP port the library's node listens on and sends to.
constexpr uint16_t kArtNetPort = 6447;

// What GetPortBuffer hands out: kChannels bytes of one port's channels.
struct PortBuffer {
    uint32_t size;
    unsigned char* data;
};

// One record of the host's detection list; every byte is shared with the
// host, so the layout is fixed (358 bytes). The texts are NUL-terminated.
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

// The host's detection list: a signed 32-bit count, then the entries back to
// back. StartDetect writes kDevices entries; the host's list must have room
// for them.
struct DetectList {
    int32_t count;
    DetectEntry entries[kDevices];
};

static_assert(offsetof(DetectList, entries) == 4, "entries follow the count");

} // namespace LumenoHostApi

// The library's C interface, one line an export: X(name, result, parameter
// types). Keep one export a line: the version script is read from these
// lines.
#define LUMENO_HOST_API_EXPORTS(X)                                                 \
    /* Detection and connection. */                                                \
    X(Init, void, ())                                                              \
    X(StartDetect, int, (unsigned short, LumenoHostApi::DetectList*))              \
    X(ContinueDetect, int, ())                                                     \
    X(StartDetectExt, int, (unsigned int))                                         \
    X(Connect, unsigned short, (void*, int*))                                      \
    X(Disconnect, void, ())                                                        \
    X(SetRunningCallback, void, (void (*)(int)))                                   \
    X(Shutdown, void, ())                                                          \
    X(ShutdownOB, void, (int))                                                     \
    /* Ports and channels. */                                                      \
    X(GetDevCaps, int, ())                                                         \
    X(GetDriverCaps, int, ())                                                      \
    X(GetVersionInfo, void, (int*, int*))                                          \
    X(GetNumPorts, int, (unsigned short))                                          \
    X(GetNumChannels, int, (unsigned short, int))                                  \
    X(GetPortCaps, int, (unsigned short, int))                                     \
    X(GetDMXBuffer, int, (int, unsigned char**))                                   \
    X(GetPortBuffer, int, (unsigned short, int, LumenoHostApi::PortBuffer**))      \
    X(LockPortBuffer, int, ())                                                     \
    X(UnlockPortBuffer, int, ())                                                   \
    /* Programmer commands: 1 when sent, else 0. */                                \
    X(ClearProgrammer, int, ())                                                    \
    X(SelectNone, int, ())                                                         \
    X(SelectFixture, int, (int))                                                   \
    X(DeselectFixture, int, (int))                                                 \
    X(KnockoutFixture, int, (int))                                                 \
    X(SetFixtureIntensity, int, (int, int))                                        \
    X(SetFixturePanTilt, int, (int, int, int))                                     \
    X(SendMIDI, void, (unsigned short, int, int, const unsigned char*))            \
    /* Patch notifications: traced only. */                                        \
    X(ServiceDevices, void, ())                                                    \
    X(StartPatch, void, (unsigned short))                                          \
    X(SendPatch, void, (unsigned short, char*, int, int, void*))                   \
    X(FinishPatch, void, (unsigned short))                                         \
    X(ClearPatch, void, (unsigned short, int))                                     \
    /* Branding. */                                                                \
    X(GetBrandingBitmap, int, (int, void*, void*))                                 \
    X(GetBrandingString, int, (int, char**))
