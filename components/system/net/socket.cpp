/*
 * Implements Socket on top of the SocketDetail system layer, with all socket state in one shared
 * Data object. Open creates the Data holding the handle, the cancel event and the error fields.
 * Most other operations first check IsOpen and then make one system call. On failure,
 * RecordFailure turns the thread's last socket error into an own code, and the failure is logged
 * on that operation's context. A receive or send that would block waits in Data::Poll on the
 * socket and the event together, then tries once more. Cancel signals the event from any thread,
 * and the log contexts form the tree Net, Socket, operation, each built on first use.
 */
#include "net/socket.h"

#include "kivlib/trap.h"
#include "net/socket_internal.h"
#include "os/log.h"

namespace Net {

namespace {

namespace System = SocketDetail;
using Data = Socket::Data;
using Operation = Socket::Operation;

// Network protocol numbers.
constexpr int kIcmpProtocol = 1;
constexpr int kTcpProtocol = 6;
constexpr int kUdpProtocol = 17;

// The mask of every operation's context: the successes are detail lines, off
// by default; the failures are on.
constexpr uint16_t kOperationMask = Os::Log::kEveryLevelButDetail;

Os::Log::Context& ContextOf(Operation operation)
{
    return Socket::GetLogContext(operation);
}

// A handle as log texts write it: unsigned, so no socket reads 4294967295.
uint32_t HandleText(int handle)
{
    return static_cast<uint32_t>(handle);
}

// What every failure message ends with: the socket and the text of its last
// failure, or, without a state, the text of the thread's last socket error.
struct FailureSuffix {
    const Data* data;
};

kiv::text<char>& operator<<(kiv::text<char>& text, const FailureSuffix& suffix)
{
    // The uninitialized-socket paths pass m_data.get(), which is null when no Open succeeded, so
    // they end up here with the thread's current error.
    if (suffix.data == nullptr)
        return text << ": " << Socket::FormatError(System::LastError());
    // GetSysError is the number RecordFailure stored, so the text matches the recorded failure
    // even after later calls changed the thread's last error.
    return text << " for socket " << HandleText(suffix.data->GetHandle()) << ": "
                << Socket::FormatError(suffix.data->GetSysError());
}

} // namespace

Os::Log::Context& GetLogContext()
{
    // A function-local static is built on first use, so a log line written during static
    // initialization still finds its context.
    static Os::Log::Context context("Net", Os::Log::kEveryLevel);
    return context;
}

Os::Log::Context& Socket::GetLogContext()
{
    // Calling Net::GetLogContext here builds the parent before the child that names it.
    static Os::Log::Context context("Socket", Net::GetLogContext(), Os::Log::kEveryLevel);
    return context;
}

Os::Log::Context& Socket::GetLogContext(Operation operation)
{
    // Each case from the map holds its own static, so every operation gets exactly one context;
    // for example, Operation::Bind gets a context named "Bind" under "Socket".
    switch (operation) {
#define NET_SOCKET_OPERATION_CONTEXT(name)                                       \
    case Operation::name: {                                                      \
        static Os::Log::Context context(#name, GetLogContext(), kOperationMask); \
        return context;                                                          \
    }
        NET_SOCKET_OPERATION_MAP(NET_SOCKET_OPERATION_CONTEXT)
#undef NET_SOCKET_OPERATION_CONTEXT
    }
    // A number cast to Operation from outside the map names no operation:
    // its lines go to the operations' parent rather than under the name of
    // one they do not belong to.
    return GetLogContext();
}

// ---------------------------------------------------------------------------
// Data

Socket::Data::Data(Protocol protocol)
    : m_protocol(protocol)
    , m_event(System::CreateEvent())
{
    // Open does not check the event, so the socket still opens; only the wake-up through Cancel is
    // lost.
    if (m_event < 0)
        OS_LOG(Socket::GetLogContext(), Os::Log::kError,
               "Socket event creation failure: " << Socket::FormatError(System::LastError()));
}

Socket::Data::~Data()
{
    // Close swaps kInvalidHandle in, so a handle it already closed is not closed a second time
    // here.
    const int handle = m_handle.load();
    if (handle != kInvalidHandle)
        System::Close(handle);
    if (m_event >= 0)
        System::CloseEvent(m_event);
}

// It reads the thread's last error, so callers call it directly after the failing system call. For
// example, 10054 is stored as the number and -124 (kConnectionReset) as the code.
int Socket::Data::RecordFailure()
{
    const int number = System::LastError();
    m_sysError.store(number, std::memory_order_relaxed);
    // GetErrorCode gives kNone for 0, and logs any number the table lacks before returning
    // kUnknown.
    const int code = GetErrorCode(number);
    SetError(code);
    return code;
}

// Only Close calls this, so a closed socket reads no error.
void Socket::Data::ClearErrors()
{
    m_error.store(0, std::memory_order_relaxed);
    m_sysError.store(0, std::memory_order_relaxed);
}

// One system call: the socket's readiness and the event are polled together.
// A socket that is ready leaves the event alone, so a Cancel given before the
// wait begins still ends a later one; a wake by the event consumes it.
int32_t Socket::Data::Poll(unsigned timeoutMs, int32_t reqEvents)
{
    KIV_TRAP_IF(reqEvents < 0);
    const int handle = GetHandle();
    if (handle == kInvalidHandle) {
        // Setting the last error lets a missing handle go through RecordFailure like any system
        // failure: 10038 maps to kNotSocket (-127).
        System::SetLastError(SocketErrorNumber::WSAENOTSOCK);
        const int code = RecordFailure();
        OS_LOG(ContextOf(Operation::Poll), Os::Log::kInformation,
               "WSAEEnumNetworkEvents failure" << FailureSuffix{this});
        return code;
    }
    const int32_t ready = System::Wait(handle, m_event, reqEvents, timeoutMs);
    // A Cancel also gives 0, so it is logged as a time-out at detail level.
    if (ready == 0) {
        OS_LOG(ContextOf(Operation::Poll), Os::Log::kDetail,
               "Timeout " << timeoutMs << " on socket " << HandleText(handle));
        return 0;
    }
    // The error number stays in the fields; the negative own code is returned, never the raw
    // number.
    if (ready < 0) {
        const int code = RecordFailure();
        OS_LOG(ContextOf(Operation::Poll), Os::Log::kInformation, "WaitForSingleObject failure" << FailureSuffix{this});
        return code;
    }
    // The mask of the requested events that occurred, for example kReadEvent (1).
    return ready;
}

// ---------------------------------------------------------------------------
// Socket

bool Socket::Open(Protocol protocol)
{
    // Copies that shared the old state keep it and its socket; only this object moves to the new
    // state.
    m_data = std::make_shared<Data>(protocol);
    Data& data = *m_data;

    // The defaults are UDP's, so the UDP case only breaks.
    System::Type type = System::Type::Datagram;
    int protocolNumber = kUdpProtocol;
    switch (protocol) {
    case UDP:
        break;
    case TCP:
        type = System::Type::Stream;
        protocolNumber = kTcpProtocol;
        break;
    case ICMP:
        type = System::Type::Raw;
        protocolNumber = kIcmpProtocol;
        break;
    default:
        // A value outside the enum, cast in from a number, stops here.
        kiv::Trap(KIV_TRAP_TEXT("Unsupported protocol"), __LINE__, KIV_TRAP_FILE);
    }

    const int handle = System::Open(type, protocolNumber);
    // The failure is recorded in a state that is then dropped, so GetError afterwards reads -127,
    // not the recorded code.
    if (handle == Data::kInvalidHandle) {
        data.RecordFailure();
        OS_LOG(ContextOf(Operation::Open), Os::Log::kInformation, "Socket open failure" << FailureSuffix{&data});
        m_data.reset();
        return false;
    }
    // Storing the handle before the next step lets the reset on failure close it through ~Data.
    data.m_handle.store(handle);

    if (!System::SetNonBlocking(handle)) {
        data.RecordFailure();
        OS_LOG(ContextOf(Operation::Open), Os::Log::kInformation,
               "Socket nonblocking set failure" << FailureSuffix{&data});
        // Releasing the only share runs ~Data, which closes the handle just stored.
        m_data.reset();
        return false;
    }
    OS_LOG(ContextOf(Operation::Open), Os::Log::kDetail, "Opened socket " << HandleText(handle));
    return true;
}

// The handle is taken out of the state before it is closed, so a Cancel on
// another thread never sees a handle that is being closed as open.
void Socket::Close()
{
    if (!IsOpen())
        return;
    Data& data = *m_data;
    // Once the swap is done, IsOpen is false for every copy, while this call keeps the old handle
    // to close.
    const int handle = data.m_handle.exchange(Data::kInvalidHandle);
    // Only TCP gets a shutdown of both directions; UDP and ICMP are only closed.
    if (data.m_protocol == TCP)
        System::ShutdownBoth(handle);
    System::Close(handle);
    OS_LOG(ContextOf(Operation::Close), Os::Log::kDetail, "Closed socket " << HandleText(handle));
    // The state and its event stay, so copies see a closed socket with error 0, not a missing
    // state.
    data.ClearErrors();
}

bool Socket::Bind(const Address& address)
{
    if (!IsOpen()) {
        OS_LOG(ContextOf(Operation::Bind), Os::Log::kInformation,
               "Uninitialized socket" << FailureSuffix{m_data.get()});
        return false;
    }
    Data& data = *m_data;
    const int handle = data.GetHandle();
    OS_LOG(ContextOf(Operation::Bind), Os::Log::kDetail,
           "Binding to " << address << " for socket " << HandleText(handle));
    if (System::Bind(handle, address))
        return true;
    data.RecordFailure();
    OS_LOG(ContextOf(Operation::Bind), Os::Log::kInformation, "Socket bind failure" << FailureSuffix{&data});
    return false;
}

bool Socket::Bind(uint16_t port)
{
    Address address;
    address.SetAnyAddress();
    address.SetPort(port);
    return Bind(address);
}

Address Socket::GetAddress() const
{
    if (!IsOpen()) {
        OS_LOG(ContextOf(Operation::GetAddress), Os::Log::kInformation,
               "Uninitialized socket" << FailureSuffix{m_data.get()});
        return Address();
    }
    Data& data = *m_data;
    Address address;
    if (System::GetLocalAddress(data.GetHandle(), address))
        return address;
    data.RecordFailure();
    OS_LOG(ContextOf(Operation::GetAddress), Os::Log::kInformation,
           "Socket name retrieval failure" << FailureSuffix{&data});
    return Address();
}

bool Socket::SetAddressReuse(bool on)
{
    return SetOption(Operation::SetAddressReuse, on, "Address reuse set failure");
}

bool Socket::SetBroadcast(bool on)
{
    return SetOption(Operation::SetBroadcast, on, "Broadcast set failure");
}

bool Socket::SetOption(Operation operation, bool on, const char* failure)
{
    if (!IsOpen()) {
        OS_LOG(ContextOf(operation), Os::Log::kInformation, "Uninitialized socket" << FailureSuffix{m_data.get()});
        return false;
    }
    // Only the two setters call this, so any operation other than SetBroadcast means ReuseAddress.
    const System::Option option =
        operation == Operation::SetBroadcast ? System::Option::Broadcast : System::Option::ReuseAddress;
    Data& data = *m_data;
    if (System::SetOption(data.GetHandle(), option, on ? 1 : 0))
        return true;
    data.RecordFailure();
    OS_LOG(ContextOf(operation), Os::Log::kInformation, failure << FailureSuffix{&data});
    return false;
}

uint32_t Socket::SetReceiveBuffer(uint32_t bytes)
{
    constexpr Operation operation = Operation::SetReceiveBuffer;
    if (!IsOpen()) {
        OS_LOG(ContextOf(operation), Os::Log::kInformation, "Uninitialized socket" << FailureSuffix{m_data.get()});
        return 0;
    }
    Data& data = *m_data;
    const int handle = data.GetHandle();
    // The system takes a signed size: 3000000000 is clamped to 2147483647, while 65536 passes
    // unchanged.
    const int32_t asked = bytes > uint32_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(bytes);
    if (!System::SetReceiveBuffer(handle, asked)) {
        data.RecordFailure();
        OS_LOG(ContextOf(operation), Os::Log::kInformation, "Receive buffer set failure" << FailureSuffix{&data});
        return 0;
    }
    int32_t granted = 0;
    // The size is read back because the system may grant a size other than the one asked for; the
    // read-back size is what this returns.
    if (!System::GetReceiveBuffer(handle, granted)) {
        data.RecordFailure();
        OS_LOG(ContextOf(operation), Os::Log::kInformation, "Receive buffer read failure" << FailureSuffix{&data});
        return 0;
    }
    OS_LOG(ContextOf(operation), Os::Log::kDetail,
           "Receive buffer of " << granted << " bytes for socket " << HandleText(handle));
    // A negative reading would wrap to a huge unsigned value, so it is returned as 0.
    return granted < 0 ? 0u : static_cast<uint32_t>(granted);
}

int Socket::ReceiveFrom(void* buffer, unsigned size, Address& from, unsigned timeoutMs)
{
    if (!IsOpen()) {
        OS_LOG(ContextOf(Operation::ReceiveFrom), Os::Log::kInformation,
               "Uninitialized socket" << FailureSuffix{m_data.get()});
        return SocketError::kNotSocket;
    }
    Data& data = *m_data;
    const int handle = data.GetHandle();
    // UDP and ICMP are read as datagrams; TCP as a stream.
    const bool datagram = data.m_protocol != TCP;
    Address source;

    // The first attempt does not wait, so data already queued comes back without a poll.
    int n = System::ReceiveFrom(handle, buffer, size, datagram, source);
    // The operation whose context tells of a stream's end (or an empty
    // datagram): Receive on the first attempt, ReceiveFrom after a wait.
    Operation ended = Operation::Receive;
    // Only would-block leads to a wait; any other negative result falls through to the failure
    // branch below.
    if (n < 0 && System::LastError() == SocketErrorNumber::WSAEWOULDBLOCK) {
        // Nothing pending and no time to wait: a wait would only ask again.
        if (timeoutMs == 0)
            return 0;
        const int32_t ready = data.Poll(timeoutMs, Data::kReadEvent);
        // 0 is a time-out or a Cancel; a negative value is the code Poll already recorded and
        // logged.
        if (ready <= 0)
            return ready;
        n = System::ReceiveFrom(handle, buffer, size, datagram, source);
        ended = Operation::ReceiveFrom;
    }
    if (n == 0) {
        OS_LOG(ContextOf(ended), Os::Log::kDetail, "Graceful shutdown on socket " << HandleText(handle));
        // A stream's end has no system number, so only the own code is set; GetErrorText gives its
        // fixed text.
        data.SetError(SocketError::kGracefulShutdown);
        return SocketError::kGracefulShutdown;
    }
    // After a wait even a would-block is a failure: the wait said a datagram
    // was there.
    if (n < 0) {
        const int code = data.RecordFailure();
        OS_LOG(ContextOf(Operation::ReceiveFrom), Os::Log::kInformation, "Receive failure" << FailureSuffix{&data});
        return code;
    }
    // from is written only on success, so it keeps its old value after a time-out or failure.
    from = source;
    OS_LOG(ContextOf(Operation::ReceiveFrom), Os::Log::kDetail,
           "Received " << n << " of " << size << " on socket " << HandleText(handle));
    return n;
}

int Socket::SendTo(const void* data, unsigned length, const Address& to, unsigned timeoutMs)
{
    if (!IsOpen()) {
        OS_LOG(ContextOf(Operation::SendTo), Os::Log::kInformation,
               "Uninitialized socket" << FailureSuffix{m_data.get()});
        return SocketError::kNotSocket;
    }
    Data& state = *m_data;
    const int handle = state.GetHandle();

    int n = System::SendTo(handle, data, length, to);
    if (n < 0) {
        // Only would-block leads to a wait. Unlike ReceiveFrom, a zero time-out still goes through
        // Poll.
        if (System::LastError() != SocketErrorNumber::WSAEWOULDBLOCK) {
            const int code = state.RecordFailure();
            OS_LOG(ContextOf(Operation::SendTo), Os::Log::kInformation, "Send failure" << FailureSuffix{&state});
            return code;
        }
        const int32_t ready = state.Poll(timeoutMs, Data::kWriteEvent);
        // A time-out or Cancel gives 0, the same value as zero bytes sent.
        if (ready <= 0)
            return ready;
        n = System::SendTo(handle, data, length, to);
        if (n < 0) {
            const int code = state.RecordFailure();
            OS_LOG(ContextOf(Operation::SendTo), Os::Log::kInformation, "Send failure" << FailureSuffix{&state});
            return code;
        }
    }
    OS_LOG(ContextOf(Operation::Send), Os::Log::kDetail,
           "Sent " << n << " of " << length << " on socket " << HandleText(handle));
    return n;
}

int32_t Socket::WaitReadable(unsigned timeoutMs)
{
    if (!IsOpen()) {
        OS_LOG(ContextOf(Operation::Poll), Os::Log::kInformation,
               "Uninitialized socket" << FailureSuffix{m_data.get()});
        return SocketError::kNotSocket;
    }
    // The wait reads nothing, so the datagram stays queued for the next ReceiveFrom.
    return m_data->Poll(timeoutMs, Data::kReadEvent);
}

bool Socket::Cancel()
{
    if (!IsOpen()) {
        OS_LOG(ContextOf(Operation::Cancel), Os::Log::kInformation,
               "Uninitialized socket" << FailureSuffix{m_data.get()});
        return false;
    }
    // m_event is fixed for the life of the state, so this signals the right event even while
    // another thread waits on it.
    return System::SetEvent(m_data->m_event);
}

bool Socket::IsOpen() const
{
    // A state whose handle Close swapped out counts as closed, though the state is still there.
    return m_data != nullptr && m_data->GetHandle() != Data::kInvalidHandle;
}

int Socket::GetError() const
{
    // Without a state, reads -127, the same code as an operation on no socket.
    return m_data == nullptr ? SocketError::kNotSocket : m_data->GetError();
}

std::string Socket::GetErrorText() const
{
    if (m_data == nullptr)
        return "Socket not initialized";
    // The graceful-shutdown code has no system number of its own, so it gets a fixed text rather
    // than FormatError's.
    if (m_data->GetError() == SocketError::kGracefulShutdown)
        return "Connection gracefully terminated";
    return FormatError(m_data->GetSysError());
}

} // namespace Net
