// lumeno-console-sim: plays a lighting console on Art-Net. It sends ArtDmx
// bursts of the chosen universes at a fixed rate, polls for nodes if asked,
// and prints the poll replies and the programmer commands (ArtCommand) it
// receives, then a summary.

#include "command_decoder.h"
#include "command_line.h"
#include "dmx_pattern.h"
#include "lumeno_host_interface.h"

#include "artnet/art_dmx.h"
#include "artnet/art_poll_reply.h"
#include "artnet/message.h"
#include "kivlib/text.h"
#include "net/address.h"
#include "net/socket.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kArtNetPort = LumenoHostApi::kArtNetPort;
// Handed to each SendTo as its time-out.
constexpr unsigned kSendTimeoutMs = 100;
constexpr unsigned kUniverseCount = LumenoHostApi::kUniverses;
// The index goes into the one-byte SubUni field and into a list of uint8_t, so 256 universes, 0 to
// 255, is the most that fits.
static_assert(kUniverseCount <= 256, "a universe index fits the SubUni byte");

constexpr const char* kName = "lumeno-console-sim";
constexpr const char* kDescription = "Plays a lighting console on Art-Net: ArtDmx bursts out, poll replies and "
                                     "programmer commands in.";

enum class PollMode { Off, Unicast, Broadcast };

// Starts with these defaults; ReadOptions then overwrites each field whose option is given, and it
// seeds universes, which has no default here.
struct Options {
    std::vector<uint8_t> universes;
    unsigned rate = 44;
    std::string to = "127.0.0.1";
    std::string bind = "127.0.0.2";
    std::string broadcast = "127.255.255.255";
    unsigned seconds = 10;
    PollMode poll = PollMode::Off;
};

// Set by the SIGINT and SIGTERM handler and read at the top of each pass of Run's loop, so a stop
// waits at most for the receive wait in progress.
std::atomic<bool> g_stop{false};

void OnSignal(int)
{
    g_stop = true;
}

// "a", "a-b", comma separated, each below kUniverseCount; duplicates are kept
// once.
bool ParseUniverses(const std::string& list, std::vector<uint8_t>& universes)
{
    // Items mark a table indexed by universe, so the result comes out ascending and without
    // repeats whatever the order: "5,3-4,4" gives 3, 4, 5. universes is cleared only after every
    // item has passed, so a bad list leaves it as it was.
    bool chosen[kUniverseCount] = {};
    size_t start = 0;
    // The <= lets a list that ends in a comma read a last, empty item; after the final item, start
    // passes the size and the loop ends.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string item = list.substr(start, comma - start);
        // Without a dash, substr(0, npos) takes the whole item, and last stays equal to first.
        const size_t dash = item.find('-');
        unsigned first = 0;
        unsigned last = 0;
        if (!LumenoTool::ReadUnsigned(item.substr(0, dash), first))
            return false;
        last = first;
        if (dash != std::string::npos && !LumenoTool::ReadUnsigned(item.substr(dash + 1), last))
            return false;
        // The upper bound also keeps every marked index inside chosen.
        if (first > last || last >= kUniverseCount)
            return false;
        for (unsigned u = first; u <= last; ++u)
            chosen[u] = true;
        start = comma + 1;
    }
    universes.clear();
    for (unsigned u = 0; u < kUniverseCount; ++u)
        if (chosen[u])
            universes.push_back(uint8_t(u));
    return true;
}

// Every universe the host reads: "0-<last>".
std::string AllUniverses()
{
    return "0-" + std::to_string(kUniverseCount - 1);
}

void AddOptions(LumenoTool::CommandLine& line)
{
    const std::string universes =
        "Universe indexes (sub-net * 16 + universe), e.g. 0-15,32 (default " + AllUniverses() + ").";
    line.AddOption("universes", "list", universes.c_str());
    line.AddOption("rate", "hz", "Bursts of all chosen universes per second, 1 to 1000 (default 44).");
    line.AddOption("to", "addr", "Where the ArtDmx and ArtPoll packets go (default 127.0.0.1).");
    const std::string bind = "Own address; port " + std::to_string(kArtNetPort) +
                             " is shared with address reuse, so the node's unicast packets come back here "
                             "(default 127.0.0.2).";
    line.AddOption("bind", "addr", bind.c_str());
    line.AddOption("broadcast", "addr",
                   "Also listen on this broadcast address for broadcast replies, or 'off' (default "
                   "127.255.255.255).");
    line.AddOption("run", "seconds", "Run time; 0 runs until interrupted (default 10).");
    line.AddOption("poll", "mode",
                   "off, unicast (TalkToMe 0x01) or broadcast (TalkToMe 0x00): one ArtPoll a second "
                   "(default off).");
}

bool ReadPoll(const std::string& value, PollMode& poll)
{
    // poll changes only for one of the three exact words; anything else, a different case
    // included, returns false and leaves poll as it was.
    if (value == "off")
        poll = PollMode::Off;
    else if (value == "unicast")
        poll = PollMode::Unicast;
    else if (value == "broadcast")
        poll = PollMode::Broadcast;
    else
        return false;
    return true;
}

// The name of the first option whose value is bad, or null.
const char* ReadOptions(const LumenoTool::CommandLine& line, Options& options)
{
    // Every universe is the default; this string is always in range, so the result goes unchecked.
    ParseUniverses(AllUniverses(), options.universes);
    std::string universes;
    if (line.ReadText("universes", universes) && !ParseUniverses(universes, options.universes))
        return "universes";
    // The range is checked even when --rate is absent, where the default 44 passes; the lower
    // bound keeps the period in Run from dividing by zero.
    if (!line.ReadNumber("rate", options.rate) || options.rate < 1 || options.rate > 1000)
        return "rate";
    line.ReadText("to", options.to);
    line.ReadText("bind", options.bind);
    line.ReadText("broadcast", options.broadcast);
    if (!line.ReadNumber("run", options.seconds))
        return "run";
    // Seeded with "off" so that an absent --poll still goes through ReadPoll and sets Off.
    std::string poll = "off";
    line.ReadText("poll", poll);
    if (!ReadPoll(poll, options.poll))
        return "poll";
    return nullptr;
}

// A dotted address; inet_addr's "rejected" value only when written as such.
bool ParseAddress(const std::string& text, uint32_t& ip)
{
    ip = Net::Address(text.c_str()).GetIp();
    return ip != 0xFFFFFFFF || text == "255.255.255.255";
}

std::string Dotted(uint32_t ip)
{
    // Returns a std::string copy, so the text outlives the local buffer.
    kiv::text<char> text(16);
    text.append_ip(ip);
    return text.c_str();
}

// One universe's frame, 512 channels of the shared pattern.
class ConsoleFrame : public ArtNet::ArtDmx {
public:
    explicit ConsoleFrame(uint8_t universe) : m_universe(universe)
    {
        // Universe and Length stay fixed for each frame; only Sequence and the channels change, in
        // SetSequence.
        WriteByte(kSubUniOffset, universe);
        WriteBigEndian16(kLengthOffset, uint16_t(DmxPattern::kChannels));
        SetPacketLength(kHeaderSize + DmxPattern::kChannels);
    }

    void SetSequence(uint8_t sequence)
    {
        // The header Sequence and channel 1 carry the same value, so a reader can check either.
        WriteByte(kSequenceOffset, sequence);
        // One frame's channels are built on the stack, then copied into the packet after the
        // header.
        uint8_t channels[DmxPattern::kChannels];
        DmxPattern::Fill(channels, sequence, m_universe);
        WriteBytes(kHeaderSize, channels, sizeof channels);
    }

private:
    uint8_t m_universe;
};

class ConsolePoll : public ArtNet::Message {
public:
    explicit ConsolePoll(bool unicast) : Message(kOpPoll)
    {
        SetProtocolVersion(kProtocolVersion);
        // 0x01 for unicast replies and 0x00 for broadcast, as the --poll option text gives them.
        WriteByte(kTalkToMeOffset, unicast ? 0x01 : 0x00);
        WriteByte(kPriorityOffset, 0);
        SetPacketLength(kPacketSize);
    }

private:
    static constexpr uint32_t kTalkToMeOffset = 12;
    static constexpr uint32_t kPriorityOffset = 13;
    static constexpr uint32_t kPacketSize = 14;
};

// The fields of a received reply that say who answered.
class ReceivedReply : public ArtNet::ArtPollReply {
public:
    using ArtPollReply::ArtPollReply;

    uint32_t GetIp() const
    {
        // The node's address as the reply states it, bytes 10 to 13, most significant first; it is
        // printed beside the address the datagram came from.
        return (uint32_t(ReadByte(10)) << 24) | (uint32_t(ReadByte(11)) << 16) | (uint32_t(ReadByte(12)) << 8) |
               ReadByte(13);
    }
    uint16_t GetPort() const { return ReadLittleEndian16(14); }
    uint16_t GetVersionInfo() const { return ReadBigEndian16(16); }
    uint16_t GetOem() const { return ReadBigEndian16(20); }
    std::string GetShortNameText() const { return Field(26, kShortNameSize); }
    std::string GetLongNameText() const { return Field(44, kLongNameSize); }

private:
    // Up to the first NUL or the end of the field; unprintable bytes escaped.
    std::string Field(uint32_t offset, uint32_t size) const
    {
        std::string out;
        for (uint32_t i = 0; i < size; ++i) {
            const uint8_t c = ReadByte(offset + i);
            if (c == 0)
                break;
            // Quotes and backslashes are escaped too, so the printed "..." field stays
            // unambiguous; a byte 0x07 prints as \x07.
            if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
        return out;
    }
};

class ReceivedCommand : public ArtNet::Message {
public:
    explicit ReceivedCommand(const Message& message) : Message(message) {}

    uint16_t GetDataLength() const { return ReadBigEndian16(14); }
    // The data bytes that arrived, at most the Length field's number.
    uint32_t GetReceivedDataLength() const
    {
        // Counts the bytes after the 16-byte header, or 0 when the packet is shorter; a 20-byte
        // packet with Length 9 gives min(9, 4) = 4.
        const uint32_t present = GetPacketLength() > kHeaderSize ? GetPacketLength() - kHeaderSize : 0;
        return GetDataLength() < present ? GetDataLength() : present;
    }
    const uint8_t* GetData() const { return GetBuffer() + kHeaderSize; }

private:
    static constexpr uint32_t kHeaderSize = 16;
};

class Console {
public:
    // options is kept by reference and must outlive the Console. m_start is also the first burst
    // and poll time, so time spent in Open already counts towards the run.
    explicit Console(const Options& options) : m_options(options), m_start(Clock::now())
    {
        for (uint8_t universe : options.universes)
            m_frames.emplace_back(universe);
    }

    bool Open()
    {
        uint32_t bindIp = 0;
        uint32_t toIp = 0;
        // Both addresses are parsed before any socket opens, so a bad one ends the tool with
        // nothing bound.
        if (!ParseAddress(m_options.bind, bindIp) || !ParseAddress(m_options.to, toIp)) {
            std::fprintf(stderr, "bad address in --bind or --to\n");
            return false;
        }
        m_to = Net::Address(toIp, kArtNetPort);
        if (!OpenSocket(m_socket, bindIp, "--bind"))
            return false;
        // Lets --to be a broadcast address.
        m_socket.SetBroadcast(true);
        // "off" opens no second socket, and DrainAll then reads only the main one.
        if (m_options.broadcast == "off")
            return true;
        uint32_t broadcastIp = 0;
        if (!ParseAddress(m_options.broadcast, broadcastIp)) {
            std::fprintf(stderr, "bad address in --broadcast\n");
            return false;
        }
        // Without it broadcast replies go unheard, but the rest still works.
        if (!OpenSocket(m_broadcastSocket, broadcastIp, "--broadcast"))
            m_broadcastSocket = Net::Socket();
        return true;
    }

    void Run()
    {
        // Whole nanoseconds per burst: 44 Hz gives 1000000000 / 44 = 22727272 ns, about 22.7 ms.
        const auto period = std::chrono::nanoseconds(1000000000 / m_options.rate);
        const auto end = m_start + std::chrono::seconds(m_options.seconds);
        auto nextBurst = m_start;
        auto nextPoll = m_start;
        std::printf("console: %zu universes at %u Hz from %s to %s:%u, poll %s, run %u s\n", m_frames.size(),
                    m_options.rate, Dotted(m_socket.GetAddress().GetIp()).c_str(), Dotted(m_to.GetIp()).c_str(),
                    m_to.GetPort(), PollName(), m_options.seconds);
        // Each pass sends what is due and reads everything waiting. It then waits on the main
        // socket for one datagram or until the next burst, poll or end, whichever comes first.
        while (!g_stop) {
            auto now = Clock::now();
            if (m_options.seconds != 0 && now >= end)
                break;
            // A poll goes before a burst, not behind 256 frames in the node's queue.
            if (m_options.poll != PollMode::Off && now >= nextPoll) {
                SendPoll();
                nextPoll += std::chrono::seconds(1);
            }
            if (now >= nextBurst) {
                SendBurst();
                // Adding the period to the planned time rather than to now keeps the average rate
                // when a pass runs a little late. After a 100 ms stall at 22.7 ms, nextBurst is
                // still behind now, so the next burst comes one period later instead of four going
                // back to back.
                nextBurst += period;
                // After a stall, go on at the rate instead of catching up.
                if (nextBurst < now)
                    nextBurst = now + period;
            }
            DrainAll();
            auto until = nextBurst;
            if (m_options.poll != PollMode::Off && nextPoll < until)
                until = nextPoll;
            if (m_options.seconds != 0 && end < until)
                until = end;
            now = Clock::now();
            // A wait under 1 ms truncates to 0 ms, and the loop simply passes again; the broadcast
            // socket is never waited on, only drained.
            if (until > now)
                Receive(m_socket, unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()));
        }
        // Picks up datagrams that arrived during the last wait or after the end.
        DrainAll();
    }

    void PrintSummary() const
    {
        std::printf("console summary: frames sent %u, commands received %u, replies received %u, polls sent %u, "
                    "send failures %u, other packets %u\n",
                    m_framesSent, m_commands, m_replies, m_pollsSent, m_sendFailures, m_otherPackets);
    }

private:
    bool OpenSocket(Net::Socket& socket, uint32_t ip, const char* option)
    {
        if (!socket.Open(Net::Socket::UDP)) {
            std::fprintf(stderr, "cannot open a UDP socket\n");
            return false;
        }
        // Reuse is set before Bind so that this socket and others, the broadcast socket among
        // them, can hold the Art-Net port together.
        socket.SetAddressReuse(true);
        if (!socket.Bind(Net::Address(ip, kArtNetPort))) {
            std::fprintf(stderr, "cannot bind %s %s:%u: %s", option, Dotted(ip).c_str(), kArtNetPort,
                         socket.GetErrorText().c_str());
            return false;
        }
        return true;
    }

    const char* PollName() const
    {
        switch (m_options.poll) {
        case PollMode::Unicast:
            return "unicast";
        case PollMode::Broadcast:
            return "broadcast";
        default:
            return "off";
        }
    }

    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }

    bool Send(const ArtNet::Message& message)
    {
        // Any result other than the full packet length, short or negative, counts as one failure.
        const int sent = m_socket.SendTo(message.GetBuffer(), message.GetPacketLength(), m_to, kSendTimeoutMs);
        if (sent == int(message.GetPacketLength()))
            return true;
        ++m_sendFailures;
        return false;
    }

    void SendBurst()
    {
        // Every frame of a burst carries the same Sequence, which advances once per burst even
        // when sends failed, running 1 to 255 and back to 1.
        for (ConsoleFrame& frame : m_frames) {
            frame.SetSequence(m_sequence);
            if (Send(frame))
                ++m_framesSent;
        }
        m_sequence = DmxPattern::NextSequence(m_sequence);
    }

    void SendPoll()
    {
        if (Send(ConsolePoll(m_options.poll == PollMode::Unicast)))
            ++m_pollsSent;
    }

    void DrainAll()
    {
        // Time-out 0 takes only datagrams already waiting; each loop ends at the first empty read.
        while (Receive(m_socket, 0)) {
        }
        while (m_broadcastSocket.IsOpen() && Receive(m_broadcastSocket, 0)) {
        }
    }

    // One datagram if one comes within the time-out.
    bool Receive(Net::Socket& socket, unsigned timeoutMs)
    {
        Net::Address from;
        m_received.SetPacketLength(ArtNet::Message::kBufferSize);
        const int n = socket.ReceiveFrom(m_received.GetBuffer(), ArtNet::Message::kBufferSize, from, timeoutMs);
        // A time-out and an error both end a drain.
        if (n <= 0)
            return false;
        // Shrinks the length to the n bytes that arrived, which GetReceivedDataLength later relies
        // on.
        m_received.SetPacketLength(uint32_t(n));
        Handle(m_received, from.GetIp());
        return true;
    }

    void Handle(const ArtNet::Message& message, uint32_t fromIp)
    {
        // Counting goes by opcode alone; any other opcode the shared port brings in is only
        // counted.
        switch (message.GetOpCode()) {
        case ArtNet::Message::kOpPollReply:
            ++m_replies;
            PrintReply(ReceivedReply(message), fromIp);
            break;
        case ArtNet::Message::kOpCommand:
            ++m_commands;
            PrintCommand(ReceivedCommand(message), fromIp);
            break;
        default:
            ++m_otherPackets;
            break;
        }
    }

    void PrintReply(const ReceivedReply& reply, uint32_t fromIp) const
    {
        std::printf("[%8.3f] reply from %s: short \"%s\" long \"%s\" oem 0x%04X ip %s port %u version %u\n",
                    Elapsed(), Dotted(fromIp).c_str(), reply.GetShortNameText().c_str(),
                    reply.GetLongNameText().c_str(), reply.GetOem(), Dotted(reply.GetIp()).c_str(),
                    reply.GetPort(), reply.GetVersionInfo());
    }

    void PrintCommand(const ReceivedCommand& command, uint32_t fromIp) const
    {
        const uint32_t length = command.GetReceivedDataLength();
        std::string text = ConsoleSim::DecodeCommand(command.GetData(), length);
        // A Length larger than what arrived is noted. With Length 18 and 10 bytes present, the 10
        // bytes print as "midi" hex, followed by "(Length 18, 10 bytes arrived)".
        if (length < command.GetDataLength())
            text += " (Length " + std::to_string(command.GetDataLength()) + ", " + std::to_string(length) +
                    " bytes arrived)";
        std::printf("[%8.3f] command from %s: %s\n", Elapsed(), Dotted(fromIp).c_str(), text.c_str());
    }

    const Options& m_options;
    const Clock::time_point m_start;
    std::vector<ConsoleFrame> m_frames;
    Net::Socket m_socket;
    Net::Socket m_broadcastSocket;
    Net::Address m_to;
    // One buffer is reused for every received datagram, and each datagram is handled before the
    // next Receive overwrites it.
    ArtNet::Message m_received;
    // Starts at 1 because 0 is never a Sequence, and Matches rejects a frame whose channel 1 is 0.
    uint8_t m_sequence = 1;
    unsigned m_framesSent = 0;
    unsigned m_pollsSent = 0;
    unsigned m_sendFailures = 0;
    unsigned m_commands = 0;
    unsigned m_replies = 0;
    unsigned m_otherPackets = 0;
};

int Run(const Options& options)
{
    // The handlers go in before the run, so an interrupt during it ends the loop and the summary
    // is still printed.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    Console console(options);
    // Returns 1 for a socket or address failure, apart from RunReport's 2 for command-line errors.
    if (!console.Open())
        return 1;
    console.Run();
    console.PrintSummary();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return LumenoTool::RunReport(argc, argv, kName, kDescription, AddOptions, ReadOptions, Run);
}
