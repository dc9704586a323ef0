#pragma once
// The benchmark's own UDP sockets, on the system's calls: the console's and
// the plain receiver's, beside the library's.

#include <netinet/in.h>
#include <sys/time.h>

#include <cstdint>
#include <string>

namespace BenchLibrary {

sockaddr_in Address(const char* ip, uint16_t port);

// What a socket gets before its bind; zero keeps the system's value.
struct ReceiveSetup {
    int bufferBytes = 0;
    timeval wake = {}; // the longest a receive call blocks
};

// A UDP socket, closed with this object.
class UdpSocket {
public:
    UdpSocket() = default;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket();

    // Opens it and binds it to local. False with the reason in error, which
    // starts with bindName when the bind failed.
    bool Open(const sockaddr_in& local, const std::string& bindName, std::string& error,
              const ReceiveSetup& receive = {});

    int Get() const { return m_socket; }

private:
    void SetReceive(const ReceiveSetup& receive);

    int m_socket = -1;
};

} // namespace BenchLibrary
