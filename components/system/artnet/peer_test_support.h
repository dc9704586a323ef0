#pragma once
// What the socket tests of the Art-Net layers share: a peer socket beside the
// node's wildcard binding, and reading what the node sent it.

#include "artnet/message.h"
#include "net/address.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ArtNet {
namespace test_support {

// Only a fault makes a receive wait this long.
constexpr unsigned kPeerPatienceMs = 60000;

// A peer on ip:port, sharing the port with the node's wildcard binding.
inline void OpenPeer(Net::Socket& peer, uint32_t ip, uint16_t port)
{
    ASSERT_TRUE(peer.Open(Net::Socket::UDP));
    ASSERT_TRUE(peer.SetAddressReuse(true));
    ASSERT_TRUE(peer.Bind(Net::Address(ip, port)));
}

// The next datagram on the socket, with its sender. The buffer holds one byte
// more than the largest packet, so an over-long datagram shows as such.
inline std::vector<uint8_t> ReceiveOn(Net::Socket& socket, Net::Address* from = nullptr)
{
    std::vector<uint8_t> buffer(ArtNet::Message::kBufferSize + 1);
    Net::Address sender;
    const int n = socket.ReceiveFrom(buffer.data(), unsigned(buffer.size()), sender, kPeerPatienceMs);
    EXPECT_GT(n, 0);
    buffer.resize(n > 0 ? size_t(n) : 0);
    if (from != nullptr)
        *from = sender;
    return buffer;
}

// Loopback queues a datagram within the send, so whatever a call sent is
// waiting here once the call has returned.
inline bool HasNothingWaiting(Net::Socket& socket)
{
    uint8_t byte = 0;
    Net::Address from;
    return socket.ReceiveFrom(&byte, 1, from, 0) == 0;
}

} // namespace test_support
} // namespace ArtNet
