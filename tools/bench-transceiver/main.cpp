// lumeno-bench-transceiver: how well the transceiver's receive path keeps up
// with a console's ArtDmx bursts. A peer on 127.0.0.2 sends 256 frames
// (SubUni 0..255, one Sequence per burst) to 127.0.0.1 at 44 Hz; each frame
// carries its send time. Process only stamps the arrival into a preallocated
// table, so the figures are the transceiver's, not the recorder's.
//
// It binds the node's port on every address, so run it in a network of its
// own (no root needed):
//   bash scripts/isolated build/bin/lumeno-bench-transceiver [--seconds N]

#include "command_line.h"
#include "latency_figures.h"

#include "artnet/adapter.h"
#include "artnet/art_dmx.h"
#include "artnet/message.h"
#include "artnet/transceiver.h"
#include "kivlib/counted.h"
#include "net/address.h"
#include "net/socket.h"
#include "os/log_manager.h"
#include "os/log_writer.h"
#include "os/os.h"
#include "lumeno_host_interface.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using ArtNet::ArtDmx;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoopback = 0x7F000001; // 127.0.0.1
constexpr uint32_t kPeerIp = 0x7F000002;   // 127.0.0.2
constexpr uint16_t kNodePort = LumenoHostApi::kArtNetPort;
constexpr unsigned kUniverses = LumenoHostApi::kUniverses;
constexpr unsigned kBurstsPerSecond = 44;
constexpr uint16_t kChannels = ArtDmx::kMaxChannels;
constexpr uint32_t kHeaderSize = ArtDmx::kHeaderSize;
// The ArtDmx header plus the full channel data, whose first 8 bytes carry the send time.
constexpr uint32_t kFrameSize = kHeaderSize + kChannels;
constexpr unsigned kSendTimeoutMs = 1000;
// Time for the last burst to drain before the count is taken.
constexpr auto kDrain = std::chrono::milliseconds(500);

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Arrival {
    int64_t sentNs;
    int64_t receivedNs;
    uint8_t universe;
    uint8_t sequence;
};

// Keeps each ArtDmx frame's arrival in a table sized before Start; the
// receive thread only writes a slot and moves the index.
class BenchTransceiver : public ArtNet::Transceiver {
public:
    // Sets the base class's port to the node's port before Start is called.
    explicit BenchTransceiver(size_t capacity) : m_arrivals(capacity) { m_port = kNodePort; }
    ~BenchTransceiver() override { Stop(); }

    void Process(const ArtNet::Message& message, const uint32_t&) override
    {
        // The time is taken first so the recorded latency leaves out the opcode check.
        const int64_t now = NowNs();
        if (message.GetOpCode() != ArtNet::Message::kOpDmx) {
            m_others.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // Each call gets its own slot from fetch_add. Relaxed order is enough because Count and At
        // are read only after Stop. A frame past the table still raises m_count but is not stored.
        const size_t slot = m_count.fetch_add(1, std::memory_order_relaxed);
        if (slot >= m_arrivals.size())
            return;
        const uint8_t* bytes = message.GetBuffer();
        Arrival& arrival = m_arrivals[slot];
        // memcpy reads the int64 send time from bytes that may be unaligned, in the layout
        // SendBursts wrote it.
        std::memcpy(&arrival.sentNs, bytes + kHeaderSize, sizeof arrival.sentNs);
        arrival.receivedNs = now;
        arrival.universe = bytes[ArtDmx::kSubUniOffset];
        arrival.sequence = bytes[ArtDmx::kSequenceOffset];
    }

    // Read after Stop: the receive thread has ended.
    size_t Count() const { return m_count.load(); }
    // Count includes frames that found the table full, so only this many slots are filled.
    size_t Recorded() const { return std::min(Count(), m_arrivals.size()); }
    size_t Others() const { return m_others.load(); }
    const Arrival& At(size_t i) const { return m_arrivals[i]; }

private:
    std::vector<Arrival> m_arrivals;
    std::atomic<size_t> m_count{0};
    std::atomic<size_t> m_others{0};
};

// Picks the granted size out of the transceiver's "Receive buffer of <n>
// bytes" line.
class BufferLineWriter : public Os::Log::Writer {
public:
    BufferLineWriter() : Writer("BenchBufferLine") {}

    bool Write(uint32_t, const Os::Log::Context&, const uint16_t&, uint32_t, const char*, uint32_t, const char*,
               const char*, const char*, uint32_t, const char* text, uint32_t length) override
    {
        static const char kPrefix[] = "Receive buffer of ";
        const size_t prefixLength = sizeof kPrefix - 1;
        // strtol stops at the text after the number; a later matching line replaces the earlier
        // value.
        if (length > prefixLength && std::strncmp(text, kPrefix, prefixLength) == 0)
            m_granted.store(std::strtol(std::string(text + prefixLength, length - prefixLength).c_str(), nullptr, 10));
        return true;
    }

    long Granted() const { return m_granted.load(); }

private:
    // Stays -1 until a matching line is seen, and main then reports the size as not seen.
    std::atomic<long> m_granted{-1};
};

// Writes the fixed header once; SendBursts then rewrites only Sequence, SubUni and the time bytes
// for each frame.
void BuildFrame(uint8_t* frame)
{
    std::memset(frame, 0, kFrameSize);
    // Copies the terminating NUL too, filling all 8 bytes of the ID field.
    std::memcpy(frame, "Art-Net", 8);
    frame[8] = 0x00; // OpCode 0x5000, little-endian
    frame[9] = 0x50;
    frame[10] = 0;   // protocol version 14, big-endian
    frame[11] = ArtNet::Message::kProtocolVersion;
    // Length is big-endian, high byte first.
    frame[ArtDmx::kLengthOffset] = kChannels >> 8;
    frame[ArtDmx::kLengthOffset + 1] = kChannels & 0xFF;
}

struct Sent {
    uint64_t frames = 0;
    uint64_t failures = 0;
    uint64_t lateBursts = 0;
};

// Bursts at 44 Hz for the given time; the send time goes into channels 1-8
// just before each send.
Sent SendBursts(Net::Socket& peer, unsigned seconds)
{
    Sent sent;
    uint8_t frame[kFrameSize];
    BuildFrame(frame);
    const Net::Address to(kLoopback, kNodePort);
    // 1000000000 / 44 truncates to 22727272 ns.
    const auto period = std::chrono::nanoseconds(1000000000 / kBurstsPerSecond);
    const unsigned bursts = seconds * kBurstsPerSecond;
    // next advances by whole periods from the start, so a late burst does not push back later
    // ones; sleep_until returns at once when next has passed.
    auto next = Clock::now();
    for (unsigned burst = 0; burst < bursts; ++burst) {
        // Sequence 0 means "not used": 1..255, round again.
        frame[ArtDmx::kSequenceOffset] = static_cast<uint8_t>(burst % 255 + 1);
        for (unsigned universe = 0; universe < kUniverses; ++universe) {
            frame[ArtDmx::kSubUniOffset] = static_cast<uint8_t>(universe);
            // Stamped per frame, so a frame's latency leaves out the time spent sending the frames
            // before it.
            const int64_t now = NowNs();
            std::memcpy(frame + kHeaderSize, &now, sizeof now);
            // A send that returns anything but the whole frame counts as a failure.
            if (peer.SendTo(frame, kFrameSize, to, kSendTimeoutMs) == static_cast<int>(kFrameSize))
                ++sent.frames;
            else
                ++sent.failures;
        }
        next += period;
        // A burst is late when sending it overran its period.
        if (Clock::now() > next)
            ++sent.lateBursts;
        std::this_thread::sleep_until(next);
    }
    return sent;
}

// Frames whose (universe, sequence) came again, or with a sequence behind the
// universe's last one within the same round of 255.
struct Order {
    size_t duplicates = 0;
    size_t reordered = 0;
};

Order CheckOrder(const BenchTransceiver& transceiver)
{
    Order order;
    // Starts at 0, which no sent sequence uses, so a universe's first frame is never flagged.
    int last[kUniverses];
    std::fill(last, last + kUniverses, 0);
    for (size_t i = 0; i < transceiver.Recorded(); ++i) {
        const Arrival& arrival = transceiver.At(i);
        const int sequence = arrival.sequence;
        int& previous = last[arrival.universe];
        // After 200, a 10 is 190 behind, so it is taken as the next round and not flagged; a 150
        // is 50 behind and counts as reordered.
        if (sequence == previous)
            ++order.duplicates;
        else if (sequence < previous && previous - sequence < 128)
            ++order.reordered;
        previous = sequence;
    }
    return order;
}

} // namespace

int main(int argc, char** argv)
{
    LumenoTool::CommandLine line("lumeno-bench-transceiver",
                                 "Times the Art-Net receive path: frames lost and the latency from send to "
                                 "the message handler; run it in a network namespace with lo up.");
    line.AddOption("seconds", "n", "How long the peer sends (default 5, at least 1).");
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    unsigned seconds = 5;
    // --seconds stays 5 when absent; zero or a malformed value exits with 2.
    if (!line.ReadNumber("seconds", seconds) || seconds == 0) {
        line.ReportBadValue("seconds");
        return 2;
    }
    Os::Initialize();
    // Kept as a raw pointer after the log manager takes its counted reference, so Granted can be
    // read once the run ends.
    auto* bufferLine = new BufferLineWriter;
    Os::Log::Manager::Get().AddWriter(kiv::counted_ref<Os::Log::Writer>(bufferLine));
    ArtNet::Adapter::Set(u"lo");

    // For example, 5 s gives 5 * 44 * kUniverses frames; the table gets one burst more.
    const size_t expected = static_cast<size_t>(seconds) * kBurstsPerSecond * kUniverses;
    int result = 0;
    {
        BenchTransceiver transceiver(expected + kUniverses);
        if (!transceiver.Start()) {
            std::fprintf(stderr, "transceiver did not start (is lo up in this namespace?)\n");
            Os::Shutdown();
            return 1;
        }
        Net::Socket peer;
        if (!peer.Open(Net::Socket::UDP) || !peer.Bind(Net::Address(kPeerIp, 0))) {
            std::fprintf(stderr, "peer socket on 127.0.0.2: %s\n", peer.GetErrorText().c_str());
            transceiver.Stop();
            Os::Shutdown();
            return 1;
        }
        const Sent sent = SendBursts(peer, seconds);
        // Lets frames still queued reach Process before Stop ends the receive thread.
        std::this_thread::sleep_for(kDrain);
        transceiver.Stop();

        std::vector<int64_t> latencies;
        latencies.reserve(transceiver.Recorded());
        for (size_t i = 0; i < transceiver.Recorded(); ++i)
            latencies.push_back(transceiver.At(i).receivedNs - transceiver.At(i).sentNs);
        std::sort(latencies.begin(), latencies.end());
        const Order order = CheckOrder(transceiver);

        // Count, not Recorded, so frames beyond the table still count as received.
        const size_t received = transceiver.Count();
        // Clamps to 0 when more frames arrived than were sent.
        const uint64_t lost = sent.frames > received ? sent.frames - received : 0;
        const double lossPercent = sent.frames ? 100.0 * static_cast<double>(lost) / static_cast<double>(sent.frames) : 0;
        std::printf("duration           %u s, %u bursts of %u ArtDmx frames (%u bytes) at %u Hz\n", seconds,
                    seconds * kBurstsPerSecond, kUniverses, kFrameSize, kBurstsPerSecond);
        std::printf("frames sent        %llu (send failures %llu, late bursts %llu)\n",
                    static_cast<unsigned long long>(sent.frames), static_cast<unsigned long long>(sent.failures),
                    static_cast<unsigned long long>(sent.lateBursts));
        std::printf("frames in Process  %zu (other datagrams %zu)\n", received, transceiver.Others());
        std::printf("loss               %llu (%.3f %%)\n", static_cast<unsigned long long>(lost), lossPercent);
        std::printf("duplicates         %zu, out of order %zu\n", order.duplicates, order.reordered);
        std::printf("latency send->Process  median %.1f us, p99 %.1f us, max %.1f us\n",
                    LumenoTool::PercentileUs(latencies, 0.5), LumenoTool::PercentileUs(latencies, 0.99),
                    LumenoTool::MaximumUs(latencies));
        if (bufferLine->Granted() >= 0)
            std::printf("receive buffer     %ld bytes granted\n", bufferLine->Granted());
        else
            std::printf("receive buffer     not seen in the log\n");
        // The run fails when more ArtDmx frames came in than the table holds, one burst beyond the
        // full expected count.
        if (received > expected + kUniverses)
            result = 1;
    }
    Os::Shutdown();
    return result;
}
