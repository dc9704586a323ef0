#include "net/address.h"

#include <climits>
#include <cstring>

namespace Net {

namespace {

// Only this many characters of a host part before a colon are read.
constexpr std::size_t kMaxHostLength = 63;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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

// Read as the C library's atoi would, but without its undefined overflow: the
// value saturates at the 32-bit int limits as the Windows runtime's does, and
// is then taken modulo 65536.
uint16_t Address::ParsePort(const char* text)
{
    while (IsBlank(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    const int64_t limit = negative ? -int64_t(INT_MIN) : int64_t(INT_MAX);
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(value)));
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
