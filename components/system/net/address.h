#pragma once
// An IPv4 endpoint: address and UDP port, both held in host byte order. Only
// the operations named for it convert to or from the network byte order of the
// socket interface. 0.0.0.0 port 0 is the empty address; 255.255.255.255 is
// what an unreadable host text yields.

#include <cstdint>

#include "kivlib/string.h"
#include "kivlib/text.h"

// The system's IPv4 address type; only the platform code needs its layout.
struct in_addr;

namespace Net {

class Address {
public:
    Address() = default;
    explicit Address(uint32_t ip) : m_ip(ip) {}
    Address(uint32_t ip, uint16_t port) : m_ip(ip), m_port(port) {}
    // A dotted address, optionally followed by ":" and a port.
    explicit Address(const char* text);
    // The fields of a system socket address, both in network byte order.
    Address(const in_addr& netIp, uint16_t netPort);

    void Set(uint32_t ip, uint16_t port)
    {
        m_ip = ip;
        m_port = port;
    }
    // As the text constructor.
    void Set(const char* text);
    // The dotted address alone (no length limit) and a host-order port.
    void Set(const char* host, uint16_t port);
    void SetNetworkOrder(uint32_t netIp, uint16_t netPort);
    void SetAnyAddress() { m_ip = 0; }
    void SetPort(uint16_t port) { m_port = port; }
    // Part of the address's interface for its users; nothing in this tree
    // but its test calls it.
    void ClearPort() { m_port = 0; }
    void Clear()
    {
        m_ip = 0;
        m_port = 0;
    }

    uint32_t GetIp() const { return m_ip; }
    uint16_t GetPort() const { return m_port; }
    uint32_t GetNetworkIp() const;
    uint16_t GetNetworkPort() const;
    // The address alone in dotted decimal, never with the port.
    kiv::wstring ToString() const;

private:
    // The platform's dotted-notation parser, in host order; a rejected text
    // gives 255.255.255.255.
    static uint32_t ParseHost(const char* host);
    // The port text after the colon.
    static uint16_t ParsePort(const char* text);

    uint32_t m_ip = 0;
    uint16_t m_port = 0;
};

// Dotted decimal, then ":" and the port when it is not 0.
kiv::text<char>& operator<<(kiv::text<char>& text, const Address& address);

} // namespace Net
