/*
 * Builds one ArtDmx frame and sends it from the console's own socket to the node, either one
 * datagram at a time or a whole burst in one call. Open binds the socket, fixes the node address
 * and writes the header once, so it must come before any send. SendOne and SendBurst then patch
 * the Sequence, SubUni and channel-data stamps of the same m_frame in place. SendBatch copies that
 * frame into m_batch instead, so each universe has a buffer of its own. SendBurst and SendBatch
 * add to the sent and failure counts; SendOne adds to neither.
 */
#include "console.h"

#include <sys/socket.h>

#include <cstring>
#include <thread>

namespace BenchLibrary {

using ArtNet::ArtDmx;

bool Console::Open(std::string& error)
{
    if (!m_socket.Open(Address(kConsoleIp, 0), std::string("bind ") + kConsoleIp, error))
        return false;
    m_node = Address(kNodeIp, kNodePort);
    BuildFrame();
    return true;
}

void Console::SendJunk(size_t size)
{
    // All zeros and kOverLongDatagram bytes long, so size may not exceed that. Size 0 sends an
    // empty datagram, and junk counts only when every byte was sent.
    static const uint8_t kLong[kOverLongDatagram] = {};
    if (SendToNode(kLong, size) == static_cast<ssize_t>(size))
        ++m_junk;
}

void Console::SetJunk(unsigned junkPerSecond, size_t size)
{
    // The fraction of one junk datagram due per frame sent. For example, a ratio of 0.25 sends one
    // junk datagram ahead of every fourth frame.
    m_junkPerFrame = double(junkPerSecond) / double(kBurstsPerSecond * kUniverses);
    m_junkSize = size;
}

int64_t Console::SendOne(uint32_t burst)
{
    const uint8_t sequence = SequenceOf(burst);
    m_frame[ArtDmx::kSequenceOffset] = sequence;
    m_frame[ArtDmx::kSubUniOffset] = 0;
    uint8_t* data = m_frame + kHeaderSize;
    data[kDataSequence] = sequence;
    data[kDataUniverse] = 0;
    std::memcpy(data + kDataBurst, &burst, sizeof burst);
    const int64_t now = NowNs();
    std::memcpy(data + kDataSentNs, &now, sizeof now);
    SendToNode(m_frame, kFrameSize);
    return now;
}

void Console::SendBurst(uint32_t burst)
{
    const uint8_t sequence = SequenceOf(burst);
    m_frame[ArtDmx::kSequenceOffset] = sequence;
    uint8_t* data = m_frame + kHeaderSize;
    data[kDataSequence] = sequence;
    std::memcpy(data + kDataBurst, &burst, sizeof burst);
    for (int universe = 0; universe < kUniverses; ++universe) {
        // The leftover fraction carries over into the next burst, so rates that are not whole
        // numbers per frame still even out over time.
        m_junkDue += m_junkPerFrame;
        for (; m_junkDue >= 1.0; m_junkDue -= 1.0)
            SendJunk(m_junkSize);
        m_frame[ArtDmx::kSubUniOffset] = static_cast<uint8_t>(universe);
        data[kDataUniverse] = static_cast<uint8_t>(universe);
        // The time is stamped right before each send, so a frame's latency does not include the
        // time spent sending the frames ahead of it.
        const int64_t now = NowNs();
        std::memcpy(data + kDataSentNs, &now, sizeof now);
        if (SendToNode(m_frame, kFrameSize) == static_cast<ssize_t>(kFrameSize))
            ++m_sent;
        else
            ++m_failures;
    }
}

void Console::SendBatch(uint32_t burst, const sockaddr_in& to)
{
    const uint8_t sequence = SequenceOf(burst);
    mmsghdr messages[kUniverses];
    iovec parts[kUniverses];
    for (int universe = 0; universe < kUniverses; ++universe) {
        uint8_t* frame = m_batch[universe];
        // The copy carries the burst number and time stamp left in m_frame by the last SendBurst
        // or SendOne, so frames sent this way hold no fresh stamp.
        std::memcpy(frame, m_frame, kFrameSize);
        frame[ArtDmx::kSequenceOffset] = sequence;
        frame[ArtDmx::kSubUniOffset] = static_cast<uint8_t>(universe);
        parts[universe] = {frame, kFrameSize};
        messages[universe] = {};
        // The const_cast is needed only because msg_name is a non-const pointer; sendmmsg reads
        // the address and does not change it.
        messages[universe].msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
        messages[universe].msg_hdr.msg_namelen = sizeof to;
        messages[universe].msg_hdr.msg_iov = &parts[universe];
        messages[universe].msg_hdr.msg_iovlen = 1;
    }
    int done = 0;
    while (done < kUniverses) {
        const int n = sendmmsg(m_socket.Get(), messages + done, static_cast<unsigned>(kUniverses - done), 0);
        // When sendmmsg partly succeeds, the loop resumes at done. When it returns an error or
        // zero, the frames not yet sent count as failures and are not retried.
        if (n <= 0) {
            m_failures += static_cast<uint64_t>(kUniverses - done);
            return;
        }
        done += n;
        m_sent += static_cast<uint64_t>(n);
    }
}

ssize_t Console::SendToNode(const void* data, size_t size)
{
    return sendto(m_socket.Get(), data, size, 0, reinterpret_cast<const sockaddr*>(&m_node), sizeof m_node);
}

void Console::BuildFrame()
{
    std::memset(m_frame, 0, sizeof m_frame);
    std::memcpy(m_frame, "Art-Net", 8); // ID, with its NUL
    m_frame[8] = 0x00;                  // OpCode 0x5000, little-endian
    m_frame[9] = 0x50;
    m_frame[10] = 0; // ProtVer 14, big-endian
    m_frame[11] = 14;
    m_frame[ArtDmx::kLengthOffset] = kChannels >> 8; // Length, big-endian
    m_frame[ArtDmx::kLengthOffset + 1] = kChannels & 0xFF;
}

ConsoleRun RunConsole(Console& console, unsigned seconds)
{
    ConsoleRun run;
    run.bursts = seconds * kBurstsPerSecond;
    const auto period = std::chrono::nanoseconds(1000000000 / kBurstsPerSecond);
    auto next = Clock::now();
    // Numbering starts at 1 because the host treats burst 0 as "none seen". A burst already past
    // its deadline counts as late, and sleep_until then returns at once, so the schedule catches
    // up.
    for (uint32_t burst = 1; burst <= run.bursts; ++burst) {
        console.SendBurst(burst);
        next += period;
        if (Clock::now() > next)
            ++run.lateBursts;
        std::this_thread::sleep_until(next);
    }
    return run;
}

} // namespace BenchLibrary
