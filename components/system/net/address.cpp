#include "net/address.h"

#include <cstring>

namespace Net {

namespace {

// Only this many characters of a host part before a colon are read.
constexpr std::size_t kMaxHostLength = 63;

} // namespace

Address::Address(const char* text)
{
    Set(text);
}

void Address::Set(const char* text)
{
    if (text == nullptr)
        text = "";
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) {
        m_ip = ParseHost(text);
        m_port = 0;
        return;
    }
    char host[kMaxHostLength + 1];
    std::size_t length = static_cast<std::size_t>(colon - text);
    if (length > kMaxHostLength)
        length = kMaxHostLength;
    std::memcpy(host, text, length);
    host[length] = 0;
    m_ip = ParseHost(host);
    m_port = ParsePort(colon + 1);
}

void Address::Set(const char* host, uint16_t port)
{
    if (host == nullptr)
        host = "";
    m_ip = ParseHost(host);
    m_port = port;
}

// Read as the C library's atoi would, but without its undefined overflow:
// kiv's strtol read saturates at the 32-bit int limits as the Windows
// runtime's does; the value is then taken modulo 65536.
uint16_t Address::ParsePort(const char* text)
{
    kiv::text<char16_t> port(text);
    int value = 0;
    port >> value;
    return static_cast<uint16_t>(static_cast<uint32_t>(value));
}

kiv::wstring Address::ToString() const
{
    kiv::text<char16_t> text(16);
    text.append_ip(m_ip);
    return kiv::wstring(text.c_str(), text.size());
}

kiv::text<char>& operator<<(kiv::text<char>& text, const Address& address)
{
    text.append_ip(address.GetIp());
    if (address.GetPort() != 0)
        text << ":" << static_cast<unsigned int>(address.GetPort());
    return text;
}

} // namespace Net
