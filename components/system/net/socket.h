#pragma once
// A non-blocking IPv4 socket. An operation that would block waits on the
// socket's event for the network events it needs, bounded by a time-out given
// per call, and then tries once more. Failures come back as negative codes of
// our own (the Windows Sockets number stays beside them for its text) and as
// kInformation lines on the "Net.Socket.<operation>" log contexts.
//
// Copies share one state: closing through any copy closes the socket for all
// of them; the last copy to go releases the system handles. The caller
// serialises the operations on a socket, except Cancel, which may run on
// another thread while a receive or send waits.

#include "net/address.h"
#include "net/socket_errors.h"
#include "os/log_context_fwd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Net {

// XX(name), one row an operation with a log context of its own under
// "Socket": the Operation enumerator and the context's name. The enumeration
// and GetLogContext(Operation) are made from it; every one of these contexts
// has the same mask, every level but detail.
#define NET_SOCKET_OPERATION_MAP(XX) \
    XX(Open)                         \
    XX(Close)                        \
    XX(Bind)                         \
    XX(Cancel)                       \
    XX(GetAddress)                   \
    XX(Poll)                         \
    XX(ReceiveFrom)                  \
    XX(Receive)                      \
    XX(Send)                         \
    XX(SendTo)                       \
    XX(SetAddressReuse)              \
    XX(SetBroadcast)                 \
    XX(SetReceiveBuffer)

// "Net", the root of the socket contexts; every level on.
Os::Log::Context& GetLogContext();

class Socket {
public:
    enum Protocol { UDP = 0, TCP = 1, ICMP = 2 };

    // The operations with a log context of their own under "Socket", in the
    // order of NET_SOCKET_OPERATION_MAP.
    enum class Operation {
#define NET_SOCKET_OPERATION_ENUMERATOR(name) name,
        NET_SOCKET_OPERATION_MAP(NET_SOCKET_OPERATION_ENUMERATOR)
#undef NET_SOCKET_OPERATION_ENUMERATOR
    };

    // The state that copies share.
    class Data {
    public:
        // Network events a wait asks for.
        static constexpr int32_t kReadEvent = 1;
        static constexpr int32_t kWriteEvent = 2;
        // The value of the handle when no socket is open.
        static constexpr int kInvalidHandle = -1;

        // No socket yet, no error, a new non-signalled event. When the event
        // cannot be made the failure is logged as kError and the state goes
        // on without it: waits then see only the socket and Cancel fails.
        explicit Data(Protocol protocol);
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;
        // Closes the socket, if any, and the event; writes no log line.
        virtual ~Data();

        // Waits up to timeoutMs (0xFFFFFFFF: no limit) for any of reqEvents.
        // The requested events that occurred (> 0); 0 on time-out or Cancel;
        // a negative own code on failure. A Cancel given before the wait
        // starts ends the wait at once.
        int32_t Poll(unsigned timeoutMs, int32_t reqEvents);

        Protocol GetProtocolForTesting() const { return m_protocol; }
        int GetHandle() const { return m_handle.load(); }
        int GetError() const { return m_error.load(std::memory_order_relaxed); }
        int GetSysError() const { return m_sysError.load(std::memory_order_relaxed); }

    private:
        friend class Socket;

        // The thread's last socket error into the fields; the own code.
        int RecordFailure();
        void SetError(int error) { m_error.store(error, std::memory_order_relaxed); }
        void ClearErrors();

        const Protocol m_protocol;
        // Read by Cancel on other threads.
        std::atomic<int> m_handle{kInvalidHandle};
        std::atomic<int> m_error{0};
        std::atomic<int> m_sysError{0};
        // Fixed for the life of the state, so Cancel can always signal it.
        const int m_event;
    };

    // No state: not open, GetError -127.
    Socket() = default;
    Socket(const Socket&) = default;
    Socket& operator=(const Socket&) = default;
    virtual ~Socket() = default;

    // A fresh state with a new non-blocking socket; the share of the old
    // state goes. True when the socket is open afterwards; on failure the
    // socket has no state.
    bool Open(Protocol protocol);
    // Closes the socket for every copy and clears the error fields; the state
    // and its event stay.
    void Close();
    bool Bind(const Address& address);
    // The wildcard address and that port.
    bool Bind(uint16_t port);
    // The local address and port; 0.0.0.0:0 on failure.
    Address GetAddress() const;
    bool SetAddressReuse(bool on);
    bool SetBroadcast(bool on);
    // Asks for a receive buffer of bytes; as root the system's limit for
    // other users does not apply. The size the system granted, read back
    // (Linux reports twice the size asked for: its bookkeeping counts in it);
    // 0 when it could not be set or read.
    uint32_t SetReceiveBuffer(uint32_t bytes);
    // One datagram of at most size bytes: its length with from set to the
    // sender; 0 on time-out or Cancel; a negative own code on failure.
    int ReceiveFrom(void* buffer, unsigned size, Address& from, unsigned timeoutMs);
    // One datagram: the bytes the system took; 0 also on time-out or Cancel;
    // a negative own code on failure.
    int SendTo(const void* data, unsigned length, const Address& to, unsigned timeoutMs);
    // Waits up to timeoutMs (0xFFFFFFFF: no limit) until a datagram can be
    // read, and reads nothing: > 0 when one can; 0 on time-out or Cancel; a
    // negative own code on failure. It only waits, so it may run on a copy
    // beside the owner's operations; the socket must not be closed meanwhile.
    int32_t WaitReadable(unsigned timeoutMs);
    // Wakes a receive, send or readiness wait of this socket that waits, or
    // the next one that comes to wait. May run on another thread.
    bool Cancel();

    bool IsOpen() const;
    // The own code of the last failure; -127 without a state.
    int GetError() const;
    std::string GetErrorText() const;

    // The text for a Windows Sockets or system error number, ending with a
    // line break.
    static std::string FormatError(int number);

    // "Socket" under "Net"; every level on.
    static Os::Log::Context& GetLogContext();
    // The operation's context under "Socket", named by its row of
    // NET_SOCKET_OPERATION_MAP, every level on but detail. A value outside
    // the map gets "Socket" itself.
    static Os::Log::Context& GetLogContext(Operation operation);

private:
    // SetAddressReuse and SetBroadcast: the option of the operation.
    bool SetOption(Operation operation, bool on, const char* failure);

    std::shared_ptr<Data> m_data;
};

} // namespace Net
