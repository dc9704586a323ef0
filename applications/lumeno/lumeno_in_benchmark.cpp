// The DMX input store's receive-thread work: one ArtDmx datagram of 512
// channels through LumenoIn::Process, stored, and one that repeats the stored
// Sequence, dropped. No sockets: the transceiver is never started.

#include "lumeno_in.h"

#include "artnet/art_dmx.h"
#include "artnet/message.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kConsole = 0x0A000009; // 10.0.0.9

// A 1472-byte datagram as the transceiver hands it on: ArtDmx, protocol 14,
// 512 channels.
ArtNet::Message Frame(uint8_t subUni)
{
    const uint8_t header[18] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0x00, 0x0E,
                                1,   0,   subUni, 0, 0x02, 0x00};
    ArtNet::Message message;
    std::memset(message.GetBuffer(), 0, ArtNet::Message::kBufferSize);
    std::memcpy(message.GetBuffer(), header, sizeof header);
    for (uint32_t i = 0; i < LumenoIn::kChannels; ++i)
        message.GetBuffer()[sizeof header + i] = uint8_t(i);
    return message;
}

// A frame of a new Sequence each time, so every one is stored, and then
// whatever after does with the store.
template <typename After>
void ProcessNewFrames(benchmark::State& state, After&& after)
{
    LumenoIn store(nullptr, 5);
    ArtNet::Message message = Frame(0x13);
    uint8_t sequence = 1;
    for (auto _ : state) {
        sequence = sequence == 255 ? 1 : uint8_t(sequence + 1);
        message.GetBuffer()[ArtNet::ArtDmx::kSequenceOffset] = sequence;
        store.Process(message, kConsole);
        after(store);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ProcessStoresFrame(benchmark::State& state)
{
    ProcessNewFrames(state, [](LumenoIn&) {});
}
BENCHMARK(BM_ProcessStoresFrame);

void BM_ProcessDropsRepeatedSequence(benchmark::State& state)
{
    LumenoIn store(nullptr, 5);
    ArtNet::Message message = Frame(0x13);
    message.GetBuffer()[ArtNet::ArtDmx::kSequenceOffset] = 7;
    store.Process(message, kConsole);
    for (auto _ : state)
        store.Process(message, kConsole);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessDropsRepeatedSequence);

void BM_ProcessAndReadUniverse(benchmark::State& state)
{
    unsigned char* row = nullptr;
    ProcessNewFrames(state, [&row](LumenoIn& store) { benchmark::DoNotOptimize(store.GetDMXBuffer(0x13, &row)); });
}
BENCHMARK(BM_ProcessAndReadUniverse);

} // namespace
