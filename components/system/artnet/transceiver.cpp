#include "artnet/transceiver.h"

#include "artnet/adapter.h"
#include "artnet/artnet_log.h"
#include "artnet/message.h"
#include "kivlib/exception.h"
#include "kivlib/text.h"
#include "kivlib/trap.h"
#include "net/address.h"
#include "os/log.h"

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

namespace ArtNet {
namespace {

using State = Os::NetworkAdapter::State;

constexpr uint32_t kListenerStackSize = 0x4000;
// Every change kind the monitor reports: record, bindability, state.
constexpr int kChangeMask = 7;
constexpr int kAllChanges = 0xFFFF;
// The longest a receive pass idles before it looks at m_running again.
constexpr unsigned kIdleMs = 25;
// A console sends all its universes in one burst every ~23 ms. Linux doubles
// the size asked for and counts each small datagram at about 2.3 KiB, so this
// holds two bursts of 256 ArtDmx frames with room to spare.
constexpr uint32_t kReceiveBufferBytes = 1u << 20;
constexpr unsigned kSendTimeoutMs = 1;

// At least four lower-case hexadecimal digits.
struct HexWord {
    uint32_t value;
};

kiv::text<char>& operator<<(kiv::text<char>& text, const HexWord& word)
{
    return text.append_hex(word.value, 4);
}

bool IsUsable(const Os::NetworkAdapter& adapter)
{
    return !adapter.GetName().empty() && adapter.GetIp() != 0;
}

// Readiness on the socket of the pass ends the idle time at once; a closed
// socket, or one whose receive failed, has nothing to wait on.
void Idle(Net::Socket& socket)
{
    if (socket.IsOpen() && socket.WaitReadable(kIdleMs) >= 0)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
}

} // namespace

Transceiver::Transceiver(QObject* parent) : QObject(parent) {}

Transceiver::~Transceiver()
{
    Stop();
    // A failed Start leaves the registration; no Changed may reach the
    // members once they go.
    if (Os::NetworkAdapterMonitor* monitor = m_monitor.load())
        monitor->Unregister(static_cast<Os::NetworkAdapterMonitor::Callback*>(this));
    m_listener.reset();
}

Os::Log::Context& Transceiver::GetLogContext()
{
    static Os::Log::Context context("Transceiver", ArtNet::GetLogContext(), Os::Log::kEveryLevelButDetail);
    return context;
}

Os::Log::Context& Transceiver::GetTransmitLogContext()
{
    static Os::Log::Context context("Transmit", GetLogContext(), Os::Log::kEveryLevelButDetail);
    return context;
}

bool Transceiver::Start()
{
    OS_LOG(GetLogContext(), Os::Log::kDetail, "Starting transceiver");
    Os::Key key(m_lock);
    if (m_running) {
        OS_LOG(GetLogContext(), Os::Log::kDetail, "Transceiver has already started");
        return true;
    }
    const Os::NetworkAdapter adapter = Adapter::Get();
    if (!IsUsable(adapter)) {
        OS_LOG(GetLogContext(), Os::Log::kInformation, "Adapter is not valid");
        return false;
    }
    // Usable now: should InitSocket find it otherwise, that Start says why.
    m_adapterUsable = true;
    OS_LOG(GetLogContext(), Os::Log::kInformation, "Registering adapter " << adapter.GetName());
    Os::NetworkAdapterMonitor::Get().Register(adapter.GetName(), kChangeMask, this);
    m_broadcastAddress = adapter.GetIp() | ~adapter.GetNetmask();
    if (!InitSocket())
        return false;
    m_running = true;
    m_listener = std::make_unique<Os::Thread>(&ListenerMain, this, "ArtNetThread", Os::Thread::SystemDefault, 0,
                                              kListenerStackSize);
    return true;
}

void Transceiver::Stop()
{
    OS_LOG(GetLogContext(), Os::Log::kDetail, "Stopping transceiver");
    std::unique_ptr<Os::Thread> listener;
    {
        Os::Key key(m_lock);
        if (!m_running) {
            OS_LOG(GetLogContext(), Os::Log::kDetail, "Transceiver has already stopped");
            return;
        }
        m_running = false;
        m_reopenSocket = false;
        CloseSocket();
        listener = std::move(m_listener);
    }
    // Without m_lock: the monitor may be waiting for it inside Changed, and
    // Unregister may join the monitor's thread.
    const Os::NetworkAdapter adapter = Adapter::Get();
    // "Unegistering" is this line's established text, which log readers
    // match: keep the spelling.
    OS_LOG(GetLogContext(), Os::Log::kInformation, "Unegistering adapter " << adapter.GetName());
    Os::NetworkAdapterMonitor::Get().Unregister(adapter.GetName(), kAllChanges, this);
    // Joins "ArtNetThread", which sees m_running false within one pass.
    listener.reset();
}

bool Transceiver::Transmit(const Message& message, const uint32_t& ip)
{
    Os::Key key(m_lock);
    if (!m_running) {
        OS_LOG(GetTransmitLogContext(), Os::Log::kDetail, "ArtNet transceiver is not running");
        return false;
    }
    if (!m_socket.IsOpen())
        return false;
    const uint32_t destination = ip == m_localAddress ? m_broadcastAddress : ip;
    const uint32_t length = message.GetPacketLength();
    const int n = m_socket.SendTo(message.GetBuffer(), length, Net::Address(destination, m_port), kSendTimeoutMs);
    if (n >= 0 && static_cast<uint32_t>(n) == length)
        return true;
    if (n == 0) {
        OS_LOG(GetTransmitLogContext(), Os::Log::kDetail, "Transmit timeout");
        return false;
    }
    if (n > 0) {
        OS_LOG(GetTransmitLogContext(), Os::Log::kError,
               "Transmit partial send, " << n << " of " << length << " bytes");
        return false;
    }
    OS_LOG(GetTransmitLogContext(), Os::Log::kError, "Transmit error: " << m_socket.GetErrorText());
    CloseSocket();
    m_reopenSocket = true;
    return false;
}

bool Transceiver::Broadcast(const Message& message)
{
    uint32_t destination;
    {
        Os::Key key(m_lock);
        destination = m_broadcastAddress;
    }
    return Transmit(message, destination);
}

void Transceiver::Changed(const Os::NetworkAdapter& adapter, const Os::NetworkAdapter::State& state, int changes)
{
    OS_LOG(GetLogContext(), Os::Log::kInformation,
           "Adapter change:  " << HexWord{static_cast<uint32_t>(changes)} << adapter.GetName() << " "
                               << static_cast<uint32_t>(state));
    Os::Key key(m_lock);
    if (!m_running)
        return;
    FollowAddress(adapter);
    switch (state) {
    case State::Disconnected:
        m_reopenSocket = false;
        CloseSocket();
        return;
    case State::Active:
        if (!m_socket.IsOpen())
            InitSocket();
        return;
    case State::Unknown:
    case State::Down:
        return;
    }
}

void Transceiver::FollowAddress(const Os::NetworkAdapter& adapter)
{
    // An adapter that lost its address keeps the last one: nothing can be
    // sent meanwhile, and the socket is bound to every address anyway.
    if (adapter.GetIp() == 0)
        return;
    const uint32_t broadcast = adapter.GetIp() | ~adapter.GetNetmask();
    if (adapter.GetIp() == m_localAddress && broadcast == m_broadcastAddress)
        return;
    m_localAddress = adapter.GetIp();
    m_broadcastAddress = broadcast;
    OS_LOG(GetLogContext(), Os::Log::kInformation,
           "Adapter address " << Net::Address(m_localAddress) << ", broadcast " << Net::Address(m_broadcastAddress));
}

bool Transceiver::InitSocket()
{
    if (m_socket.IsOpen()) {
        m_reopenSocket = false;
        return true;
    }
    const Os::NetworkAdapter adapter = Adapter::Get();
    const bool wasUsable = std::exchange(m_adapterUsable, IsUsable(adapter));
    if (!m_adapterUsable) {
        if (wasUsable)
            OS_LOG(GetLogContext(), Os::Log::kError, "Adapter is not valid");
        CloseSocket();
        return false;
    }
    m_localAddress = adapter.GetIp();
    m_socket.Open(Net::Socket::UDP);
    m_socket.SetAddressReuse(true);
    m_socket.SetBroadcast(true);
    const uint32_t granted = m_socket.SetReceiveBuffer(kReceiveBufferBytes);
    OS_LOG(GetLogContext(), Os::Log::kInformation, "Receive buffer of " << granted << " bytes");
    if (m_socket.Bind(m_port)) {
        OS_LOG(GetLogContext(), Os::Log::kInformation, "Bind to address " << m_socket.GetAddress());
        m_reopenSocket = false;
        return true;
    }
    OS_LOG(GetLogContext(), Os::Log::kError,
           "Bind error to address " << m_socket.GetAddress() << ": " << m_socket.GetErrorText());
    CloseSocket();
    return false;
}

void Transceiver::CloseSocket()
{
    if (m_socket.IsOpen())
        m_socket.Cancel();
    m_socket = Net::Socket();
}

uint32_t Transceiver::ListenerMain(void* args)
{
    KIV_TRAP_IF(!args);
    Transceiver& transceiver = *static_cast<Transceiver*>(args);
    while (transceiver.ListenOnce()) {
    }
    return 0;
}

bool Transceiver::ListenOnce()
{
    try {
        // Zero after the ID and OpCode, packet length the whole buffer.
        Message message;
        Net::Address sender;
        int n = 0;
        bool running = false;
        // The socket to wait on when nothing came: a copy, so that the wait
        // outlives a close.
        Net::Socket idleSocket;
        {
            Os::Key key(m_lock);
            running = m_running;
            if (running) {
                if (m_reopenSocket)
                    InitSocket();
                if (m_socket.IsOpen()) {
                    n = m_socket.ReceiveFrom(message.GetBuffer(), message.GetPacketLength(), sender, 0);
                    if (n == 0)
                        idleSocket = m_socket;
                }
            }
        }
        if (!running) {
            OS_LOG(GetLogContext(), Os::Log::kDetail, "Transceiver shutdown, exiting");
            return false;
        }
        if (n == 0 || n == Net::SocketError::kNotSocket) {
            OS_LOG(GetLogContext(), Os::Log::kDetail, "No receive, sleeping");
            Idle(idleSocket);
            return true;
        }
        // An empty, over-long or failed datagram was used up: the next one
        // may be waiting behind it.
        if (n < 0) {
            OS_LOG(GetLogContext(), Os::Log::kDetail, "Receive error " << n);
            return true;
        }
        message.SetPacketLength(static_cast<uint32_t>(n));
        OS_LOG(GetLogContext(), Os::Log::kDetail, "Message received from " << sender << ": " << message);
        Process(message, sender.GetIp());
    } catch (const kiv::exception& exception) {
        OS_LOG(GetLogContext(), Os::Log::kError, exception.what());
    } catch (const std::exception& exception) {
        OS_LOG(GetLogContext(), Os::Log::kError, exception.what());
    }
    return true;
}

} // namespace ArtNet
