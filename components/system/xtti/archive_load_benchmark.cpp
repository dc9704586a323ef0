// Loads of binary object records through the library's registrations: short
// records that claim the largest counts the containers allow, beside a
// complete record of as many elements as the largest short one claims.
// Each iteration loads and releases one object; each counts as one item.

#include "xtti/binary_archive.h"
#include "xtti/binary_test_support.h"
#include "xtti/registered_types.h"
#include "xtti/type_reg.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using xtti::test_support::memory_istream;
using Bytes = std::vector<uint8_t>;

void Registered()
{
    static const bool done = [] {
        xtti::LinkRegisteredTypes();
        xtti::Initialise();
        return true;
    }();
    (void)done;
}

void Append32(Bytes& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A tagged record of `code` whose payload is the count and then `payload`.
Bytes Record(uint16_t code, uint32_t count, const Bytes& payload)
{
    Bytes record = {0xD7, 0x31, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    Append32(record, static_cast<uint32_t>(4 + payload.size()));
    Append32(record, count);
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

// An unsigned int element record, as the standard containers store them.
const Bytes kElementRecord = {0xD7, 0x31, 0x00, 0x16, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05};

void RunLoads(benchmark::State& state, uint16_t code, const Bytes& record)
{
    Registered();
    const xtti::type_reg& type = xtti::Lookup(code);
    for (auto _ : state) {
        memory_istream in(record, true);
        void* object = xtti::load_object(in, code);
        benchmark::DoNotOptimize(object);
        type.Delete(object, type);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(record.size()));
}

void BM_ShortIntVector(benchmark::State& state)
{
    RunLoads(state, 491, Record(491, 4194304, {0x00, 0x00, 0x00, 0x2A}));
}
BENCHMARK(BM_ShortIntVector);

void BM_ShortShortVector(benchmark::State& state)
{
    RunLoads(state, 368, Record(368, 8388608, {0x00, 0x2A}));
}
BENCHMARK(BM_ShortShortVector);

void BM_ShortBitvec(benchmark::State& state)
{
    RunLoads(state, 26, Record(26, 134217696, {0x00, 0x00, 0x00, 0x05}));
}
BENCHMARK(BM_ShortBitvec);

void BM_ShortStandardVector(benchmark::State& state)
{
    RunLoads(state, 1313, Record(1313, 0xFFFFFFFF, kElementRecord));
}
BENCHMARK(BM_ShortStandardVector);

void BM_ShortList(benchmark::State& state)
{
    RunLoads(state, 1312, Record(1312, 0xFFFFFFFF, kElementRecord));
}
BENCHMARK(BM_ShortList);

// The cost the growing block must not change much: every element there.
void BM_CompleteIntVector(benchmark::State& state)
{
    const uint32_t count = 4194304;
    Bytes payload;
    payload.reserve(4 * size_t(count) + 2);
    for (uint32_t i = 0; i < count; ++i)
        Append32(payload, i);
    payload.push_back(0xD7); // DELIMIT
    payload.push_back(0x33);
    RunLoads(state, 491, Record(491, count, payload));
}
BENCHMARK(BM_CompleteIntVector)->Unit(benchmark::kMillisecond);

} // namespace
