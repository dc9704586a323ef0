#pragma once
// The system side of Net::Socket: a thin layer over the platform's socket
// library in the shape the socket code expects. Every call that fails leaves
// the Windows Sockets number of its failure as the calling thread's last
// socket error (LastError); successes leave it alone. Only socket.cpp, the
// posix/socket_*_posix.cpp files and tests include it.

#include "net/address.h"

#include <cstdint>

namespace Net {
namespace SocketDetail {

enum class Type { Stream, Datagram, Raw };
enum class Option { ReuseAddress, Broadcast };

// The calling thread's last socket error; 0 until a call fails.
int LastError();
void SetLastError(int number);
// The Windows Sockets number for a system error number; a number without a
// counterpart is kept as it is.
int MapSystemError(int error);

// IPv4; a handle, or Socket::Data::kInvalidHandle.
int Open(Type type, int protocolNumber);
bool SetNonBlocking(int handle);
// The option as a 4-byte integer.
bool SetOption(int handle, Option option, int32_t value);
// The receive buffer size: set, beyond the system's limit where the caller
// has the right to; read back as the system reports it.
bool SetReceiveBuffer(int handle, int32_t bytes);
bool GetReceiveBuffer(int handle, int32_t& bytes);
bool Bind(int handle, const Address& address);
bool GetLocalAddress(int handle, Address& address);
// The length received (0 for an empty datagram or a stream's end), or -1. On
// a datagram socket a datagram longer than size is dropped and fails with
// WSAEMSGSIZE.
int ReceiveFrom(int handle, void* buffer, unsigned size, bool datagram, Address& from);
// The length the system took, or -1.
int SendTo(int handle, const void* data, unsigned length, const Address& to);
bool ShutdownBoth(int handle);
bool Close(int handle);

// An auto-reset event, made non-signalled: a handle, or -1.
int CreateEvent();
bool SetEvent(int event);
void CloseEvent(int event);

// Waits until a requested event is ready or the event is signalled, for
// timeoutMs (0xFFFFFFFF: no limit; 0: only looks), in one system call; an
// event of -1 is left out. The requested events that are ready (> 0), which
// leaves a signal that is set for the next wait; 0 on time-out or when only
// the signal woke it, which consumes the signal; -1 on failure.
int32_t Wait(int handle, int event, int32_t events, unsigned timeoutMs);

} // namespace SocketDetail
} // namespace Net
