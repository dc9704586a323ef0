#include "console_test_support.h"

#include "patience_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace LumenoHost {
namespace test_support {

Bytes ArtDmx(uint8_t sequence, uint8_t subUni, uint8_t net, const Bytes& channels)
{
    // The Length field is written high byte first: 512 channels give 0x02 then 0x00 after Net.
    const auto length = static_cast<uint16_t>(channels.size());
    Bytes packet = {
        'A', 'r', 't', '-', 'N', 'e', 't', 0,                     // ID
        0x00, 0x50,                                               // OpCode 0x5000, little-endian
        0x00, 0x0E,                                               // ProtVer 14
        sequence,                                                 // Sequence
        0x00,                                                     // Physical
        subUni,                                                   // SubUni: sub-net, universe
        net,                                                      // Net
        static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), // Length, big-endian
    };
    packet.insert(packet.end(), channels.begin(), channels.end());
    return packet;
}

Bytes ArtCommand(const Bytes& data)
{
    const auto length = static_cast<uint16_t>(data.size());
    Bytes packet = {
        'A', 'r', 't', '-', 'N', 'e', 't', 0,                     // ID
        0x00, 0x24,                                               // OpCode 0x2400, little-endian
        0x00, 0x0E,                                               // ProtVer 14
        0x00, 0x00,                                               // EstaMan
        static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), // Length, big-endian
    };
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

Bytes Channels(uint8_t first, size_t count)
{
    Bytes channels(count);
    for (size_t i = 0; i < count; ++i)
        channels[i] = static_cast<uint8_t>(first + i);
    return channels;
}

Console::Console()
{
    m_socket = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    // SO_REUSEADDR is set before bind, the only point where it affects which address and port the
    // bind may take.
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Address("127.0.0.2");
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "console bind: " << std::strerror(errno);
}

Console::~Console()
{
    close(m_socket);
}

void Console::Send(const Bytes& packet)
{
    sockaddr_in node = Address("127.0.0.1");
    const ssize_t sent =
        sendto(m_socket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&node), sizeof node);
    EXPECT_EQ(sent, static_cast<ssize_t>(packet.size()));
}

Bytes Console::Receive()
{
    pollfd entry = {m_socket, POLLIN, 0};
    const int waitMs = static_cast<int>(std::chrono::milliseconds(kPatience).count());
    // Only a return of 1 means the single descriptor is ready; a time-out (0) or an error (-1)
    // gives an empty packet, which callers read as nothing arriving.
    if (poll(&entry, 1, waitMs) != 1)
        return {};
    Bytes packet(2000);
    const ssize_t n = recv(m_socket, packet.data(), packet.size(), 0);
    // A failed recv (-1) or an empty datagram leaves the packet empty; otherwise it is cut to the
    // datagram's length.
    packet.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return packet;
}

sockaddr_in Console::Address(const char* ip)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kArtNetPort);
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

void SendMarkerAndWait(Library& library, Console& console)
{
    // Sequence 0, sub-net and universe 0, net 0, one channel of 0xEE: the marker frame.
    console.Send(ArtDmx(0, 0x00, 0, {0xEE}));
    PortBuffer* out = nullptr;
    // Passes once GetPortBuffer for device 1, port 0 reports kChannels; otherwise the test stops
    // with the marker missing.
    ASSERT_TRUE(WaitFor([&] { return library.GetPortBuffer(1, 0, &out) == int(LumenoHostApi::kChannels); }))
        << "the marker never arrived";
}

void IntroduceConsole(Library& library, Console& console)
{
    // Any frame from the console gives the library its address; the marker does that and also
    // confirms that it arrived.
    SendMarkerAndWait(library, console);
}

} // namespace test_support
} // namespace LumenoHost
