#pragma once
// The console: its own socket on 127.0.0.2, sending ArtDmx frames to the
// node's port, with junk datagrams between them when asked.

#include "bench_library.h"
#include "udp_socket.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace BenchLibrary {

class Console {
public:
    bool Open(std::string& error);

    // One datagram that is no frame: empty (size 0) or longer than any packet.
    void SendJunk(size_t size);

    // Junk datagrams of that size, junkPerSecond of them spread over the
    // frames of the bursts at 44 Hz.
    void SetJunk(unsigned junkPerSecond, size_t size);

    uint64_t Junk() const { return m_junk; }

    // Universe 0's frame of that burst alone, stamped; its send time.
    int64_t SendOne(uint32_t burst);

    // All 256 universes with the burst's Sequence; each frame is stamped just
    // before its send.
    void SendBurst(uint32_t burst);

    // All 256 universes in one sendmmsg call, without time stamps: the
    // sender's own cost stays far below the receiver's.
    void SendBatch(uint32_t burst, const sockaddr_in& to);

    uint64_t Sent() const { return m_sent; }
    uint64_t Failures() const { return m_failures; }

private:
    ssize_t SendToNode(const void* data, size_t size);
    void BuildFrame();

    UdpSocket m_socket;
    sockaddr_in m_node = {};
    uint8_t m_frame[kFrameSize] = {};
    uint8_t m_batch[kUniverses][kFrameSize] = {};
    uint64_t m_sent = 0;
    uint64_t m_failures = 0;
    double m_junkPerFrame = 0;
    double m_junkDue = 0;
    size_t m_junkSize = 0;
    uint64_t m_junk = 0;
};

struct ConsoleRun {
    uint32_t bursts = 0;
    uint32_t lateBursts = 0;
};

// Bursts 1..bursts at 44 Hz.
ConsoleRun RunConsole(Console& console, unsigned seconds);

} // namespace BenchLibrary
