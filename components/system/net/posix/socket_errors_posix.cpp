// Socket error numbers on Linux: errno values become the Windows Sockets
// numbers that the error fields and texts use, and those numbers have texts
// of our own; every other number takes the system's text.

#include "net/socket.h"
#include "net/socket_system.h"

#include "kivlib/string.h"
#include "os/os.h"

#include <cerrno>

namespace Net {

namespace {

// The thread's last socket error, as the Windows Sockets library keeps it.
thread_local int t_lastError = 0;

const char* WinSockText(int number)
{
    using namespace SocketErrorNumber;
    switch (number) {
    case 0:
        return "No error.\n";
    case WSAEINTR:
        return "A blocking operation was interrupted.\n";
    case WSAEBADF:
        return "The handle given is not valid.\n";
    case WSAEACCES:
        return "Access to the socket was denied.\n";
    case WSAEFAULT:
        return "An address given to the socket call is not valid.\n";
    case WSAEINVAL:
        return "An argument given to the socket call is not valid.\n";
    case WSAEMFILE:
        return "Too many sockets or files are open.\n";
    case WSAEWOULDBLOCK:
        return "The operation would have to wait; try again later.\n";
    case WSAEINPROGRESS:
        return "An operation is already in progress on the socket.\n";
    case WSAENOTSOCK:
        return "The handle is not a socket.\n";
    case WSAEDESTADDRREQ:
        return "A destination address is needed.\n";
    case WSAEMSGSIZE:
        return "The datagram is larger than the buffer or the network allows.\n";
    case WSAEPROTOTYPE:
        return "The protocol does not fit the socket type.\n";
    case WSAENOPROTOOPT:
        return "The socket option is unknown or not supported.\n";
    case WSAEPROTONOSUPPORT:
        return "The protocol is not supported.\n";
    case WSAEOPNOTSUPP:
        return "The operation is not supported on this socket.\n";
    case WSAEAFNOSUPPORT:
        return "The address family is not supported.\n";
    case WSAEADDRINUSE:
        return "The local address and port are already in use.\n";
    case WSAEADDRNOTAVAIL:
        return "The address is not available on this machine.\n";
    case WSAENETDOWN:
        return "The network is down.\n";
    case WSAENETUNREACH:
        return "The network cannot be reached.\n";
    case WSAENETRESET:
        return "The connection was dropped because of a network reset.\n";
    case WSAECONNABORTED:
        return "The connection was aborted on this machine.\n";
    case WSAECONNRESET:
        return "The connection was reset by the remote host.\n";
    case WSAENOBUFS:
        return "No buffer space is left for the socket.\n";
    case WSAEISCONN:
        return "The socket is already connected.\n";
    case WSAENOTCONN:
        return "The socket is not connected.\n";
    case WSAESHUTDOWN:
        return "The socket has been shut down in that direction.\n";
    case WSAETIMEDOUT:
        return "The connection timed out.\n";
    case WSAECONNREFUSED:
        return "The remote host refused the connection.\n";
    case WSAEHOSTDOWN:
        return "The remote host is down.\n";
    case WSAEHOSTUNREACH:
        return "The remote host cannot be reached.\n";
    default:
        return nullptr;
    }
}

} // namespace

int SocketSystem::LastError()
{
    return t_lastError;
}

void SocketSystem::SetLastError(int number)
{
    t_lastError = number;
}

int SocketSystem::MapSystemError(int error)
{
    using namespace SocketErrorNumber;
    switch (error) {
    case EWOULDBLOCK:
        return WSAEWOULDBLOCK;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    // A raw socket without the privilege, or a send that a packet filter
    // refuses: Windows Sockets calls both a denied access.
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
        return WSAEMFILE;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
        return WSAECONNRESET;
    case ENOBUFS:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
    // Linux's answer to a send on a stream that is not (or no longer)
    // connected.
    case EPIPE:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return error;
    }
}

// The system's texts come without a line break; ours end with one, as the
// texts of the designed platform do.
std::string Socket::FormatError(int number)
{
    if (const char* text = WinSockText(number))
        return text;
    return kiv::string<char>(Os::GetErrorText(number)) + "\n";
}

} // namespace Net
