// The transceiver on real sockets in the test's network namespace, with the
// loopback adapter "lo" (127.0.0.1/255.0.0.0, broadcast 127.255.255.255) as
// the Art-Net adapter, or a scripted adapter where the monitor must report a
// change. Every test binds a port of its own, so tests may run side by side.

#include "artnet/transceiver.h"

#include "artnet/adapter.h"
#include "artnet/art_dmx.h"
#include "artnet/message.h"
#include "kivlib/counted.h"
#include "kivlib/exception.h"
#include "artnet/peer_test_support.h"
#include "net/socket.h"
#include "os/adapter_source_test_support.h"
#include "os/debug_output_test_support.h"
#include "os/log_manager.h"
#include "os/log_writer.h"
#include "os/network_adapter_monitor.h"
#include "os/network_adapter_monitor_test_support.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Access = Os::test_support::MonitorAccess;

using ArtNet::test_support::OpenPeer;
using ArtNet::test_support::ReceiveOn;
using Net::Address;
using Net::Socket;
using State = Os::NetworkAdapter::State;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoopback = 0x7F000001;          // 127.0.0.1
constexpr uint32_t kPeerIp = 0x7F000002;            // 127.0.0.2
constexpr uint32_t kLoopbackBroadcast = 0x7FFFFFFF; // 127.255.255.255
constexpr uint32_t kUnreachable = 0xC6126301;       // 198.18.99.1, no route here
constexpr unsigned kForever = 0xFFFFFFFF;
constexpr unsigned kPatientMs = 60000;
// Generous: only a fault makes a wait last this long.
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr uint32_t kMiB = 1u << 20;

// ---------------------------------------------------------------------------
// Log records, with a wait for one to come

struct Record {
    std::string context;
    uint16_t level;
    std::string text;
};

class Recorder : public Os::Log::Writer {
public:
    Recorder() : Writer("TransceiverNetTestRecorder") {}

    bool Write(uint32_t, const Os::Log::Context& context, const uint16_t& level, uint32_t, const char*, uint32_t,
               const char*, const char*, const char*, uint32_t, const char* text, uint32_t length) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back({context.GetFullName(), level, std::string(text, length)});
        }
        m_changed.notify_all();
        return true;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
    }

    // The records of the Art-Net contexts, in order.
    std::vector<Record> ArtNetRecords()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Record> records;
        for (const Record& record : m_records) {
            if (record.context.compare(0, 6, "ArtNet") == 0)
                records.push_back(record);
        }
        return records;
    }

    size_t Count(const std::string& context, uint16_t level, const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return CountLocked(context, level, prefix);
    }

    // False when fewer than count such records came before the deadline.
    bool WaitFor(const std::string& context, uint16_t level, const std::string& prefix, size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return CountLocked(context, level, prefix) >= count; });
    }

    static Recorder& Instance()
    {
        static Recorder* recorder = [] {
            auto* made = new Recorder;
            Os::Log::Manager::Get().AddWriter(kiv::counted_ref<Os::Log::Writer>(made));
            return made;
        }();
        return *recorder;
    }

private:
    size_t CountLocked(const std::string& context, uint16_t level, const std::string& prefix) const
    {
        size_t count = 0;
        for (const Record& record : m_records) {
            if (record.context == context && record.level == level && record.text.compare(0, prefix.size(), prefix) == 0)
                ++count;
        }
        return count;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Record> m_records;
};

const char* const kTransceiver = "ArtNet.Transceiver";
const char* const kTransmit = "ArtNet.Transceiver.Transmit";

// ---------------------------------------------------------------------------
// A transceiver that keeps what it receives

struct Received {
    std::vector<uint8_t> buffer; // the whole message buffer
    uint32_t length;             // the message's packet length
    uint32_t ip;
};

class TestTransceiver : public ArtNet::Transceiver {
public:
    explicit TestTransceiver(uint16_t port) { m_port = port; }
    ~TestTransceiver() override { Stop(); }

    // Datagrams whose first byte is 'K' or 'S' make Process throw a
    // kiv::exception or a std::exception.
    void Process(const ArtNet::Message& message, const uint32_t& ip) override
    {
        const uint8_t* bytes = message.GetBuffer();
        if (m_onProcess)
            m_onProcess(message);
        if (bytes[0] == 'K')
            throw kiv::runtime(u"kiv failure in Process");
        if (bytes[0] == 'S')
            throw std::runtime_error("std failure in Process");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back({std::vector<uint8_t>(bytes, bytes + ArtNet::Message::kBufferSize),
                                  message.GetPacketLength(), ip});
        }
        m_changed.notify_all();
    }

    void Changed(const Os::NetworkAdapter& adapter, const State& state, int changes) override
    {
        if (m_onChanged)
            m_onChanged();
        Transceiver::Changed(adapter, state, changes);
    }

    // False when fewer than count datagrams came before the deadline.
    bool WaitForCount(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_received.size() >= count; });
    }

    std::vector<Received> TakeReceived()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_received);
    }

    size_t ReceivedCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received.size();
    }

    // Run at the start of every Process and Changed call, on the receive
    // thread and the monitor's thread; set before Start.
    std::function<void(const ArtNet::Message&)> m_onProcess;
    std::function<void()> m_onChanged;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
};

// ---------------------------------------------------------------------------
// Sockets of the test

// A port no socket holds now: the system's choice for a socket bound without
// reuse, given back at once.
uint16_t FreePort()
{
    Socket probe;
    EXPECT_TRUE(probe.Open(Socket::UDP));
    EXPECT_TRUE(probe.Bind(uint16_t(0)));
    const uint16_t port = probe.GetAddress().GetPort();
    probe.Close();
    return port;
}

std::vector<uint8_t> Payload(char first, size_t size)
{
    std::vector<uint8_t> payload(size);
    for (size_t i = 0; i < size; ++i)
        payload[i] = static_cast<uint8_t>(i * 7 + 1);
    payload[0] = static_cast<uint8_t>(first);
    return payload;
}

// Sends from a socket of its own, bound to from (0: unbound).
void SendFrom(uint32_t from, const Address& to, const std::vector<uint8_t>& payload)
{
    Socket sender;
    ASSERT_TRUE(sender.Open(Socket::UDP));
    if (from != 0) {
        ASSERT_TRUE(sender.Bind(Address(from, 0)));
    }
    EXPECT_EQ(sender.SendTo(payload.data(), static_cast<unsigned>(payload.size()), to, kPatientMs),
              static_cast<int>(payload.size()));
}

ArtNet::Message MessageOf(const std::vector<uint8_t>& payload)
{
    ArtNet::Message message;
    std::memcpy(message.GetBuffer(), payload.data(), payload.size());
    message.SetPacketLength(static_cast<uint32_t>(payload.size()));
    return message;
}

// The threads of this process that the thread registry names "ArtNetThread".
int CountListenerThreads()
{
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (const dirent* entry = ::readdir(tasks)) {
        const unsigned id = static_cast<unsigned>(std::strtoul(entry->d_name, nullptr, 10));
        if (id != 0 && Os::ThreadNameRegistry::GetName(id) == u"ArtNetThread")
            ++count;
    }
    ::closedir(tasks);
    return count;
}

// The number in "Receive buffer of <n> bytes".
uint32_t GrantedIn(const std::string& text)
{
    return static_cast<uint32_t>(std::strtoul(text.c_str() + std::strlen("Receive buffer of "), nullptr, 10));
}

// The debugger output is kept quiet for the life of a test.
class TransceiverNetTest : public ::testing::Test, private Os::test_support::QuietDebugOutput {
protected:
    void SetUp() override
    {
        Recorder::Instance().Clear();
        ArtNet::Adapter::Set(u"lo");
        m_port = FreePort();
        ASSERT_NE(m_port, 0u);
    }

    void TearDown() override
    {
        ArtNet::Adapter::Set(u"");
    }

    static Recorder& Log() { return Recorder::Instance(); }

    std::string BindLine() const { return "Bind to address 0.0.0.0:" + std::to_string(m_port); }

    // Sends one datagram to the transceiver and waits until Process has it.
    void ExpectReception(TestTransceiver& transceiver, char first)
    {
        const size_t before = transceiver.ReceivedCount();
        SendFrom(0, Address(kLoopback, m_port), Payload(first, 24));
        ASSERT_TRUE(transceiver.WaitForCount(before + 1));
        EXPECT_EQ(transceiver.TakeReceived().back().buffer[0], static_cast<uint8_t>(first));
    }

    uint16_t m_port = 0;
};

// ---------------------------------------------------------------------------
// Start and Stop

TEST_F(TransceiverNetTest, StartStopStartRunsOneThreadEachTime)
{
    TestTransceiver transceiver(m_port);
    ASSERT_EQ(CountListenerThreads(), 0);

    ASSERT_TRUE(transceiver.Start());
    EXPECT_TRUE(transceiver.Start());
    EXPECT_EQ(CountListenerThreads(), 1);
    ExpectReception(transceiver, 'a');

    transceiver.Stop();
    EXPECT_EQ(CountListenerThreads(), 0);
    EXPECT_FALSE(Access::HasThread(Os::NetworkAdapterMonitor::Get()));
    // The second Stop only traces "Transceiver has already stopped".
    transceiver.Stop();

    const std::vector<Record> first = Log().ArtNetRecords();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0].text, "Registering adapter lo");
    EXPECT_EQ(first[1].text.compare(0, 18, "Receive buffer of "), 0) << first[1].text;
    EXPECT_EQ(first[2].text, BindLine());
    EXPECT_EQ(first[3].text, "Unegistering adapter lo");
    for (const Record& record : first) {
        EXPECT_EQ(record.context, kTransceiver);
        EXPECT_EQ(record.level, Os::Log::kInformation);
    }

    // Registers, binds and starts a thread again.
    Log().Clear();
    ASSERT_TRUE(transceiver.Start());
    EXPECT_EQ(CountListenerThreads(), 1);
    EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kInformation, "Registering adapter lo"), 1u);
    EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kInformation, BindLine()), 1u);
    ExpectReception(transceiver, 'b');
    transceiver.Stop();
    EXPECT_EQ(CountListenerThreads(), 0);
}

// Whether this process may pass the system's limit on a receive buffer: root
// may, but not the root of a user namespace.
bool MayForceReceiveBuffer()
{
    const int handle = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (handle < 0)
        return false;
    const int bytes = 4096;
    const bool forced = ::setsockopt(handle, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0;
    ::close(handle);
    return forced;
}

// What a socket that asks for `bytes` of receive buffer is granted.
uint32_t GrantedFor(uint32_t bytes)
{
    Socket socket;
    return socket.Open(Socket::UDP) ? socket.SetReceiveBuffer(bytes) : 0;
}

TEST_F(TransceiverNetTest, ReceiveBufferHoldsTwoBursts)
{
    TestTransceiver transceiver(m_port);
    ASSERT_TRUE(transceiver.Start());
    ASSERT_EQ(Log().Count(kTransceiver, Os::Log::kInformation, "Receive buffer of "), 1u);
    uint32_t granted = 0;
    for (const Record& record : Log().ArtNetRecords()) {
        if (record.text.compare(0, 18, "Receive buffer of ") == 0)
            granted = GrantedIn(record.text);
    }
    EXPECT_GT(granted, 0u);
    if (MayForceReceiveBuffer()) {
        EXPECT_GE(granted, kMiB);
    }
}

// A console's burst: every universe at once. The buffer holds it while the
// receive thread is held in Process by the first frame until all are sent.
TEST_F(TransceiverNetTest, BurstOf256FramesArrivesWhole)
{
    if (GrantedFor(kMiB) < kMiB)
        GTEST_SKIP() << "the system caps the receive buffer below a burst here";
    TestTransceiver transceiver(m_port);
    std::promise<void> sent;
    std::shared_future<void> allSent = sent.get_future().share();
    transceiver.m_onProcess = [allSent](const ArtNet::Message& message) {
        if (message.GetBuffer()[14] == 0) {
            EXPECT_EQ(allSent.wait_for(kDeadline), std::future_status::ready);
        }
    };
    ASSERT_TRUE(transceiver.Start());

    constexpr unsigned kFrames = 256;
    constexpr unsigned kFrameSize = ArtNet::ArtDmx::kHeaderSize + ArtNet::ArtDmx::kMaxChannels;
    Socket sender;
    ASSERT_TRUE(sender.Open(Socket::UDP));
    std::vector<uint8_t> frame = Payload('D', kFrameSize);
    for (unsigned i = 0; i < kFrames; ++i) {
        frame[14] = static_cast<uint8_t>(i);
        ASSERT_EQ(sender.SendTo(frame.data(), kFrameSize, Address(kLoopback, m_port), kPatientMs),
                  static_cast<int>(kFrameSize));
    }
    sent.set_value();
    ASSERT_TRUE(transceiver.WaitForCount(kFrames)) << transceiver.ReceivedCount() << " of " << kFrames;
    const std::vector<Received> received = transceiver.TakeReceived();
    for (unsigned i = 0; i < kFrames; ++i)
        EXPECT_EQ(received[i].buffer[14], static_cast<uint8_t>(i));
}

// ---------------------------------------------------------------------------
// Reception

TEST_F(TransceiverNetTest, DatagramsReachProcessInAZeroedBufferWithTheirSize)
{
    TestTransceiver transceiver(m_port);
    ASSERT_TRUE(transceiver.Start());

    struct Case {
        uint32_t from; // 0: unbound
        size_t size;
        uint32_t ip;
    };
    // A full-size datagram before short ones: nothing of it may remain.
    const Case cases[] = {
        {0, ArtNet::Message::kBufferSize, kLoopback},
        {0, 12, kLoopback},
        {kPeerIp, 530, kPeerIp},
        {kPeerIp, 18, kPeerIp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<uint8_t> payload = Payload('p', c.size);
        SendFrom(c.from, Address(kLoopback, m_port), payload);
        ASSERT_TRUE(transceiver.WaitForCount(1));
        const std::vector<Received> all = transceiver.TakeReceived();
        ASSERT_EQ(all.size(), 1u);
        const Received& got = all[0];
        EXPECT_EQ(got.ip, c.ip);
        EXPECT_EQ(got.length, c.size);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), got.buffer.begin()));
        for (size_t i = c.size; i < got.buffer.size(); ++i) {
            if (got.buffer[i] != 0) {
                ADD_FAILURE() << "byte " << i << " is " << int(got.buffer[i]);
                break;
            }
        }
    }
}

TEST_F(TransceiverNetTest, ExceptionsFromProcessAreLoggedAndReceptionGoesOn)
{
    TestTransceiver transceiver(m_port);
    ASSERT_TRUE(transceiver.Start());
    SendFrom(0, Address(kLoopback, m_port), Payload('K', 16));
    SendFrom(0, Address(kLoopback, m_port), Payload('S', 16));
    ExpectReception(transceiver, 'n');
    EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kError, "kiv failure in Process"), 1u);
    EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kError, "std failure in Process"), 1u);
}

// ---------------------------------------------------------------------------
// Transmit

// The peers sit on 127.0.0.2 and on the broadcast address; what each one
// reads first tells where a message went.
TEST_F(TransceiverNetTest, TransmitToTheOwnAddressGoesToTheBroadcastAddress)
{
    Socket unicast;
    Socket broadcast;
    OpenPeer(unicast, kPeerIp, m_port);
    OpenPeer(broadcast, kLoopbackBroadcast, m_port);
    TestTransceiver transceiver(m_port);
    ASSERT_TRUE(transceiver.Start());

    struct Case {
        const char* what;
        char first;
        Socket* peer;
        std::function<bool(const ArtNet::Message&)> send;
    };
    const Case cases[] = {
        {"own address", 'A', &broadcast, [&](const ArtNet::Message& m) { return transceiver.Transmit(m, kLoopback); }},
        {"another address", 'B', &unicast, [&](const ArtNet::Message& m) { return transceiver.Transmit(m, kPeerIp); }},
        {"broadcast address", 'C', &broadcast,
         [&](const ArtNet::Message& m) { return transceiver.Transmit(m, kLoopbackBroadcast); }},
        {"Broadcast", 'D', &broadcast, [&](const ArtNet::Message& m) { return transceiver.Broadcast(m); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the packet length goes out, whatever else the buffer holds.
        const std::vector<uint8_t> payload = Payload(c.first, 100);
        ArtNet::Message message = MessageOf(payload);
        message.GetBuffer()[100] = 0xEE;
        ASSERT_TRUE(c.send(message));
        EXPECT_EQ(ReceiveOn(*c.peer), payload);
    }
    EXPECT_EQ(Log().Count(kTransmit, Os::Log::kError, ""), 0u);
}

TEST_F(TransceiverNetTest, SendErrorReopensTheSocket)
{
    {
        Socket probe;
        ASSERT_TRUE(probe.Open(Socket::UDP));
        const char byte = 0;
        if (probe.SendTo(&byte, 1, Address(kUnreachable, m_port), 0) >= 0)
            GTEST_SKIP() << "198.18.99.1 has a route in this namespace";
    }
    Socket peer;
    OpenPeer(peer, kPeerIp, m_port);
    TestTransceiver transceiver(m_port);
    ASSERT_TRUE(transceiver.Start());

    const ArtNet::Message message = MessageOf(Payload('E', 40));
    EXPECT_FALSE(transceiver.Transmit(message, kUnreachable));
    EXPECT_EQ(Log().Count(kTransmit, Os::Log::kError,
                          "Transmit error: " + Socket::FormatError(Net::SocketErrorNumber::WSAENETUNREACH)),
              1u);

    // The receive thread binds again on its next pass.
    ASSERT_TRUE(Log().WaitFor(kTransceiver, Os::Log::kInformation, BindLine(), 2));
    ExpectReception(transceiver, 'r');
    const ArtNet::Message reply = MessageOf(Payload('R', 40));
    EXPECT_TRUE(transceiver.Transmit(reply, kPeerIp));
    EXPECT_EQ(ReceiveOn(peer), Payload('R', 40));
    EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kError, ""), 0u);
}

// ---------------------------------------------------------------------------
// Failures at start

TEST_F(TransceiverNetTest, BindFailureStopsTheStartButKeepsTheRegistration)
{
    // Held without reuse, the port cannot be shared.
    Socket holder;
    ASSERT_TRUE(holder.Open(Socket::UDP));
    ASSERT_TRUE(holder.Bind(uint16_t(0)));
    const uint16_t taken = holder.GetAddress().GetPort();
    {
        TestTransceiver transceiver(taken);
        EXPECT_FALSE(transceiver.Start());
        EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kInformation, "Registering adapter lo"), 1u);
        EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kError, "Bind error to address "), 1u);
        EXPECT_EQ(CountListenerThreads(), 0);
        EXPECT_EQ(Access::CopyEntries(Os::NetworkAdapterMonitor::Get()).count(u"lo"), 1u);

        // Registered but stopped: an active report opens nothing.
        transceiver.Changed(ArtNet::Adapter::Get(), State::Active, 4);
        EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kInformation, "Receive buffer of "), 1u);
        EXPECT_FALSE(transceiver.Transmit(MessageOf(Payload('x', 20)), kPeerIp));
    }
    // The destructor left the monitor.
    EXPECT_TRUE(Access::CopyEntries(Os::NetworkAdapterMonitor::Get()).empty());
    EXPECT_FALSE(Access::HasThread(Os::NetworkAdapterMonitor::Get()));
}

// ---------------------------------------------------------------------------
// Adapter changes

TEST_F(TransceiverNetTest, DisconnectedClosesActiveReopensOthersLeaveIt)
{
    Socket peer;
    OpenPeer(peer, kPeerIp, m_port);
    TestTransceiver transceiver(m_port);
    ASSERT_TRUE(transceiver.Start());
    const Os::NetworkAdapter adapter = ArtNet::Adapter::Get();
    const ArtNet::Message message = MessageOf(Payload('c', 30));

    struct Step {
        State state;
        bool open; // afterwards
        size_t binds; // "Bind to address" lines so far
    };
    const Step steps[] = {
        {State::Down, true, 1},     {State::Unknown, true, 1}, {State::Disconnected, false, 1},
        {State::Down, false, 1},    {State::Unknown, false, 1}, {State::Active, true, 2},
        {State::Active, true, 2},   {State::Disconnected, false, 2}, {State::Active, true, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(Os::NetworkAdapter::StateToString(step.state));
        transceiver.Changed(adapter, step.state, 4);
        EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kInformation, BindLine()), step.binds);
        EXPECT_EQ(transceiver.Transmit(message, kPeerIp), step.open);
        if (step.open) {
            EXPECT_EQ(ReceiveOn(peer), Payload('c', 30));
        }
    }
    ExpectReception(transceiver, 'o');
    // A closed socket is no send error.
    EXPECT_EQ(Log().Count(kTransmit, Os::Log::kError, ""), 0u);

    // Only while running.
    transceiver.Stop();
    transceiver.Changed(adapter, State::Active, 4);
    EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kInformation, BindLine()), 3u);
}

// One scripted adapter on the loopback address whose state the test sets,
// so that the process-wide monitor reports a change.
Os::test_support::ScriptedAdapter Xcvr0()
{
    return Os::test_support::MakeScriptedAdapter("xcvr0", "Scripted adapter", Os::InterfaceType::Ethernet,
                                                 {0x02, 0x4c, 0x4d, 0x00, 0x00, 0x09}, 9, "127.0.0.1", "255.0.0.0");
}

// The monitor delivers Disconnected and its Changed is held until Stop has
// released the lock and is leaving the monitor, which joins the monitor's
// thread: Stop completes, and the late Changed finds nothing to do.
TEST_F(TransceiverNetTest, StopWhileTheMonitorDeliversAChangeCompletes)
{
    Os::test_support::ScriptedAdapterSource source;
    source.Add(Xcvr0());
    Os::AdapterSource* previous = Os::SetAdapterSourceForTesting(&source);
    ArtNet::Adapter::Set(u"xcvr0");
    {
        TestTransceiver transceiver(m_port);
        std::promise<void> entered;
        std::atomic<bool> once{false};
        transceiver.m_onChanged = [&] {
            if (once.exchange(true))
                return;
            entered.set_value();
            EXPECT_TRUE(Log().WaitFor(kTransceiver, Os::Log::kInformation, "Unegistering adapter xcvr0"));
        };
        ASSERT_TRUE(transceiver.Start());
        source.SetOperStatus("xcvr0", Os::OperStatus::Disconnected);
        ASSERT_EQ(entered.get_future().wait_for(kDeadline), std::future_status::ready);

        auto stopped = std::async(std::launch::async, [&] { transceiver.Stop(); });
        if (stopped.wait_for(kDeadline) != std::future_status::ready) {
            std::fprintf(stderr, "Stop did not complete while the monitor delivered a change\n");
            std::_Exit(1);
        }
        EXPECT_EQ(CountListenerThreads(), 0);
        EXPECT_FALSE(Access::HasThread(Os::NetworkAdapterMonitor::Get()));
        EXPECT_TRUE(Access::CopyEntries(Os::NetworkAdapterMonitor::Get()).empty());

        const std::vector<Record> records = Log().ArtNetRecords();
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[records.size() - 2].text, "Unegistering adapter xcvr0");
        EXPECT_EQ(records.back().text, "Adapter change:  0004xcvr0 2");
    }
    Os::SetAdapterSourceForTesting(previous);
}

// While the adapter has no address every receive pass tries to bind again
// and fails; that is said once each time the adapter turns unusable, not on
// every pass.
TEST_F(TransceiverNetTest, AnUnusableAdapterIsReportedOnceEachTimeItTurnsSo)
{
    {
        Socket probe;
        ASSERT_TRUE(probe.Open(Socket::UDP));
        const char byte = 0;
        if (probe.SendTo(&byte, 1, Address(kUnreachable, m_port), 0) >= 0)
            GTEST_SKIP() << "198.18.99.1 has a route in this namespace";
    }
    Os::test_support::ScriptedAdapterSource source;
    source.Add(Xcvr0());
    Os::AdapterSource* previous = Os::SetAdapterSourceForTesting(&source);
    ArtNet::Adapter::Set(u"xcvr0");
    {
        TestTransceiver transceiver(m_port);
        ASSERT_TRUE(transceiver.Start());
        const ArtNet::Message message = MessageOf(Payload('U', 30));
        auto setIp = [&](const char* ip) {
            source.Change("xcvr0", [ip](Os::test_support::ScriptedAdapter& adapter) { adapter.entry.m_ipAddress = ip; });
        };
        for (size_t round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            setIp("0.0.0.0");
            // The send error closes the socket; the passes that follow retry.
            EXPECT_FALSE(transceiver.Transmit(message, kUnreachable));
            ASSERT_TRUE(source.WaitForAdapterReads(source.AdapterReads() + 40, kDeadline));
            EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kError, "Adapter is not valid"), round);

            setIp("127.0.0.1");
            ASSERT_TRUE(Log().WaitFor(kTransceiver, Os::Log::kInformation, BindLine(), round + 1));
            ExpectReception(transceiver, 'u');
        }
        setIp("0.0.0.0");
        EXPECT_FALSE(transceiver.Transmit(message, kUnreachable));
        ASSERT_TRUE(Log().WaitFor(kTransceiver, Os::Log::kError, "Adapter is not valid", 3));
        transceiver.Stop();

        // A new Start finds the adapter usable, then gone when it binds: it
        // says why it failed, though the last bind attempt said so already.
        source.SetAdapters({Xcvr0()});
        source.DropAfterFirstRead("xcvr0");
        EXPECT_FALSE(transceiver.Start());
        EXPECT_EQ(Log().Count(kTransceiver, Os::Log::kError, "Adapter is not valid"), 4u);
    }
    Os::SetAdapterSourceForTesting(previous);
}

// ---------------------------------------------------------------------------
// The socket operations the receive thread relies on

TEST_F(TransceiverNetTest, WaitReadableWaitsWithoutReading)
{
    Socket socket;
    ASSERT_TRUE(socket.Open(Socket::UDP));
    ASSERT_TRUE(socket.Bind(Address(kLoopback, 0)));
    const Address address = socket.GetAddress();

    EXPECT_EQ(socket.WaitReadable(1), 0);
    SendFrom(0, address, Payload('w', 8));
    EXPECT_GT(socket.WaitReadable(kPatientMs), 0);
    // Still there.
    EXPECT_GT(socket.WaitReadable(0), 0);
    EXPECT_EQ(ReceiveOn(socket), Payload('w', 8));

    // A Cancel from another thread ends the wait, before or during it; a
    // copy waits on the same state.
    Socket copy = socket;
    std::thread canceller([&socket] { EXPECT_TRUE(socket.Cancel()); });
    EXPECT_EQ(copy.WaitReadable(kForever), 0);
    canceller.join();

    socket.Close();
    EXPECT_EQ(copy.WaitReadable(kForever), Net::SocketError::kNotSocket);
}

TEST_F(TransceiverNetTest, SetReceiveBufferTellsWhatWasGranted)
{
    Socket socket;
    EXPECT_EQ(socket.SetReceiveBuffer(kMiB), 0u);
    ASSERT_TRUE(socket.Open(Socket::UDP));
    const uint32_t granted = socket.SetReceiveBuffer(kMiB);
    EXPECT_GT(granted, 0u);
    if (MayForceReceiveBuffer()) {
        EXPECT_GE(granted, kMiB);
    }
    // Asked for less, the system grants less.
    EXPECT_LT(socket.SetReceiveBuffer(64 * 1024), granted);
}

} // namespace
