#pragma once
// The console peer on 127.0.0.2, which sends ArtDmx frames to the library
// and receives its ArtCommand packets, and the packets it sends.

#include "loaded_library_test_support.h"

#include "lumeno_host_api.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace LumenoHost {
namespace test_support {

using Bytes = std::vector<uint8_t>;

using LumenoHostApi::kArtNetPort;

Bytes ArtDmx(uint8_t sequence, uint8_t subUni, uint8_t net, const Bytes& channels);
Bytes ArtCommand(const Bytes& data);
// count channel values counting up from first.
Bytes Channels(uint8_t first, size_t count);

class Console {
public:
    Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console();

    // To the node, which listens on every local address.
    void Send(const Bytes& packet);

    // The next datagram; empty when none arrives in time.
    Bytes Receive();

private:
    static sockaddr_in Address(const char* ip);

    int m_socket = -1;
};

// Universe 0 of sub-net 0 (device 1, port 0) carries markers: a frame of
// Sequence 0 is always stored, and frames are handled in the order they were
// sent, so once the marker shows, every frame sent before it was handled.
void SendMarkerAndWait(Library& library, Console& console);

// The console has sent a frame, so the library knows where to send.
void IntroduceConsole(Library& library, Console& console);

} // namespace test_support
} // namespace LumenoHost
