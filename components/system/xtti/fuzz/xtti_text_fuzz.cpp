// Fuzz target: any bytes as a text archive file, one element loaded as each
// registered type.
//
// Input layout:
//   byte  0    bit 1 set: the saves are of version 19 (classes without
//              versioning), else of version 3; the other bits are unused
//   bytes 1-2  the static type: its code, big-endian (an unregistered one
//              stands for the next registered code above it)
//   bytes 3-   the file: UTF-16 units, low byte first
//
// An input that loads (an object, the reader still good) is saved, loaded
// and saved again: the two saves must be the same units, but for a double
// too large for its cut text form.

#include "xtti/fuzz/archive_fuzz_support.h"
#include "xtti/file_stream_internal.h"
#include "xtti/text_archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderSize = 3;
constexpr uint32_t kDouble = 1650;
constexpr uint32_t kNarrowString = 30;

struct load_result {
    void* object = nullptr;
    uint32_t dynamicCode = 0;
};

// The object of the file's first element, or null when it does not load whole.
load_result Load(const uint8_t* file, size_t size, uint32_t staticCode)
{
    // The streams read and write memory: a file would cost system calls for
    // each input, and for each tag written.
    kiv::file_istream in(-1, u"in", 0);
    kiv::ReadMemoryForTesting(in.core(), file, size);
    load_result result;
    try {
        // The stored type, looked at as load_object_text looks at it first.
        in.read_any_start_tag();
        in.get_attribute(u"type", result.dynamicCode);
        in.push_back_tag();
        void* object = xtti::load_object_text(in, staticCode);
        if (object == nullptr || in.good()) {
            result.object = object;
            return result;
        }
        // Loaded part-way: released, and the file counts as not loading.
        archive_fuzz::loaded partial(object, result.dynamicCode, staticCode);
    } catch (const kiv::exception&) {
        // A mismatch that the search passes on: nothing loaded.
    }
    result.object = nullptr;
    return result;
}

// A double's text is its fixed form cut to 63 units, by design: one whose
// form is longer (from 1e56 on) comes back as another number, so its saves
// may differ.
bool SavedCut(const void* object, uint32_t dynamicCode)
{
    if (xtti::Lookup(dynamicCode).m_code != kDouble)
        return false;
    double value = 0;
    std::memcpy(&value, object, sizeof value);
    char form[400];
    return std::snprintf(form, sizeof form, "%f", value) > 63;
}

// `saved` becomes the text file of the object; it keeps its room from one
// input to the next.
void Save(const void* object, uint32_t version, uint32_t dynamicCode, uint32_t staticCode, Bytes& saved)
{
    saved.clear();
    kiv::file_ostream out(-1, u"out", 0, version);
    kiv::WriteMemoryForTesting(out.core(), saved);
    xtti::save_object_text(out, object, dynamicCode, staticCode);
    if (out.core().state() != 0)
        __builtin_trap(); // a loaded object must save
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    archive_fuzz::Initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeaderSize)
        return 0;
    const uint32_t version = (data[0] & 2) != 0 ? xtti::unversioned_stream : 3;
    const uint32_t staticCode = archive_fuzz::StaticCode(data + 1);
    const load_result loaded = Load(data + kHeaderSize, size - kHeaderSize, staticCode);
    const archive_fuzz::loaded first(loaded.object, loaded.dynamicCode, staticCode);
    if (first.get() == nullptr)
        return 0;
    static Bytes saved;
    Save(first.get(), version, loaded.dynamicCode, staticCode, saved);
    // A type without a text element (QString) writes nothing: there is
    // nothing to load back.
    if (saved.empty())
        return 0;
    const load_result reloaded = Load(saved.data(), saved.size(), staticCode);
    const archive_fuzz::loaded second(reloaded.object, reloaded.dynamicCode, staticCode);
    if (second.get() == nullptr || reloaded.dynamicCode != loaded.dynamicCode)
        __builtin_trap(); // what was saved must load
    static Bytes again;
    Save(second.get(), version, reloaded.dynamicCode, staticCode, again);
    // A narrow string keeps the low byte of each unit read, so a file holding
    // wider units can load as a line feed or blank that its saved form
    // reads back differently: only that its save loads is asked of it.
    if (again != saved && loaded.dynamicCode != kNarrowString && !SavedCut(first.get(), loaded.dynamicCode))
        __builtin_trap(); // the second save must repeat the first
    return 0;
}
