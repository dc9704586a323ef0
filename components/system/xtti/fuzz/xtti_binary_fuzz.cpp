// Fuzz target: any bytes as an object record of the binary archive, loaded as
// each registered type, from a tagged or an untagged stream.
//
// Input layout:
//   byte  0    bit 0 set: a tagged stream; bit 1 set: the saves are of
//              version 19 (classes without versioning), else of version 3
//   bytes 1-2  the static type: its code, big-endian (an unregistered one
//              stands for the next registered code above it)
//   bytes 3-   the record: blob tag, type code, skip field (tagged only), payload
//
// An input that loads (an object, the stream still good) is saved, loaded
// and saved again: the two saves must be the same bytes.

#include "xtti/binary_test_support.h"
#include "xtti/fuzz/archive_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderSize = 3;

// The record's type code, as load_object reads it.
uint32_t RecordCode(const Bytes& record) { return uint32_t(record[2]) << 8 | record[3]; }

// The object of a record, or null when the record does not load whole.
void* Load(const Bytes& record, bool tagged, uint32_t staticCode)
{
    memory_istream in(record, tagged);
    try {
        void* object = xtti::load_object(in, staticCode);
        if (object == nullptr || in.good())
            return object;
        // Loaded part-way: released, and the record counts as not loading.
        archive_fuzz::loaded partial(object, RecordCode(record), staticCode);
    } catch (const kiv::exception&) {
        // A failure that the archive reports by throwing: nothing loaded.
    }
    return nullptr;
}

Bytes Save(const void* object, bool tagged, uint32_t version, uint32_t dynamicCode, uint32_t staticCode)
{
    memory_ostream out(tagged, version);
    xtti::save_object(out, object, dynamicCode, staticCode);
    if (out.m_failures != 0 || !out.m_open.empty())
        __builtin_trap(); // a loaded object must save
    return out.m_bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    archive_fuzz::Initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeaderSize + 4)
        return 0;
    const bool tagged = (data[0] & 1) != 0;
    const uint32_t version = (data[0] & 2) != 0 ? xtti::unversioned_stream : 3;
    const uint32_t staticCode = archive_fuzz::StaticCode(data + 1);
    const Bytes record(data + kHeaderSize, data + size);

    const uint32_t dynamicCode = RecordCode(record);
    const archive_fuzz::loaded first(Load(record, tagged, staticCode), dynamicCode, staticCode);
    if (first.get() == nullptr)
        return 0;
    const Bytes saved = Save(first.get(), tagged, version, dynamicCode, staticCode);
    const archive_fuzz::loaded second(Load(saved, tagged, staticCode), dynamicCode, staticCode);
    if (second.get() == nullptr)
        __builtin_trap(); // what was saved must load
    if (Save(second.get(), tagged, version, dynamicCode, staticCode) != saved)
        __builtin_trap(); // the second save must repeat the first
    return 0;
}
