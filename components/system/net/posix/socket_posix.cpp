// BSD sockets in the shape of the socket library the socket code was built
// for. The event is an eventfd: a write signals it, a read resets it, so it
// behaves as an auto-reset event. Waits poll it beside the socket.

#include "net/socket.h"
#include "net/socket_internal.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace Net {

namespace {

using Data = Socket::Data;

// errno of the failed call as the thread's last socket error.
void RecordSystemError()
{
    SocketDetail::SetLastError(SocketDetail::MapSystemError(errno));
}

sockaddr_in SocketAddressOf(const Address& address)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = address.GetNetworkPort();
    socketAddress.sin_addr.s_addr = address.GetNetworkIp();
    return socketAddress;
}

int SocketTypeOf(SocketDetail::Type type)
{
    switch (type) {
    case SocketDetail::Type::Stream:
        return SOCK_STREAM;
    case SocketDetail::Type::Raw:
        return SOCK_RAW;
    case SocketDetail::Type::Datagram:
        break;
    }
    return SOCK_DGRAM;
}

short PollBitsOf(int32_t events)
{
    short bits = 0;
    if ((events & Data::kReadEvent) != 0)
        bits |= POLLIN;
    if ((events & Data::kWriteEvent) != 0)
        bits |= POLLOUT;
    return bits;
}

// A pending error or a hang-up counts as ready for both directions, so the
// next receive or send reports it rather than waiting it out.
int32_t EventsOf(short revents, int32_t requested)
{
    int32_t events = 0;
    if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0)
        events |= Data::kReadEvent;
    if ((revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
        events |= Data::kWriteEvent;
    return events & requested;
}

int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void ResetEvent(int event)
{
    uint64_t count = 0;
    while (::read(event, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

} // namespace

int SocketDetail::Open(Type type, int protocolNumber)
{
    const int handle = ::socket(AF_INET, SocketTypeOf(type) | SOCK_CLOEXEC, protocolNumber);
    if (handle < 0) {
        RecordSystemError();
        return Data::kInvalidHandle;
    }
    return handle;
}

bool SocketDetail::SetNonBlocking(int handle)
{
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0) {
        RecordSystemError();
        return false;
    }
    return true;
}

bool SocketDetail::SetOption(int handle, Option option, int32_t value)
{
    const int name = option == Option::ReuseAddress ? SO_REUSEADDR : SO_BROADCAST;
    if (::setsockopt(handle, SOL_SOCKET, name, &value, sizeof value) < 0) {
        RecordSystemError();
        return false;
    }
    return true;
}

// SO_RCVBUFFORCE passes rmem_max but needs CAP_NET_ADMIN; without it the
// plain option applies, which the system caps at rmem_max.
bool SocketDetail::SetReceiveBuffer(int handle, int32_t bytes)
{
    if (::setsockopt(handle, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0)
        return true;
    if (::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0)
        return true;
    RecordSystemError();
    return false;
}

bool SocketDetail::GetReceiveBuffer(int handle, int32_t& bytes)
{
    socklen_t length = sizeof bytes;
    if (::getsockopt(handle, SOL_SOCKET, SO_RCVBUF, &bytes, &length) < 0) {
        RecordSystemError();
        return false;
    }
    return true;
}

bool SocketDetail::Bind(int handle, const Address& address)
{
    const sockaddr_in socketAddress = SocketAddressOf(address);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) < 0) {
        RecordSystemError();
        return false;
    }
    return true;
}

bool SocketDetail::GetLocalAddress(int handle, Address& address)
{
    sockaddr_in socketAddress{};
    socklen_t length = sizeof socketAddress;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&socketAddress), &length) < 0) {
        RecordSystemError();
        return false;
    }
    address = Address(socketAddress.sin_addr, socketAddress.sin_port);
    return true;
}

// MSG_TRUNC makes a datagram socket tell the datagram's full length; on a
// stream it would throw the data away, so streams go without it.
int SocketDetail::ReceiveFrom(int handle, void* buffer, unsigned size, bool datagram, Address& from)
{
    sockaddr_in source{};
    socklen_t length = sizeof source;
    const ssize_t n = ::recvfrom(handle, buffer, size, datagram ? MSG_TRUNC : 0,
                                 reinterpret_cast<sockaddr*>(&source), &length);
    if (n < 0) {
        RecordSystemError();
        return -1;
    }
    if (datagram && static_cast<size_t>(n) > size) {
        SetLastError(SocketErrorNumber::WSAEMSGSIZE);
        return -1;
    }
    from = Address(source.sin_addr, source.sin_port);
    return static_cast<int>(n);
}

// MSG_NOSIGNAL: a stream whose peer has gone fails the send instead of
// ending the process with SIGPIPE.
int SocketDetail::SendTo(int handle, const void* data, unsigned length, const Address& to)
{
    const sockaddr_in target = SocketAddressOf(to);
    const ssize_t n =
        ::sendto(handle, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (n < 0) {
        RecordSystemError();
        return -1;
    }
    return static_cast<int>(n);
}

bool SocketDetail::ShutdownBoth(int handle)
{
    if (::shutdown(handle, SHUT_RDWR) < 0) {
        RecordSystemError();
        return false;
    }
    return true;
}

bool SocketDetail::Close(int handle)
{
    if (::close(handle) < 0) {
        RecordSystemError();
        return false;
    }
    return true;
}

int SocketDetail::CreateEvent()
{
    const int event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event < 0)
        RecordSystemError();
    return event;
}

bool SocketDetail::SetEvent(int event)
{
    const uint64_t one = 1;
    ssize_t n;
    do
        n = ::write(event, &one, sizeof one);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        RecordSystemError();
        return false;
    }
    return true;
}

void SocketDetail::CloseEvent(int event)
{
    ::close(event);
}

// One poll over the socket and the event. A signal handler's interruption is
// no failure of the wait: it goes on for the time that is left. Time-outs
// beyond poll's int range are waited out in slices. A socket that is ready
// leaves the event alone, so a Cancel given meanwhile still ends the next
// wait; only a wake by the event alone consumes its signal.
int32_t SocketDetail::Wait(int handle, int event, int32_t events, unsigned timeoutMs)
{
    constexpr unsigned kForever = 0xFFFFFFFF;
    // poll() skips a negative descriptor instead of failing on it.
    if (handle < 0) {
        SetLastError(SocketErrorNumber::WSAENOTSOCK);
        return -1;
    }
    pollfd waits[2] = {{handle, PollBitsOf(events), 0}, {event, POLLIN, 0}};
    const nfds_t count = event >= 0 ? 2 : 1;
    const int64_t deadline = timeoutMs == 0 || timeoutMs == kForever ? 0 : NowMs() + timeoutMs;
    for (;;) {
        int slice = timeoutMs == kForever ? -1 : 0;
        bool sliced = false;
        if (deadline != 0) {
            int64_t left = deadline - NowMs();
            if (left < 0)
                left = 0;
            sliced = left > INT_MAX;
            slice = sliced ? INT_MAX : static_cast<int>(left);
        }
        const int ready = ::poll(waits, count, slice);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            RecordSystemError();
            return -1;
        }
        if (ready == 0) {
            if (sliced)
                continue;
            return 0;
        }
        if ((waits[0].revents & POLLNVAL) != 0) {
            SetLastError(SocketErrorNumber::WSAENOTSOCK);
            return -1;
        }
        const int32_t socketEvents = EventsOf(waits[0].revents, events);
        if (socketEvents != 0)
            return socketEvents;
        if (count == 2 && (waits[1].revents & POLLIN) != 0)
            ResetEvent(event);
        return 0;
    }
}

} // namespace Net
