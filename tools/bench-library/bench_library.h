#pragma once
// What every part of lumeno-bench-library shares: the devices and ports the
// host sweeps, the addresses, the ArtDmx frame the console sends and what its
// channel data carry.

#include "artnet/art_dmx.h"
#include "artnet/message.h"
#include "lumeno_host_interface.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace BenchLibrary {

using Clock = std::chrono::steady_clock;

constexpr int kDevices = int(LumenoHostApi::kDevices);
constexpr int kPorts = int(LumenoHostApi::kPortsPerDevice);
constexpr int kUniverses = int(LumenoHostApi::kUniverses);
constexpr unsigned kBurstsPerSecond = 44;
constexpr int kPortBufferSize = int(LumenoHostApi::kChannels);

constexpr const char* kConsoleIp = "127.0.0.2";
constexpr const char* kNodeIp = "127.0.0.1";
constexpr const char* kAnyIp = "0.0.0.0";
constexpr uint16_t kNodePort = LumenoHostApi::kArtNetPort;

// ArtDmx: the header, then 512 channels.
constexpr size_t kHeaderSize = ArtNet::ArtDmx::kHeaderSize;
constexpr size_t kChannels = ArtNet::ArtDmx::kMaxChannels;
constexpr size_t kFrameSize = kHeaderSize + kChannels;
// One byte past the largest Art-Net packet: the receive path drops it whole.
constexpr size_t kOverLongDatagram = ArtNet::Message::kBufferSize + 1;

// What the channel data carry.
constexpr size_t kDataSequence = 0; // the frame's Sequence
constexpr size_t kDataUniverse = 1; // SubUni, which is the universe index
constexpr size_t kDataBurst = 4;    // unsigned 32-bit burst number; 0 opens
constexpr size_t kDataSentNs = 8;   // signed 64-bit steady-clock send time

inline int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Sequence 0 means "not used": 1..255, round again; burst 0 has Sequence 1.
inline uint8_t SequenceOf(uint32_t burst)
{
    return static_cast<uint8_t>(burst % 255 + 1);
}

} // namespace BenchLibrary
