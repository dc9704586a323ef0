// The text builder's appends, in the shape of a log call site: a narrow text
// made with room for 1500 characters, then literals, numbers and an address.

#include "kivlib/text.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr uint32_t kLogCapacity = 1500;

void BM_AppendLiterals(benchmark::State& state)
{
    for (auto _ : state) {
        kiv::text<char> out(kLogCapacity);
        for (int i = 0; i < 8; ++i)
            out << "frame stored for universe ";
        benchmark::DoNotOptimize(out.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_AppendLiterals);

void BM_AppendNumbers(benchmark::State& state)
{
    uint32_t value = 1;
    for (auto _ : state) {
        kiv::text<char> out(kLogCapacity);
        for (int i = 0; i < 8; ++i)
            out << value++ << " ";
        benchmark::DoNotOptimize(out.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_AppendNumbers);

void BM_AppendLogLine(benchmark::State& state)
{
    uint32_t sequence = 0;
    for (auto _ : state) {
        kiv::text<char> out(kLogCapacity);
        out << "ArtDmx from ";
        out.append_ip(0x0A000009);
        out << " universe " << 19u << " sequence " << (sequence++ & 0xFF) << " length " << 512u << " flags ";
        out << kiv::hex(0x5000);
        benchmark::DoNotOptimize(out.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendLogLine);

void BM_AppendWide(benchmark::State& state)
{
    for (auto _ : state) {
        kiv::text<char16_t> out(kLogCapacity);
        out << u"Trap: '" << u"index < size" << u"' is TRUE" << 123 << u" in " << "lumeno_in.cpp";
        benchmark::DoNotOptimize(out.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendWide);

} // namespace
