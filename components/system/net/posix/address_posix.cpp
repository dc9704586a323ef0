// Byte-order conversions and the dotted-notation parser of the socket library.

#include "net/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace Net {

Address::Address(const in_addr& netIp, uint16_t netPort)
{
    SetNetworkOrder(netIp.s_addr, netPort);
}

void Address::SetNetworkOrder(uint32_t netIp, uint16_t netPort)
{
    m_ip = ntohl(netIp);
    m_port = ntohs(netPort);
}

uint32_t Address::GetNetworkIp() const
{
    return htonl(m_ip);
}

uint16_t Address::GetNetworkPort() const
{
    return htons(m_port);
}

// inet_addr reads one to four parts, each decimal, octal or hexadecimal, and
// gives INADDR_NONE (255.255.255.255) for a text it rejects.
uint32_t Address::ParseHost(const char* host)
{
    return ntohl(inet_addr(host));
}

} // namespace Net
