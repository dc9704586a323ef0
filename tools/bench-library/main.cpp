// lumeno-bench-library: the whole road wire -> liblumeno.so -> host. The
// library is loaded with dlopen and driven through its C exports, as a host
// does. A console thread with its own socket on 127.0.0.2 sends all 256
// universes (SubUni 0..255) at 44 Hz to 127.0.0.1:6447; a host thread sweeps
// GetPortBuffer over every device and port once a poll period, as a render
// loop would, and reads each port reported fresh. Each frame carries, in its
// channel data, its Sequence, its universe, its burst number and its send
// time, so the host can tell the latency and count the frames it never saw.
// Those are split by the namespace's UDP counters: a frame the node's socket
// never took was lost on the wire/receive path; one it took that the host
// never saw was overwritten in the store by a later frame of its universe
// before a poll read it. Then the cost of one GetPortBuffer call is timed on
// fresh and on not-fresh ports, a frame is timed right behind an empty and
// behind an over-long datagram, and bursts at rising rates find the highest
// one the library takes without a kernel drop, beside a plain recvfrom loop.
//
// The library is started with StartDetectExt(5): with any start value but 0
// and 11 a port is reported only when a frame arrived since its last read
// (Connect's 11 reports every port on every call).
//
// It binds on 127.0.0.x and counts the namespace's UDP figures, so it runs
// in a network namespace of its own: scripts/bench does that.

#include "command_line.h"
#include "latency_figures.h"
#include "lumeno_host_api.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using LumenoHostApi::Exports;
using LumenoHostApi::PortBuffer;
using LumenoTool::MaximumUs;
using LumenoTool::PercentileUs;

constexpr int kDevices = 16;
constexpr int kPorts = 16;
constexpr int kUniverses = kDevices * kPorts;
constexpr unsigned kBurstsPerSecond = 44;
constexpr int kPortBufferSize = 512;
// Any start value but 0 and 11: reports mean fresh frames.
constexpr unsigned kStartValue = 5;

constexpr const char* kConsoleIp = "127.0.0.2";
constexpr const char* kNodeIp = "127.0.0.1";
constexpr const char* kAnyIp = "0.0.0.0";
constexpr uint16_t kNodePort = 6447;

// ArtDmx: an 18-byte header, then 512 channels.
constexpr size_t kHeaderSize = 18;
constexpr size_t kChannels = 512;
constexpr size_t kFrameSize = kHeaderSize + kChannels;
constexpr size_t kSequenceOffset = 12;
constexpr size_t kSubUniOffset = 14;
constexpr size_t kLengthOffset = 16;

// What the channel data carry.
constexpr size_t kDataSequence = 0; // the frame's Sequence
constexpr size_t kDataUniverse = 1; // SubUni, which is the universe index
constexpr size_t kDataBurst = 4;    // unsigned 32-bit burst number; 0 opens
constexpr size_t kDataSentNs = 8;   // signed 64-bit steady-clock send time

constexpr auto kRunningWait = std::chrono::seconds(10);
// Time for the receive thread to take a burst it was sent.
constexpr auto kSettle = std::chrono::milliseconds(200);
// The host goes on polling this long after the last burst.
constexpr auto kDrain = std::chrono::milliseconds(200);
// The cost figures: bursts read back one sweep each, and sweeps of not-fresh
// ports.
constexpr int kFreshBursts = 200;
constexpr auto kFreshSettle = std::chrono::milliseconds(5);
constexpr int kNotFreshSweeps = 4000;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Sequence 0 means "not used": 1..255, round again; burst 0 has Sequence 1.
uint8_t SequenceOf(uint32_t burst)
{
    return static_cast<uint8_t>(burst % 255 + 1);
}

sockaddr_in Address(const char* ip, uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

// What a socket gets before its bind; zero keeps the system's value.
struct ReceiveSetup {
    int bufferBytes = 0;
    timeval wake = {}; // the longest a receive call blocks
};

// A UDP socket, closed with this object.
class UdpSocket {
public:
    UdpSocket() = default;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket()
    {
        if (m_socket >= 0)
            close(m_socket);
    }

    // Opens it and binds it to local. False with the reason in error, which
    // starts with bindName when the bind failed.
    bool Open(const sockaddr_in& local, const std::string& bindName, std::string& error,
              const ReceiveSetup& receive = {})
    {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        if (m_socket < 0) {
            error = std::strerror(errno);
            return false;
        }
        SetReceive(receive);
        if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            error = bindName + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    int Get() const { return m_socket; }

private:
    void SetReceive(const ReceiveSetup& receive)
    {
        const int size = receive.bufferBytes;
        // Past net.core.rmem_max only for root; the capped size otherwise.
        if (size != 0 && setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (receive.wake.tv_sec != 0 || receive.wake.tv_usec != 0)
            setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &receive.wake, sizeof receive.wake);
    }

    int m_socket = -1;
};

// ---- The console ----

class Console {
public:
    bool Open(std::string& error)
    {
        if (!m_socket.Open(Address(kConsoleIp, 0), std::string("bind ") + kConsoleIp, error))
            return false;
        m_node = Address(kNodeIp, kNodePort);
        BuildFrame();
        return true;
    }

    // One datagram that is no frame: empty (size 0) or longer than any packet.
    void SendJunk(size_t size)
    {
        static const uint8_t kLong[1473] = {};
        if (SendToNode(kLong, size) == static_cast<ssize_t>(size))
            ++m_junk;
    }

    // Junk datagrams of that size, junkPerSecond of them spread over the
    // frames of the bursts at 44 Hz.
    void SetJunk(unsigned junkPerSecond, size_t size)
    {
        m_junkPerFrame = double(junkPerSecond) / double(kBurstsPerSecond * kUniverses);
        m_junkSize = size;
    }

    uint64_t Junk() const { return m_junk; }

    // Universe 0's frame of that burst alone, stamped; its send time.
    int64_t SendOne(uint32_t burst)
    {
        const uint8_t sequence = SequenceOf(burst);
        m_frame[kSequenceOffset] = sequence;
        m_frame[kSubUniOffset] = 0;
        uint8_t* data = m_frame + kHeaderSize;
        data[kDataSequence] = sequence;
        data[kDataUniverse] = 0;
        std::memcpy(data + kDataBurst, &burst, sizeof burst);
        const int64_t now = NowNs();
        std::memcpy(data + kDataSentNs, &now, sizeof now);
        SendToNode(m_frame, kFrameSize);
        return now;
    }

    // All 256 universes with the burst's Sequence; each frame is stamped just
    // before its send.
    void SendBurst(uint32_t burst)
    {
        const uint8_t sequence = SequenceOf(burst);
        m_frame[kSequenceOffset] = sequence;
        uint8_t* data = m_frame + kHeaderSize;
        data[kDataSequence] = sequence;
        std::memcpy(data + kDataBurst, &burst, sizeof burst);
        for (int universe = 0; universe < kUniverses; ++universe) {
            m_junkDue += m_junkPerFrame;
            for (; m_junkDue >= 1.0; m_junkDue -= 1.0)
                SendJunk(m_junkSize);
            m_frame[kSubUniOffset] = static_cast<uint8_t>(universe);
            data[kDataUniverse] = static_cast<uint8_t>(universe);
            const int64_t now = NowNs();
            std::memcpy(data + kDataSentNs, &now, sizeof now);
            if (SendToNode(m_frame, kFrameSize) == static_cast<ssize_t>(kFrameSize))
                ++m_sent;
            else
                ++m_failures;
        }
    }

    // All 256 universes in one sendmmsg call, without time stamps: the
    // sender's own cost stays far below the receiver's.
    void SendBatch(uint32_t burst, const sockaddr_in& to)
    {
        const uint8_t sequence = SequenceOf(burst);
        mmsghdr messages[kUniverses];
        iovec parts[kUniverses];
        for (int universe = 0; universe < kUniverses; ++universe) {
            uint8_t* frame = m_batch[universe];
            std::memcpy(frame, m_frame, kFrameSize);
            frame[kSequenceOffset] = sequence;
            frame[kSubUniOffset] = static_cast<uint8_t>(universe);
            parts[universe] = {frame, kFrameSize};
            messages[universe] = {};
            messages[universe].msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
            messages[universe].msg_hdr.msg_namelen = sizeof to;
            messages[universe].msg_hdr.msg_iov = &parts[universe];
            messages[universe].msg_hdr.msg_iovlen = 1;
        }
        int done = 0;
        while (done < kUniverses) {
            const int n = sendmmsg(m_socket.Get(), messages + done, static_cast<unsigned>(kUniverses - done), 0);
            if (n <= 0) {
                m_failures += static_cast<uint64_t>(kUniverses - done);
                return;
            }
            done += n;
            m_sent += static_cast<uint64_t>(n);
        }
    }

    uint64_t Sent() const { return m_sent; }
    uint64_t Failures() const { return m_failures; }

private:
    ssize_t SendToNode(const void* data, size_t size)
    {
        return sendto(m_socket.Get(), data, size, 0, reinterpret_cast<const sockaddr*>(&m_node), sizeof m_node);
    }

    void BuildFrame()
    {
        std::memset(m_frame, 0, sizeof m_frame);
        std::memcpy(m_frame, "Art-Net", 8); // ID, with its NUL
        m_frame[8] = 0x00;                  // OpCode 0x5000, little-endian
        m_frame[9] = 0x50;
        m_frame[10] = 0; // ProtVer 14, big-endian
        m_frame[11] = 14;
        m_frame[kLengthOffset] = kChannels >> 8; // Length, big-endian
        m_frame[kLengthOffset + 1] = kChannels & 0xFF;
    }

    UdpSocket m_socket;
    sockaddr_in m_node = {};
    uint8_t m_frame[kFrameSize] = {};
    uint8_t m_batch[kUniverses][kFrameSize] = {};
    uint64_t m_sent = 0;
    uint64_t m_failures = 0;
    double m_junkPerFrame = 0;
    double m_junkDue = 0;
    size_t m_junkSize = 0;
    uint64_t m_junk = 0;
};

struct ConsoleRun {
    uint32_t bursts = 0;
    uint32_t lateBursts = 0;
};

// Bursts 1..bursts at 44 Hz.
ConsoleRun RunConsole(Console& console, unsigned seconds)
{
    ConsoleRun run;
    run.bursts = seconds * kBurstsPerSecond;
    const auto period = std::chrono::nanoseconds(1000000000 / kBurstsPerSecond);
    auto next = Clock::now();
    for (uint32_t burst = 1; burst <= run.bursts; ++burst) {
        console.SendBurst(burst);
        next += period;
        if (Clock::now() > next)
            ++run.lateBursts;
        std::this_thread::sleep_until(next);
    }
    return run;
}

// ---- The host ----

// One GetPortBuffer call for every device and port, in the universe order;
// visit gets the universe index, the result and the record handed out.
template <typename Visit>
void ForEachPort(const Exports& x, Visit&& visit)
{
    for (int device = 1; device <= kDevices; ++device) {
        for (int port = 0; port < kPorts; ++port) {
            PortBuffer* out = nullptr;
            const int result = x.GetPortBuffer(static_cast<unsigned short>(device), port, &out);
            visit((device - 1) * kPorts + port, result, out);
        }
    }
}

// What the host learnt of one universe; burst 0 is "none seen yet".
struct UniverseRecord {
    uint32_t first = 0;
    uint32_t last = 0;
    uint64_t gaps = 0;
    uint32_t longestGap = 0;
};

// The host's render loop: one sweep of every port a poll period. Tables are
// sized before the run, so a sweep does not allocate.
class HostLoop {
public:
    HostLoop(const Exports& exports, size_t expectedFrames) : m_x(exports) { m_latencies.reserve(expectedFrames); }

    void Run(std::chrono::microseconds period, const std::atomic<bool>& stop)
    {
        auto next = Clock::now();
        int64_t previousStart = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            const int64_t start = NowNs();
            if (previousStart != 0)
                m_longestIntervalNs = std::max(m_longestIntervalNs, start - previousStart);
            previousStart = start;
            Sweep();
            const int64_t took = NowNs() - start;
            ++m_sweeps;
            m_sweepNs += took;
            m_maxSweepNs = std::max(m_maxSweepNs, took);
            if (period.count() == 0)
                continue;
            next += period;
            const auto now = Clock::now();
            // A late sweep starts the schedule anew instead of catching up.
            if (now > next) {
                ++m_lateSweeps;
                next = now;
                continue;
            }
            std::this_thread::sleep_until(next);
        }
    }

    const UniverseRecord& Universe(int index) const { return m_universes[index]; }
    uint64_t Seen() const { return m_latencies.size() + m_unrecorded; }
    uint64_t Corrupt() const { return m_corrupt; }
    uint64_t Stale() const { return m_stale; }
    uint64_t Sweeps() const { return m_sweeps; }
    uint64_t LateSweeps() const { return m_lateSweeps; }
    double MeanSweepUs() const { return m_sweeps ? double(m_sweepNs) / double(m_sweeps) / 1000.0 : 0.0; }
    double MaxSweepUs() const { return double(m_maxSweepNs) / 1000.0; }
    // From one sweep's start to the next: the poll period, unless the thread
    // ran late.
    double LongestIntervalUs() const { return double(m_longestIntervalNs) / 1000.0; }
    std::vector<int64_t>& Latencies() { return m_latencies; }

private:
    void Sweep()
    {
        ForEachPort(m_x, [this](int index, int result, const PortBuffer* out) {
            if (result == kPortBufferSize)
                Take(index, out, NowNs());
        });
    }

    void Take(int index, const PortBuffer* out, int64_t seenNs)
    {
        if (out == nullptr || out->size != kPortBufferSize || out->data == nullptr) {
            ++m_corrupt;
            return;
        }
        const unsigned char* data = out->data;
        uint32_t burst = 0;
        int64_t sentNs = 0;
        std::memcpy(&burst, data + kDataBurst, sizeof burst);
        std::memcpy(&sentNs, data + kDataSentNs, sizeof sentNs);
        if (data[kDataUniverse] != index || data[kDataSequence] != SequenceOf(burst) || burst == 0) {
            ++m_corrupt;
            return;
        }
        // The burst number counts the frames between two seen; the Sequence
        // beside it must agree, and alone it could not tell a gap of 255
        // frames from none.
        UniverseRecord& universe = m_universes[index];
        // A report is a newer frame; an older or the same one is a fault.
        if (burst <= universe.last) {
            ++m_stale;
            return;
        }
        if (universe.last == 0)
            universe.first = burst;
        else
            NoteGap(universe, burst - universe.last - 1);
        universe.last = burst;
        if (m_latencies.size() < m_latencies.capacity())
            m_latencies.push_back(seenNs - sentNs);
        else
            ++m_unrecorded;
    }

    static void NoteGap(UniverseRecord& universe, uint32_t gap)
    {
        universe.gaps += gap;
        universe.longestGap = std::max(universe.longestGap, gap);
    }

    const Exports& m_x;
    UniverseRecord m_universes[kUniverses];
    std::vector<int64_t> m_latencies;
    uint64_t m_unrecorded = 0;
    uint64_t m_corrupt = 0;
    uint64_t m_stale = 0;
    uint64_t m_sweeps = 0;
    uint64_t m_lateSweeps = 0;
    int64_t m_sweepNs = 0;
    int64_t m_maxSweepNs = 0;
    int64_t m_longestIntervalNs = 0;
};

// One GetPortBuffer call on every port; how many reported a fresh frame.
int SweepCount(const Exports& x)
{
    int fresh = 0;
    ForEachPort(x, [&fresh](int, int result, const PortBuffer*) { fresh += result == kPortBufferSize ? 1 : 0; });
    return fresh;
}

struct CallCost {
    double freshNs = 0;
    uint64_t freshCalls = 0;
    int freshSweepsDropped = 0;
    double notFreshNs = 0;
    uint64_t notFreshCalls = 0;
    int notFreshReported = 0;
};

// Whole sweeps are timed, so the clock's own cost is spread over 256 calls.
// A fresh sweep counts only when every port was fresh; the console sends the
// bursts after the run's last one.
CallCost MeasureCalls(const Exports& x, Console& console, uint32_t firstBurst)
{
    CallCost cost;
    int64_t freshNs = 0;
    for (int round = 0; round < kFreshBursts; ++round) {
        console.SendBurst(firstBurst + static_cast<uint32_t>(round));
        std::this_thread::sleep_for(kFreshSettle);
        const int64_t start = NowNs();
        const int fresh = SweepCount(x);
        const int64_t took = NowNs() - start;
        if (fresh != kUniverses) {
            ++cost.freshSweepsDropped;
            continue;
        }
        freshNs += took;
        cost.freshCalls += kUniverses;
    }
    // Every port was read at least once since the last burst: none is fresh.
    SweepCount(x);
    const int64_t start = NowNs();
    for (int sweep = 0; sweep < kNotFreshSweeps; ++sweep)
        cost.notFreshReported += SweepCount(x);
    const int64_t notFreshNs = NowNs() - start;
    cost.notFreshCalls = uint64_t(kNotFreshSweeps) * kUniverses;
    cost.freshNs = cost.freshCalls ? double(freshNs) / double(cost.freshCalls) : 0.0;
    cost.notFreshNs = double(notFreshNs) / double(cost.notFreshCalls);
    return cost;
}

// ---- A frame right behind a datagram that is no frame ----

constexpr int kBehindRounds = 40;
// Longer than the listener's idle time, so each round finds it waiting.
constexpr auto kBehindPause = std::chrono::milliseconds(30);
constexpr auto kBehindPatience = std::chrono::milliseconds(500);

// From the frame's send to the host seeing it on port 0 of device 1, polling
// without pause, for frames sent right after a junk datagram of that size;
// sorted. A frame never seen counts as the patience.
std::vector<int64_t> MeasureBehindJunk(const Exports& x, Console& console, uint32_t& burst, size_t junkSize)
{
    std::vector<int64_t> latencies;
    for (int round = 0; round < kBehindRounds; ++round) {
        std::this_thread::sleep_for(kBehindPause);
        PortBuffer* out = nullptr;
        x.GetPortBuffer(1, 0, &out); // read what is there, so the next report is the new frame
        console.SendJunk(junkSize);
        const int64_t sent = console.SendOne(++burst);
        const int64_t patience = sent + std::chrono::nanoseconds(kBehindPatience).count();
        int64_t now = NowNs();
        while (x.GetPortBuffer(1, 0, &out) != kPortBufferSize && now < patience)
            now = NowNs();
        latencies.push_back(now - sent);
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

void PrintBehindJunk(const char* what, const std::vector<int64_t>& latencies)
{
    std::printf("frame behind %-9s send->host sees it  median %.1f us, max %.1f us (%d rounds)\n", what,
                PercentileUs(latencies, 0.5), MaximumUs(latencies),
                kBehindRounds);
}

// ---- The namespace's UDP figures ----

// The "Udp:" lines of /proc/net/snmp, by name; empty when unreadable.
std::map<std::string, uint64_t> UdpCounters()
{
    std::map<std::string, uint64_t> counters;
    std::ifstream file("/proc/net/snmp");
    std::string names;
    std::string values;
    for (std::string line; std::getline(file, line);) {
        if (line.compare(0, 4, "Udp:") != 0)
            continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        values = line;
        break;
    }
    std::istringstream nameWords(names);
    std::istringstream valueWords(values);
    std::string name;
    std::string value;
    nameWords >> name; // "Udp:"
    valueWords >> value;
    while (nameWords >> name && valueWords >> value)
        counters[name] = std::strtoull(value.c_str(), nullptr, 10);
    return counters;
}

uint64_t Delta(const std::map<std::string, uint64_t>& before, const std::map<std::string, uint64_t>& after,
               const char* name)
{
    const auto b = before.find(name);
    const auto a = after.find(name);
    if (b == before.end() || a == after.end() || a->second < b->second)
        return 0;
    return a->second - b->second;
}

// ---- The loss-free burst rate ----

// Bursts of 256 frames at rising rates. Each rate goes to the library and
// then to a plain blocking recvfrom loop with the same receive buffer on the
// next port, so both figures come from one machine under the same load. A
// rate counts as taken when one of a few tries ends without a drop in the
// namespace's receive-buffer counter: a busy machine may stall a receiver
// now and then, which says nothing of its pace.
constexpr unsigned kRateMultiples[] = {1, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 80, 96, 128};
constexpr int kRateTries = 3;
constexpr auto kRateStep = std::chrono::milliseconds(300);
constexpr auto kRateDrain = std::chrono::milliseconds(50);
// What the library asks for its socket.
constexpr int kPlainReceiveBuffer = 1 << 20;
constexpr uint16_t kPlainPort = kNodePort + 1;

struct RateStep {
    unsigned hz = 0;
    double datagramsPerSecond = 0;
    uint64_t drops = 0; // of the best try
};

struct RateSweep {
    std::vector<RateStep> steps;
    bool failed = false;
    // Datagrams a second of the last rate before the first one not taken.
    double LossFree() const
    {
        double best = 0;
        for (const RateStep& step : steps) {
            if (step.drops != 0)
                break;
            best = step.datagramsPerSecond;
        }
        return best;
    }
};

// Bursts at hz for one step; the drops it caused.
RateStep SendAtRate(Console& console, uint32_t& burst, unsigned hz, const sockaddr_in& to)
{
    RateStep step;
    step.hz = hz;
    const auto before = UdpCounters();
    const uint64_t sentBefore = console.Sent();
    const auto period = std::chrono::nanoseconds(1000000000 / hz);
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < kRateStep) {
        console.SendBatch(++burst, to);
        next += period;
        std::this_thread::sleep_until(next);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    step.datagramsPerSecond = double(console.Sent() - sentBefore) / seconds;
    std::this_thread::sleep_for(kRateDrain);
    step.drops = Delta(before, UdpCounters(), "RcvbufErrors");
    return step;
}

RateStep TryRate(Console& console, uint32_t& burst, unsigned hz, const sockaddr_in& to)
{
    RateStep best;
    for (int attempt = 0; attempt < kRateTries; ++attempt) {
        const RateStep step = SendAtRate(console, burst, hz, to);
        if (attempt == 0 || step.drops < best.drops)
            best = step;
        if (best.drops == 0)
            break;
    }
    return best;
}

void SweepBurstRates(Console& console, uint32_t& burst, RateSweep& library, RateSweep& plain)
{
    const sockaddr_in toLibrary = Address(kNodeIp, kNodePort);
    const sockaddr_in toPlain = Address(kNodeIp, kPlainPort);
    for (const unsigned multiple : kRateMultiples) {
        const unsigned hz = kBurstsPerSecond * multiple;
        library.steps.push_back(TryRate(console, burst, hz, toLibrary));
        if (!plain.failed)
            plain.steps.push_back(TryRate(console, burst, hz, toPlain));
        if (library.steps.back().drops != 0 && (plain.failed || plain.steps.back().drops != 0))
            return;
    }
}

// A blocking recvfrom loop on its own thread: the most a socket takes.
class PlainReceiver {
public:
    PlainReceiver() = default;
    PlainReceiver(const PlainReceiver&) = delete;
    PlainReceiver& operator=(const PlainReceiver&) = delete;
    ~PlainReceiver()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    bool Open(std::string& error)
    {
        ReceiveSetup receive;
        receive.bufferBytes = kPlainReceiveBuffer;
        receive.wake = {0, 100000}; // the stop flag is looked at this often
        if (!m_socket.Open(Address(kAnyIp, kPlainPort), "bind", error, receive))
            return false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }

private:
    void Run()
    {
        unsigned char buffer[1472];
        while (!m_stop.load(std::memory_order_relaxed)) {
            sockaddr_in from = {};
            socklen_t length = sizeof from;
            recvfrom(m_socket.Get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        }
    }

    UdpSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void PrintSweep(const char* name, const RateSweep& sweep)
{
    std::printf("burst rates, %s (bursts of %d frames, best of %d tries of %lld ms):\n", name, kUniverses,
                kRateTries, static_cast<long long>(kRateStep.count()));
    for (const RateStep& step : sweep.steps)
        std::printf("  %5u Hz: %8.0f datagrams/s sent, kernel drops %llu\n", step.hz, step.datagramsPerSecond,
                    static_cast<unsigned long long>(step.drops));
}

// ---- The running callback, on the library's thread ----

std::mutex g_runningMutex;
std::condition_variable g_runningChanged;
int g_runningCalls = 0;

extern "C" void OnRunning(int)
{
    {
        std::lock_guard<std::mutex> lock(g_runningMutex);
        ++g_runningCalls;
    }
    g_runningChanged.notify_all();
}

bool WaitForRunning()
{
    std::unique_lock<std::mutex> lock(g_runningMutex);
    return g_runningChanged.wait_for(lock, kRunningWait, [] { return g_runningCalls > 0; });
}

// ---- Options and figures ----

constexpr const char* kName = "lumeno-bench-library";
constexpr const char* kDescription =
    "The whole road wire -> liblumeno.so -> host, timed; run it in a network namespace with lo up.";

struct Options {
    unsigned seconds = 5;
    unsigned pollUs = 1000;
    unsigned emptyPerSecond = 0;
    unsigned longPerSecond = 0;
    std::string library;
};

void AddOptions(LumenoTool::CommandLine& line)
{
    line.AddOption("seconds", "n", "How long the console sends (default 5, at least 1).");
    line.AddOption("poll-us", "n", "The host's poll period in microseconds (default 1000; 0 polls without pause).");
    line.AddOption("empty", "n", "N empty datagrams a second between the frames (default 0).");
    line.AddOption("long", "n",
                   "N over-long (1473-byte) datagrams a second between the frames (default 0; --empty wins "
                   "when both are given).");
    line.AddOption("library", "path", LumenoHostApi::kLibraryOptionText);
}

// The name of the first option whose value is bad, or null.
const char* ReadOptions(const LumenoTool::CommandLine& line, Options& options)
{
    line.ReadText("library", options.library);
    if (!line.ReadNumber("seconds", options.seconds) || options.seconds == 0)
        return "seconds";
    if (!line.ReadNumber("poll-us", options.pollUs))
        return "poll-us";
    if (!line.ReadNumber("empty", options.emptyPerSecond))
        return "empty";
    if (!line.ReadNumber("long", options.longPerSecond))
        return "long";
    if (options.library.empty())
        options.library = LumenoHostApi::DefaultLibraryPath(LumenoHostApi::kBuiltLibrary);
    return nullptr;
}

// Frames the host never saw, by where they fell in their universe's run.
struct Unseen {
    uint64_t head = 0; // before the first frame seen
    uint64_t gaps = 0; // between two frames seen
    uint64_t tail = 0; // after the last frame seen
    int universesSeen = 0;
    int universesWithGaps = 0;
    uint32_t longestGap = 0;
};

Unseen CountUnseen(const HostLoop& host, uint32_t bursts)
{
    Unseen unseen;
    for (int index = 0; index < kUniverses; ++index) {
        const UniverseRecord& u = host.Universe(index);
        if (u.last == 0) {
            unseen.head += bursts;
            continue;
        }
        ++unseen.universesSeen;
        unseen.head += u.first - 1;
        unseen.gaps += u.gaps;
        unseen.universesWithGaps += u.gaps != 0 ? 1 : 0;
        unseen.longestGap = std::max(unseen.longestGap, u.longestGap);
        unseen.tail += bursts - u.last;
    }
    return unseen;
}

unsigned long long U(uint64_t value)
{
    return static_cast<unsigned long long>(value);
}

// What the console sent and the namespace's UDP figures around the run.
struct Received {
    uint64_t sent;
    uint64_t sendFailures;
    std::map<std::string, uint64_t> udpBefore;
    std::map<std::string, uint64_t> udpAfter;
    int openingReported;
    // Datagrams a second at the highest loss-free burst rate.
    double libraryLossFree;
    double plainLossFree;
};

// Prints the figures; true when they are sound: frames seen, none corrupt or
// stale, and the opening burst dropped.
bool Report(const Options& options, const ConsoleRun& run, HostLoop& host, const Received& r, const CallCost& cost)
{
    const uint64_t sent = r.sent;
    // Every datagram in the namespace is the console's, so what the node's
    // socket took is the namespace's count. A frame it took that the host
    // never saw was overwritten in the store by the next one before a poll.
    const uint64_t taken = Delta(r.udpBefore, r.udpAfter, "InDatagrams");
    const uint64_t bufferDrops = Delta(r.udpBefore, r.udpAfter, "RcvbufErrors");
    const uint64_t inErrors = Delta(r.udpBefore, r.udpAfter, "InErrors");
    const uint64_t seen = host.Seen();
    const uint64_t lostBeforeLibrary = r.sendFailures + (sent > taken ? sent - taken : 0);
    const uint64_t overwritten = taken > seen ? taken - seen : 0;
    const uint64_t others = taken > sent ? taken - sent : 0;
    const Unseen unseen = CountUnseen(host, run.bursts);
    std::vector<int64_t>& latencies = host.Latencies();
    std::sort(latencies.begin(), latencies.end());
    const double medianUs = PercentileUs(latencies, 0.5);
    const double p99Us = PercentileUs(latencies, 0.99);
    const double maxUs = MaximumUs(latencies);

    std::printf("library            %s (started with StartDetectExt(%u))\n", options.library.c_str(), kStartValue);
    std::printf("duration           %u s, %u bursts of %d ArtDmx frames (%zu bytes) at %u Hz (late bursts %u)\n",
                options.seconds, run.bursts, kUniverses, kFrameSize, kBurstsPerSecond, run.lateBursts);
    std::printf("host poll          every %u us: %llu sweeps of %d ports (late %llu), sweep mean %.1f us, max %.1f us\n",
                options.pollUs, U(host.Sweeps()), kUniverses, U(host.LateSweeps()), host.MeanSweepUs(),
                host.MaxSweepUs());
    std::printf("                   longest time from one sweep's start to the next %.1f us\n",
                host.LongestIntervalUs());
    std::printf("opening burst      Sequence 1: %d of %d ports reported (a new slot holds Sequence 1: 0 expected)\n",
                r.openingReported, kUniverses);
    std::printf("frames sent        %llu (send failures %llu)\n", U(sent), U(r.sendFailures));
    std::printf("frames the node's socket took  %llu (receive-buffer drops %llu, UDP input errors %llu)\n", U(taken),
                U(bufferDrops), U(inErrors));
    std::printf("frames seen by the host  %llu in %d universes (corrupt %llu, stale %llu)\n", U(seen),
                unseen.universesSeen, U(host.Corrupt()), U(host.Stale()));
    std::printf("frames not seen    %llu: gaps inside a universe %llu, before its first %llu, after its last %llu\n",
                U(unseen.head + unseen.gaps + unseen.tail), U(unseen.gaps), U(unseen.head), U(unseen.tail));
    std::printf("  universes with a gap %d, longest gap %u frames\n", unseen.universesWithGaps, unseen.longestGap);
    std::printf("  lost on the wire/receive path  %llu\n", U(lostBeforeLibrary));
    std::printf("  overwritten before read        %llu\n", U(overwritten));
    if (others != 0)
        std::printf("  other datagrams in the namespace: %llu (the split above is off by as many)\n", U(others));
    std::printf("latency send->host sees it  median %.1f us, p99 %.1f us, max %.1f us\n", medianUs, p99Us, maxUs);
    std::printf("GetPortBuffer      fresh port %.1f ns/call (%llu calls, %d sweeps dropped), not fresh %.1f ns/call "
                "(%llu calls, %d reported)\n",
                cost.freshNs, U(cost.freshCalls), cost.freshSweepsDropped, cost.notFreshNs, U(cost.notFreshCalls),
                cost.notFreshReported);
    std::printf("loss-free burst rate  library %.0f datagrams/s, plain recvfrom loop %.0f datagrams/s (%.0f %%)\n",
                r.libraryLossFree, r.plainLossFree,
                r.plainLossFree > 0 ? 100.0 * r.libraryLossFree / r.plainLossFree : 0.0);
    std::printf("bench-library: seconds=%u poll_us=%u sent=%llu seen=%llu lost_receive=%llu overwritten=%llu "
                "latency_us_median=%.1f latency_us_p99=%.1f latency_us_max=%.1f call_ns_fresh=%.1f "
                "call_ns_not_fresh=%.1f loss_free_library=%.0f loss_free_plain=%.0f\n",
                options.seconds, options.pollUs, U(sent), U(seen), U(lostBeforeLibrary), U(overwritten), medianUs,
                p99Us, maxUs, cost.freshNs, cost.notFreshNs, r.libraryLossFree, r.plainLossFree);
    return seen != 0 && host.Corrupt() == 0 && host.Stale() == 0 && r.openingReported == 0;
}

int Run(const Options& options)
{
    Exports x{};
    void* library = LumenoHostApi::LoadReportingFailures(options.library, x);
    if (library == nullptr)
        return 2;
    Console console;
    std::string error;
    if (!console.Open(error)) {
        std::fprintf(stderr, "console socket: %s (run it in a network namespace with lo up)\n", error.c_str());
        return 1;
    }

    x.Init();
    x.SetRunningCallback(OnRunning);
    x.StartDetectExt(kStartValue);
    if (!WaitForRunning()) {
        std::fprintf(stderr, "the running callback did not come\n");
        x.Shutdown();
        return 1;
    }

    // A new slot holds Sequence 1, so the library drops every universe's
    // first frame of Sequence 1 by design; the opening burst is that frame,
    // and the counts start after it.
    console.SendBurst(0);
    std::this_thread::sleep_for(kSettle);
    const int openingReported = SweepCount(x);
    const uint64_t openingSent = console.Sent();
    const uint64_t openingFailures = console.Failures();
    const auto udpBefore = UdpCounters();

    const size_t expected = size_t(options.seconds) * kBurstsPerSecond * kUniverses;
    HostLoop host(x, expected);
    std::atomic<bool> stop{false};
    std::thread hostThread([&] { host.Run(std::chrono::microseconds(options.pollUs), stop); });
    ConsoleRun run;
    if (options.emptyPerSecond != 0)
        console.SetJunk(options.emptyPerSecond, 0);
    else if (options.longPerSecond != 0)
        console.SetJunk(options.longPerSecond, 1473);
    std::thread consoleThread([&] { run = RunConsole(console, options.seconds); });
    consoleThread.join();
    console.SetJunk(0, 0);
    std::this_thread::sleep_for(kDrain);
    stop = true;
    hostThread.join();
    const auto udpAfter = UdpCounters();
    const uint64_t sent = console.Sent() - openingSent;
    const uint64_t sendFailures = console.Failures() - openingFailures;

    const CallCost cost = MeasureCalls(x, console, run.bursts + 1);
    uint32_t burst = run.bursts + 1 + kFreshBursts;
    const std::vector<int64_t> behindEmpty = MeasureBehindJunk(x, console, burst, 0);
    const std::vector<int64_t> behindLong = MeasureBehindJunk(x, console, burst, 1473);
    RateSweep librarySweep;
    RateSweep plainSweep;
    {
        PlainReceiver plain;
        plainSweep.failed = !plain.Open(error);
        if (plainSweep.failed)
            std::fprintf(stderr, "plain receiver: %s\n", error.c_str());
        SweepBurstRates(console, burst, librarySweep, plainSweep);
    }
    x.Shutdown();
    const int closed = dlclose(library);
    PrintBehindJunk("empty", behindEmpty);
    PrintBehindJunk("over-long", behindLong);
    if (console.Junk() != 0)
        std::printf("junk datagrams     %llu sent beside the frames\n", static_cast<unsigned long long>(console.Junk()));
    PrintSweep("library", librarySweep);
    PrintSweep("plain recvfrom loop", plainSweep);

    const Received received = {sent,           sendFailures, udpBefore, udpAfter, openingReported,
                               librarySweep.LossFree(), plainSweep.LossFree()};
    if (closed != 0)
        std::printf("dlclose            failed: %s\n", dlerror());
    return Report(options, run, host, received, cost) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return LumenoTool::RunReport(argc, argv, kName, kDescription, AddOptions, ReadOptions, Run);
}
