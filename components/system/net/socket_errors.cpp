#include "net/socket_errors.h"

#include "net/socket.h"
#include "os/log.h"

namespace Net {

namespace {

// The own code of a listed number; kUnknown for any other. Two rows with one
// number would be two equal cases: the table cannot list a number twice.
int OwnCode(int number)
{
    switch (number) {
#define NET_SOCKET_ERROR_CODE(name, value, code, text) \
    case value:                                        \
        return SocketError::code;
        NET_SOCKET_ERROR_MAP(NET_SOCKET_ERROR_CODE)
#undef NET_SOCKET_ERROR_CODE
    default:
        return SocketError::kUnknown;
    }
}

} // namespace

int GetErrorCode(int number)
{
    if (number == 0)
        return SocketError::kNone;
    const int code = OwnCode(number);
    if (code == SocketError::kUnknown)
        OS_LOG(Socket::GetLogContext(), Os::Log::kInformation, "Unknown error code " << number);
    return code;
}

} // namespace Net
