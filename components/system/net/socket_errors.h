#pragma once
// The socket errors: one table of the Windows Sockets numbers that the error
// fields, the thread's last socket error and the error texts use on every
// platform, with the socket's own code and the text of each. The number
// constants, the own codes, the texts and the platform's mapping from its
// system errors are all made from it, so they cannot drift apart.

namespace Net {

// XX(name, Windows Sockets number, own code, text), one row a number. The
// Windows Sockets names are the Berkeley error names with "WSA" before them:
// the row's name is the Berkeley one, so the constant is WSA<name> and a
// platform that has the Berkeley numbers maps its own error <name> to it. The
// own code is one of SocketError's; kUnknown where the number has none.
#define NET_SOCKET_ERROR_MAP(XX)                                                                        \
    XX(EINTR, 10004, kInterrupted, "A blocking operation was interrupted.\n")                           \
    XX(EBADF, 10009, kNotSocket, "The handle given is not valid.\n")                                    \
    XX(EACCES, 10013, kAccessDenied, "Access to the socket was denied.\n")                              \
    XX(EFAULT, 10014, kUnknown, "An address given to the socket call is not valid.\n")                  \
    XX(EINVAL, 10022, kUnknown, "An argument given to the socket call is not valid.\n")                 \
    XX(EMFILE, 10024, kUnknown, "Too many sockets or files are open.\n")                                \
    XX(EWOULDBLOCK, 10035, kUnknown, "The operation would have to wait; try again later.\n")            \
    XX(EINPROGRESS, 10036, kInProgress, "An operation is already in progress on the socket.\n")         \
    XX(EALREADY, 10037, kUnknown, "An operation is already under way on the socket.\n")                 \
    XX(ENOTSOCK, 10038, kNotSocket, "The handle is not a socket.\n")                                    \
    XX(EDESTADDRREQ, 10039, kUnknown, "A destination address is needed.\n")                             \
    XX(EMSGSIZE, 10040, kUnknown, "The datagram is larger than the buffer or the network allows.\n")    \
    XX(EPROTOTYPE, 10041, kUnknown, "The protocol does not fit the socket type.\n")                     \
    XX(ENOPROTOOPT, 10042, kUnknown, "The socket option is unknown or not supported.\n")                \
    XX(EPROTONOSUPPORT, 10043, kUnknown, "The protocol is not supported.\n")                            \
    XX(ESOCKTNOSUPPORT, 10044, kUnknown, "The socket type is not supported in this family.\n")          \
    XX(EOPNOTSUPP, 10045, kUnknown, "The operation is not supported on this socket.\n")                 \
    XX(EPFNOSUPPORT, 10046, kUnknown, "The protocol family is not supported.\n")                        \
    XX(EAFNOSUPPORT, 10047, kUnknown, "The address family is not supported.\n")                         \
    XX(EADDRINUSE, 10048, kUnknown, "The local address and port are already in use.\n")                 \
    XX(EADDRNOTAVAIL, 10049, kAddressNotAvailable, "The address is not available on this machine.\n")   \
    XX(ENETDOWN, 10050, kUnknown, "The network is down.\n")                                             \
    XX(ENETUNREACH, 10051, kUnknown, "The network cannot be reached.\n")                                \
    XX(ENETRESET, 10052, kUnknown, "The connection was dropped because of a network reset.\n")          \
    XX(ECONNABORTED, 10053, kConnectionAborted, "The connection was aborted on this machine.\n")        \
    XX(ECONNRESET, 10054, kConnectionReset, "The connection was reset by the remote host.\n")           \
    XX(ENOBUFS, 10055, kUnknown, "No buffer space is left for the socket.\n")                           \
    XX(EISCONN, 10056, kUnknown, "The socket is already connected.\n")                                  \
    XX(ENOTCONN, 10057, kNotConnected, "The socket is not connected.\n")                                \
    XX(ESHUTDOWN, 10058, kUnknown, "The socket has been shut down in that direction.\n")                \
    XX(ETOOMANYREFS, 10059, kUnknown, "Too many references to one kernel object.\n")                    \
    XX(ETIMEDOUT, 10060, kUnknown, "The connection timed out.\n")                                       \
    XX(ECONNREFUSED, 10061, kConnectionRefused, "The remote host refused the connection.\n")            \
    XX(ELOOP, 10062, kUnknown, "A name cannot be resolved: too many links.\n")                          \
    XX(ENAMETOOLONG, 10063, kUnknown, "A name is too long.\n")                                          \
    XX(EHOSTDOWN, 10064, kUnknown, "The remote host is down.\n")                                        \
    XX(EHOSTUNREACH, 10065, kHostUnreachable, "The remote host cannot be reached.\n")                   \
    XX(ENOTEMPTY, 10066, kUnknown, "The directory is not empty.\n")                                     \
    XX(EUSERS, 10068, kUnknown, "The user quota is used up.\n")                                         \
    XX(EDQUOT, 10069, kUnknown, "The disk quota is used up.\n")                                         \
    XX(ESTALE, 10070, kUnknown, "The file handle no longer refers to a file.\n")                        \
    XX(EREMOTE, 10071, kUnknown, "The item is not available locally.\n")

// The Windows Sockets numbers, by name: WSAEINTR, WSAEWOULDBLOCK and so on.
namespace SocketErrorNumber {
#define NET_SOCKET_ERROR_NUMBER(name, number, code, text) constexpr int WSA##name = number;
NET_SOCKET_ERROR_MAP(NET_SOCKET_ERROR_NUMBER)
#undef NET_SOCKET_ERROR_NUMBER
} // namespace SocketErrorNumber

// The socket's own error codes; the table says which numbers give which.
namespace SocketError {
constexpr int kNone = 0;                   // number 0
constexpr int kUnknown = -116;             // any number without a code of its own
constexpr int kHostUnreachable = -117;
constexpr int kAddressNotAvailable = -118;
constexpr int kInProgress = -119;
constexpr int kInterrupted = -120;
constexpr int kAccessDenied = -121;
constexpr int kGracefulShutdown = -122;    // a receive gave 0 bytes
constexpr int kConnectionAborted = -123;
constexpr int kConnectionReset = -124;
constexpr int kConnectionRefused = -125;
constexpr int kNotConnected = -126;
constexpr int kNotSocket = -127;           // also an operation on no socket
} // namespace SocketError

// The own code for a Windows Sockets number; a number without one gives
// kUnknown after a kInformation "Unknown error code <n>" line on "Socket".
int GetErrorCode(int number);

} // namespace Net
