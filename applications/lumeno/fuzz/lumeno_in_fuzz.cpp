// Fuzz target: arbitrary datagrams from arbitrary senders into the DMX input
// store, as the receive thread hands them on, then read back as the host
// reads it: the universe an ArtDmx datagram names, whose row must hold the
// frame's channels when it came fresh and must not be fresh when the
// datagram is too short to be stored, and one more universe in turn, which
// no datagram of the run has left fresh since it was last read. Reading all
// 256 after each input would cost far more than the store's work.
//
// Input layout:
//   bytes 0-3  sender IPv4 address, big-endian
//   byte  4    bit 0 set: the message's packet length is the datagram's size
//              (a copy of a short packet); clear: 1472, as received
//   bytes 5-   the datagram (at most 1472 bytes are used)
//
// The transceiver is never started, so poll answers go nowhere.

#include "lumeno/lumeno_in.h"

#include "artnet/art_dmx.h"
#include "artnet/message.h"
#include "artnet/universe_address.h"
#include "os/debug_output.h"
#include "os/log_history_test_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 5;
// Start values: plain, and the one that always reports data.
constexpr unsigned kAlwaysReports = 11;
constexpr unsigned kStartValues[] = {5, kAlwaysReports};
// Where the channel sums go, so that the reads are not optimised away.
volatile unsigned g_sum = 0;
// The universe read in turn after each input.
uint32_t g_turn = 0;

LumenoIn* MakeStore(unsigned startValue)
{
    // The store lives for the whole run, so frames of earlier inputs meet
    // later ones, as on a live wire.
    return new LumenoIn(nullptr, startValue);
}

uint32_t ReadSender(const uint8_t* data)
{
    return uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
}

// The universe that an ArtDmx datagram names, as the store files it; for one
// cut inside its header, the universe that the zeros read past its end
// name. -1 for any other datagram.
int NamedUniverse(const ArtNet::Message& message)
{
    if (message.GetOpCode() != ArtNet::Message::kOpDmx)
        return -1;
    const ArtNet::UniverseAddress address = ArtNet::ArtDmx(message).GetUniverseAddress();
    return int(address.GetSubNetIndex() * LumenoIn::kUniversesPerSubNet + address.GetUniverseIndex());
}

// The channels a stored frame of the message gives: its data area, zero
// from the packet's end on.
bool HoldsChannels(const unsigned char* row, const ArtNet::Message& message)
{
    const uint8_t* buffer = message.GetBuffer();
    const uint32_t length = message.GetPacketLength();
    for (uint32_t channel = 0; channel < LumenoIn::kChannels; ++channel) {
        const uint32_t at = ArtNet::ArtDmx::kHeaderSize + channel;
        if (row[channel] != (at < length ? buffer[at] : 0))
            return false;
    }
    return true;
}

// Reads one universe as the host does; every channel is touched, so a bad
// row shows. True when it came fresh (for a store whose start value reports
// data always, whenever it is there).
bool ReadUniverse(LumenoIn& store, int index, unsigned char*& row)
{
    row = nullptr;
    const int result = store.GetDMXBuffer(index, &row);
    if (row == nullptr)
        __builtin_trap();
    unsigned sum = 0;
    for (uint32_t channel = 0; channel < LumenoIn::kChannels; ++channel)
        sum += row[channel];
    g_sum += sum;
    return result != 0;
}

void Check(LumenoIn& store, bool reportsAlways, int named, int other, const ArtNet::Message& message)
{
    unsigned char* row = nullptr;
    const bool stored = message.GetPacketLength() >= ArtNet::ArtDmx::kHeaderSize;
    if (named >= 0 && ReadUniverse(store, named, row) && !reportsAlways && !(stored && HoldsChannels(row, message)))
        __builtin_trap(); // a fresh row that is not the frame's, or of a frame cut inside its header
    if (other != named && ReadUniverse(store, other, row) && !reportsAlways)
        __builtin_trap(); // fresh data where the datagram names no universe
    // Out of range: refused, nothing written.
    unsigned char* untouched = nullptr;
    if (store.GetDMXBuffer(int(LumenoIn::kUniverses), &untouched) != 0 || untouched != nullptr)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The store's trace lines would cost more than the work under test.
    Os::SetDebugSinkForTesting([](const char*, unsigned) {});
    Os::test_support::FillStackHistory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LumenoIn* stores[] = {MakeStore(kStartValues[0]), MakeStore(kStartValues[1])};
    if (size < kHeaderSize)
        return 0;
    const uint32_t sender = ReadSender(data);
    const bool copyLength = (data[4] & 1) != 0;
    size_t length = size - kHeaderSize;
    if (length > ArtNet::Message::kBufferSize)
        length = ArtNet::Message::kBufferSize;

    ArtNet::Message message;
    std::memcpy(message.GetBuffer(), data + kHeaderSize, length);
    if (copyLength)
        message.SetPacketLength(uint32_t(length));

    const int named = NamedUniverse(message);
    const int other = int(g_turn++ % LumenoIn::kUniverses);
    for (size_t i = 0; i < sizeof stores / sizeof stores[0]; ++i) {
        stores[i]->Process(message, sender);
        Check(*stores[i], kStartValues[i] == kAlwaysReports, named, other, message);
    }
    return 0;
}
