/*
 * Wraps a POSIX UDP socket. Address builds an IPv4 endpoint, and Open creates the socket, applies
 * the receive buffer and timeout from ReceiveSetup, then binds. The destructor closes the
 * descriptor.
 */
#include "udp_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace BenchLibrary {

sockaddr_in Address(const char* ip, uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

UdpSocket::~UdpSocket()
{
    if (m_socket >= 0)
        close(m_socket);
}

bool UdpSocket::Open(const sockaddr_in& local, const std::string& bindName, std::string& error,
                     const ReceiveSetup& receive)
{
    // On a failed bind m_socket stays open here and is closed only by the destructor.
    m_socket = socket(AF_INET, SOCK_DGRAM, 0);
    if (m_socket < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The options are set before the bind, so they are in place before any datagram can arrive.
    SetReceive(receive);
    if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = bindName + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void UdpSocket::SetReceive(const ReceiveSetup& receive)
{
    const int size = receive.bufferBytes;
    // Past net.core.rmem_max only for root; the capped size otherwise.
    if (size != 0 && setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Only a nonzero timeout is set; zero leaves the receive call blocking.
    if (receive.wake.tv_sec != 0 || receive.wake.tv_usec != 0)
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &receive.wake, sizeof receive.wake);
}

} // namespace BenchLibrary
