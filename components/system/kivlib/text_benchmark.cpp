// The text builder's appends, in the shape of a log call site: a text made
// with room for 1500 characters, then literals, numbers and an address.

#include "kivlib/text.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr uint32_t kLogCapacity = 1500;

// Each iteration builds one text of width T: `append` runs `appends` times on
// it, and each run counts as one item.
template <typename T, typename Append>
void RunAppends(benchmark::State& state, int appends, Append append)
{
    for (auto _ : state) {
        kiv::text<T> out(kLogCapacity);
        for (int i = 0; i < appends; ++i)
            append(out);
        benchmark::DoNotOptimize(out.c_str());
    }
    state.SetItemsProcessed(state.iterations() * appends);
}

void BM_AppendLiterals(benchmark::State& state)
{
    RunAppends<char>(state, 8, [](kiv::text<char>& out) { out << "frame stored for universe "; });
}
BENCHMARK(BM_AppendLiterals);

void BM_AppendNumbers(benchmark::State& state)
{
    uint32_t value = 1;
    RunAppends<char>(state, 8, [&value](kiv::text<char>& out) { out << value++ << " "; });
}
BENCHMARK(BM_AppendNumbers);

void BM_AppendLogLine(benchmark::State& state)
{
    uint32_t sequence = 0;
    RunAppends<char>(state, 1, [&sequence](kiv::text<char>& out) {
        out << "ArtDmx from ";
        out.append_ip(0x0A000009);
        out << " universe " << 19u << " sequence " << (sequence++ & 0xFF) << " length " << 512u << " flags ";
        out << kiv::hex(0x5000);
    });
}
BENCHMARK(BM_AppendLogLine);

void BM_AppendWide(benchmark::State& state)
{
    RunAppends<char16_t>(state, 1, [](kiv::text<char16_t>& out) {
        out << u"Trap: '" << u"index < size" << u"' is TRUE" << 123 << u" in " << "lumeno_in.cpp";
    });
}
BENCHMARK(BM_AppendWide);

} // namespace
