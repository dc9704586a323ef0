// Fuzz target: arbitrary datagrams from arbitrary senders into the DMX input
// store, as the receive thread hands them on, then every universe read back
// as the host reads it.
//
// Input layout:
//   bytes 0-3  sender IPv4 address, big-endian
//   byte  4    bit 0 set: the message's packet length is the datagram's size
//              (a copy of a short packet); clear: 1472, as received
//   bytes 5-   the datagram (at most 1472 bytes are used)
//
// The transceiver is never started, so poll answers go nowhere.

#include "lumeno_in.h"

#include "os/debug_output.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 5;
// Start values: plain, and the one that always reports data.
constexpr unsigned kStartValues[] = {5, 11};
// Where the channel sums go, so that the reads are not optimised away.
volatile unsigned g_sum = 0;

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

// Reads every universe and every channel, so a bad row is touched.
unsigned ReadAll(LumenoIn& store)
{
    unsigned sum = 0;
    for (int index = 0; index < int(LumenoIn::kUniverses); ++index) {
        unsigned char* row = nullptr;
        sum += unsigned(store.GetDMXBuffer(index, &row));
        if (row == nullptr)
            __builtin_trap();
        for (uint32_t channel = 0; channel < LumenoIn::kChannels; ++channel)
            sum += row[channel];
    }
    // Out of range: refused, nothing written.
    unsigned char* untouched = nullptr;
    if (store.GetDMXBuffer(int(LumenoIn::kUniverses), &untouched) != 0 || untouched != nullptr)
        __builtin_trap();
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The store's trace lines would cost more than the work under test.
    Os::SetDebugSink([](const char*, unsigned) {});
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

    for (LumenoIn* store : stores) {
        store->Process(message, sender);
        g_sum += ReadAll(*store);
    }
    return 0;
}
