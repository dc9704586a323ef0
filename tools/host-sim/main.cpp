// lumeno-host-sim: plays the previsualisation host. It loads liblumeno.so the
// way a host does (dlopen, the 34 C exports by name), detects and connects a
// device, waits for the running callback, reads every port's buffer in a
// loop, sends programmer commands once DMX has arrived and shuts the library
// down. It reads the channel pattern of lumeno-console-sim to count fresh,
// lost and corrupt frames.
//
// Exit code: 0 when DMX arrived and every command export returned 1; 1 when
// not; 2 for a usage error, a library that does not load or a missing export;
// 3 when the running callback never came.

#include "command_line.h"
#include "dmx_pattern.h"
#include "lumeno_host_api.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDevices = int(LumenoHostApi::kDevices);
constexpr int kPorts = int(LumenoHostApi::kPortsPerDevice);
constexpr int kUniverses = int(LumenoHostApi::kUniverses);
constexpr int kChannels = int(LumenoHostApi::kChannels);
constexpr auto kRunningWait = std::chrono::seconds(10);
constexpr auto kSweepPause = std::chrono::milliseconds(1);

using LumenoHostApi::Exports;
using LumenoHostApi::kDetectEntries;
using LumenoHostApi::kDetectEntrySize;
using LumenoHostApi::kDetectListHeader;
using LumenoHostApi::kEntryDescriptionOffset;
using LumenoHostApi::kEntryNameOffset;
using LumenoHostApi::kEntryPortOffset;
using LumenoHostApi::kEntryTextSize;
using LumenoHostApi::PortBuffer;

// The running callback arrives on the library's thread.
std::mutex g_runningMutex;
std::condition_variable g_runningChanged;
int g_runningCalls = 0;

extern "C" void OnRunning(int value)
{
    {
        std::lock_guard<std::mutex> lock(g_runningMutex);
        ++g_runningCalls;
    }
    std::printf("running callback(%d)\n", value);
    g_runningChanged.notify_all();
}

bool WaitForRunning()
{
    std::unique_lock<std::mutex> lock(g_runningMutex);
    return g_runningChanged.wait_for(lock, kRunningWait, [] { return g_runningCalls > 0; });
}

constexpr const char* kName = "lumeno-host-sim";
constexpr const char* kDescription = "Plays the previsualisation host: loads liblumeno.so, connects, reads every "
                                     "port and sends programmer commands.";

struct Options {
    std::string library;
    unsigned seconds = 5;
};

void AddOptions(LumenoTool::CommandLine& line)
{
    line.AddOption("library", "path", LumenoHostApi::kLibraryOptionText);
    line.AddOption("run", "seconds", "How long to read the ports once the library runs (default 5).");
}

// The name of the first option whose value is bad, or null.
const char* ReadOptions(const LumenoTool::CommandLine& line, Options& options)
{
    line.ReadText("library", options.library);
    if (!line.ReadNumber("run", options.seconds))
        return "run";
    if (options.library.empty())
        options.library = LumenoHostApi::DefaultLibraryPath(LumenoHostApi::kBuiltLibrary);
    return nullptr;
}

// A NUL-terminated text field of the detection list, at most its size.
std::string EntryText(const unsigned char* entry, size_t offset)
{
    const char* text = reinterpret_cast<const char*>(entry + offset);
    return std::string(text, strnlen(text, kEntryTextSize));
}

void Detect(const Exports& x, std::vector<unsigned char>& list)
{
    list.assign(kDetectListHeader + kDetectEntries * kDetectEntrySize, 0);
    // Read back as bytes, as a host that knows only the layout would.
    const int result = x.StartDetect(1, reinterpret_cast<LumenoHostApi::DetectList*>(list.data()));
    int32_t count = 0;
    std::memcpy(&count, list.data(), sizeof count);
    std::printf("StartDetect(1, list) = %d, count %d\n", result, count);
    for (int32_t k = 0; k < count && k < kDetectEntries; ++k) {
        const unsigned char* entry = list.data() + kDetectListHeader + size_t(k) * kDetectEntrySize;
        uint16_t id = 0;
        std::memcpy(&id, entry, sizeof id);
        std::printf("  entry %2d: id %u name \"%s\" description \"%s\" port \"%s\"\n", k + 1, id,
                    EntryText(entry, kEntryNameOffset).c_str(), EntryText(entry, kEntryDescriptionOffset).c_str(),
                    EntryText(entry, kEntryPortOffset).c_str());
    }
}

void Queries(const Exports& x)
{
    std::printf("GetDevCaps() = %d\n", x.GetDevCaps());
    std::printf("GetDriverCaps() = %d\n", x.GetDriverCaps());
    int first = 0;
    int second = 0;
    x.GetVersionInfo(&first, &second);
    std::printf("GetVersionInfo() = %d, %d\n", first, second);
    std::printf("GetNumPorts(1) = %d, GetNumPorts(17) = %d\n", x.GetNumPorts(1), x.GetNumPorts(17));
    std::printf("GetNumChannels(1, 0) = %d, GetPortCaps(1, 0) = %d\n", x.GetNumChannels(1, 0), x.GetPortCaps(1, 0));
    std::printf("ContinueDetect() = %d, LockPortBuffer() = %d, UnlockPortBuffer() = %d\n", x.ContinueDetect(),
                x.LockPortBuffer(), x.UnlockPortBuffer());
    for (int type : {1, 4}) {
        char* text = nullptr;
        const int result = x.GetBrandingString(type, &text);
        std::printf("GetBrandingString(%d) = %d \"%s\"\n", type, result, text != nullptr ? text : "");
    }
    std::printf("GetBrandingBitmap(0) = %d\n", x.GetBrandingBitmap(0, nullptr, nullptr));
    char patchName[] = "fixture";
    x.ServiceDevices();
    x.StartPatch(1);
    x.SendPatch(1, patchName, 1, 1, nullptr);
    x.FinishPatch(1);
    x.ClearPatch(1, 0);
    std::printf("ServiceDevices, StartPatch, SendPatch, FinishPatch, ClearPatch called\n");
}

// The programmer commands; true when every one returned 1.
bool SendCommands(const Exports& x)
{
    struct Result {
        const char* call;
        int value;
    };
    const Result results[] = {
        {"ClearProgrammer()", x.ClearProgrammer()},
        {"SelectFixture(1)", x.SelectFixture(1)},
        {"SetFixtureIntensity(1, 255)", x.SetFixtureIntensity(1, 255)},
        {"SetFixturePanTilt(1, 1000, 1000)", x.SetFixturePanTilt(1, 1000, 1000)},
        {"DeselectFixture(200)", x.DeselectFixture(200)},
        {"KnockoutFixture(300)", x.KnockoutFixture(300)},
        {"SelectNone()", x.SelectNone()},
    };
    bool all = true;
    for (const Result& r : results) {
        std::printf("%s = %d\n", r.call, r.value);
        all = all && r.value == 1;
    }
    const unsigned char noteOn[] = {0x90, 0x3C, 0x7F};
    x.SendMIDI(1, 0, int(sizeof noteOn), noteOn);
    std::printf("SendMIDI(1, 0, 3, 90 3C 7F) called\n");
    return all;
}

// What the port reads show, by the console simulator's pattern.
class PortWatch {
public:
    // One read of every port of every device.
    void Sweep(const Exports& x)
    {
        for (int device = 1; device <= kDevices; ++device)
            for (int port = 0; port < kPorts; ++port)
                Read(x, device, port);
    }

    bool SawDmx() const { return m_totalFrames != 0; }

    // The live line, once a second; starts the next second's counts.
    void PrintSecond(unsigned second)
    {
        unsigned fresh = 0;
        for (bool f : m_freshThisSecond)
            fresh += f ? 1 : 0;
        std::printf("[%3u s] universes fresh %3u, frames %5u/s, lost %u (total %u), corrupt %u (total %u)\n", second,
                    fresh, m_frames, m_lost, m_totalLost, m_corrupt, m_totalCorrupt);
        m_frames = 0;
        m_lost = 0;
        m_corrupt = 0;
        for (bool& f : m_freshThisSecond)
            f = false;
    }

    void PrintSummary() const
    {
        unsigned seen = 0;
        for (uint8_t s : m_lastSequence)
            seen += s != 0 ? 1 : 0;
        std::printf("host summary: frames seen %u, lost %u, corrupt %u, universes seen %u of %d\n", m_totalFrames,
                    m_totalLost, m_totalCorrupt, seen, kUniverses);
    }

private:
    void Read(const Exports& x, int device, int port)
    {
        const int index = (device - 1) * kPorts + port;
        PortBuffer* buffer = nullptr;
        if (x.GetPortBuffer(uint16_t(device), port, &buffer) != kChannels)
            return;
        if (buffer == nullptr || buffer->size != LumenoHostApi::kChannels || buffer->data == nullptr) {
            Corrupt();
            return;
        }
        const unsigned char* data = buffer->data;
        const uint8_t sequence = data[0];
        // Zeros until the first frame; the same Sequence is the same frame.
        if (sequence == 0 || sequence == m_lastSequence[index])
            return;
        if (!DmxPattern::Matches(data, uint8_t(index))) {
            Corrupt();
            return;
        }
        if (m_lastSequence[index] != 0) {
            const unsigned missed = DmxPattern::Missed(m_lastSequence[index], sequence);
            m_lost += missed;
            m_totalLost += missed;
        }
        m_lastSequence[index] = sequence;
        m_freshThisSecond[index] = true;
        ++m_frames;
        ++m_totalFrames;
    }

    void Corrupt()
    {
        ++m_corrupt;
        ++m_totalCorrupt;
    }

    uint8_t m_lastSequence[kUniverses] = {};
    bool m_freshThisSecond[kUniverses] = {};
    unsigned m_frames = 0;
    unsigned m_lost = 0;
    unsigned m_corrupt = 0;
    unsigned m_totalFrames = 0;
    unsigned m_totalLost = 0;
    unsigned m_totalCorrupt = 0;
};

// Reads the ports for the run time; sends the commands once DMX is there.
// True when the commands were sent and all returned 1.
bool Watch(const Exports& x, unsigned seconds, PortWatch& watch)
{
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto nextLine = start + std::chrono::seconds(1);
    unsigned second = 0;
    bool commandsSent = false;
    bool commandsOk = false;
    for (auto now = start; now < end; now = Clock::now()) {
        watch.Sweep(x);
        if (!commandsSent && watch.SawDmx()) {
            std::printf("DMX arrived; sending programmer commands\n");
            commandsOk = SendCommands(x);
            commandsSent = true;
        }
        if (Clock::now() >= nextLine) {
            watch.PrintSecond(++second);
            nextLine += std::chrono::seconds(1);
        }
        std::this_thread::sleep_for(kSweepPause);
    }
    if (Clock::now() >= nextLine)
        watch.PrintSecond(++second);
    if (!commandsSent)
        std::printf("no DMX arrived; no commands sent\n");
    return commandsSent && commandsOk;
}

int Run(const Options& options)
{
    std::printf("host: loading %s\n", options.library.c_str());
    Exports x{};
    void* library = LumenoHostApi::LoadReportingFailures(options.library, x);
    if (library == nullptr)
        return 2;
    std::printf("resolved 34 exports\n");

    x.Init();
    x.SetRunningCallback(OnRunning);
    std::vector<unsigned char> list;
    Detect(x, list);
    int unused = 0;
    const unsigned short device = x.Connect(list.data() + kDetectListHeader, &unused);
    std::printf("Connect(entry 1) = %u\n", device);

    if (!WaitForRunning()) {
        std::printf("the running callback did not come\n");
        x.Shutdown();
        return 3;
    }
    Queries(x);
    PortWatch watch;
    const bool commandsOk = Watch(x, options.seconds, watch);

    x.Disconnect();
    x.Shutdown();
    std::printf("Shutdown() returned\n");
    const int closed = dlclose(library);
    std::printf("dlclose() = %d\n", closed);
    watch.PrintSummary();
    const bool ok = watch.SawDmx() && commandsOk;
    std::printf("host result: %s\n", ok ? "DMX seen, commands returned 1" : "FAILED");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return LumenoTool::RunReport(argc, argv, kName, kDescription, AddOptions, ReadOptions, Run);
}
