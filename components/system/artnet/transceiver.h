#pragma once
// The Art-Net layer's UDP endpoint on the Art-Net adapter. It binds a socket
// to every local address on its port, runs the receive thread
// "ArtNetThread", which hands each datagram to the derived class's Process,
// sends to an IPv4 address or to the adapter's directed broadcast address,
// and follows the adapter through the adapter monitor: the socket closes when
// the adapter is reported disconnected and opens again when it is reported
// active.
//
// Lock order: m_lock before the monitor's locks. Stop and the destructor call
// into the monitor and join the receive thread without m_lock held, since a
// Changed on the monitor's thread and every receive pass take it.
//
// A derived class calls Stop in its destructor: Process must not be called
// once the derived part is gone.

#include "net/socket.h"
#include "os/lock.h"
#include "os/log_context_fwd.h"
#include "os/network_adapter.h"
#include "os/network_adapter_monitor.h"
#include "os/thread.h"

#include <QObject>

#include <cstdint>
#include <memory>

namespace ArtNet {

class Message;

// No meta-object of its own: it declares no signals, slots or properties.
class Transceiver : public QObject, public Os::NetworkAdapterMonitor::Callback {
public:
    static constexpr uint16_t kDefaultPort = 0x1936;

    explicit Transceiver(QObject* parent = nullptr);
    Transceiver(const Transceiver&) = delete;
    Transceiver& operator=(const Transceiver&) = delete;
    // Stops, then leaves the monitor before the lock and the socket go.
    ~Transceiver() override;

    // Registers with the monitor, opens the socket and starts "ArtNetThread".
    // True when running afterwards, also when it already was.
    virtual bool Start();
    // Stops receiving and sending and leaves the monitor; the receive thread
    // has ended when it returns.
    virtual void Stop();
    // One received datagram (the message's packet length is the datagram's
    // size) and the sender's host-order address; on "ArtNetThread", without
    // m_lock.
    // A kiv::exception or std::exception that leaves it is logged.
    virtual void Process(const Message& message, const uint32_t& ip) = 0;
    // The message's packet-length bytes to ip on the port, or to the directed
    // broadcast address when ip is the adapter's own; true only when all of
    // it was sent. A send error closes the socket; the receive thread opens
    // it again on its next pass.
    virtual bool Transmit(const Message& message, const uint32_t& ip);
    // Transmit to the directed broadcast address.
    virtual bool Broadcast(const Message& message);

    // On "AdapterMonitor", while running: the adapter's address and
    // broadcast address follow the record when it has an address (the socket
    // stays: it is bound to every address); Disconnected closes the socket,
    // Active opens it again when it is closed; other states change nothing.
    void Changed(const Os::NetworkAdapter& adapter, const Os::NetworkAdapter::State& state, int changes) override;

    // The procedure of "ArtNetThread"; the argument is the transceiver.
    static uint32_t ListenerMain(void* args);

    // "Transceiver" under "ArtNet", and "Transmit" under it; the detail level
    // is off in both.
    static Os::Log::Context& GetLogContext();
    static Os::Log::Context& GetTransmitLogContext();

private:
    // Opens and binds the socket when it is closed; the caller holds m_lock.
    bool InitSocket();
    // Wakes a readiness wait on the socket and lets go of the socket; the
    // caller holds m_lock. A wait holds a copy, so the system socket closes
    // when that wait ends, never under it.
    void CloseSocket();
    // Takes the record's address and broadcast address when it has an
    // address; the caller holds m_lock.
    void FollowAddress(const Os::NetworkAdapter& adapter);
    // One pass of the receive loop; false when the thread is to end. Only a
    // socket with nothing pending, or none, idles; any other result goes on
    // to the next datagram at once.
    bool ListenOnce();

    Os::CriticalSection m_lock;
    bool m_running = false;
    // Host order: ip | ~netmask of the adapter, set by Start and by Changed.
    uint32_t m_broadcastAddress = 0;
    // Host order: the adapter's address, set by InitSocket and by Changed.
    uint32_t m_localAddress = 0;
    Net::Socket m_socket;
    std::unique_ptr<Os::Thread> m_listener;

protected:
    // Bound, received and sent on; a derived class sets its own before Start.
    uint16_t m_port = kDefaultPort;

private:
    // A send error closed the socket: the next receive pass opens it again.
    // Cleared by a successful InitSocket and by a Disconnected report.
    bool m_reopenSocket = false;
    // The last InitSocket found the adapter usable; the receive passes retry
    // every 25 ms, so "Adapter is not valid" is written only as it turns false.
    bool m_adapterUsable = true;
};

} // namespace ArtNet
