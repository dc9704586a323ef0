// The Linux side of the socket errors: errno values become the Windows
// Sockets numbers of the table in net/socket_errors.h, whose texts are ours;
// every other number takes the system's text.

#include "net/socket.h"
#include "net/socket_internal.h"

#include "kivlib/string.h"
#include "os/os.h"

#include <cerrno>

namespace Net {

namespace {

// The thread's last socket error, as the Windows Sockets library keeps it.
thread_local int t_lastError = 0;

// Our texts for the listed numbers and 0; null for any other number.
const char* WinSockText(int number)
{
    switch (number) {
    case 0:
        return "No error.\n";
#define NET_SOCKET_ERROR_TEXT(name, value, code, text) \
    case value:                                        \
        return text;
        NET_SOCKET_ERROR_MAP(NET_SOCKET_ERROR_TEXT)
#undef NET_SOCKET_ERROR_TEXT
    default:
        return nullptr;
    }
}

} // namespace

int SocketDetail::LastError()
{
    return t_lastError;
}

void SocketDetail::SetLastError(int number)
{
    t_lastError = number;
}

// Linux has the Berkeley error numbers, so each row's name is an errno name
// too; four more errors have a Windows Sockets counterpart of another name.
int SocketDetail::MapSystemError(int error)
{
    switch (error) {
#define NET_SOCKET_ERROR_FROM_ERRNO(name, value, code, text) \
    case name:                                               \
        return SocketErrorNumber::WSA##name;
        NET_SOCKET_ERROR_MAP(NET_SOCKET_ERROR_FROM_ERRNO)
#undef NET_SOCKET_ERROR_FROM_ERRNO
    // A raw socket without the privilege, or a send that a packet filter
    // refuses: Windows Sockets calls both a denied access.
    case EPERM:
        return SocketErrorNumber::WSAEACCES;
    // Linux's answer to a send on a stream that is not (or no longer)
    // connected.
    case EPIPE:
        return SocketErrorNumber::WSAENOTCONN;
    // Out of kernel memory, or the system's table of open files full: the
    // same shortage of resources that Windows Sockets reports so.
    case ENOMEM:
        return SocketErrorNumber::WSAENOBUFS;
    case ENFILE:
        return SocketErrorNumber::WSAEMFILE;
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
