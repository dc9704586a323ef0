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
// and saved again: the reload must be of the same type, its alias codes
// resolved, and the two saves must be the same units, but for a double too
// large for its cut text form. A bit vector of more than kMaxRoundTripBits
// bits is only loaded.

#include "xtti/fuzz/archive_fuzz_support.h"
#include "xtti/file_stream_internal.h"
#include "xtti/text_archive.h"
#include "xtti/value_bitvec.h"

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
constexpr uint32_t kBitvec = 26;

// A bit vector's text is a unit per bit, and its short braced form may ask
// for any count: 55 units ask for 134 million bits, which load in
// milliseconds but save a quarter of a gigabyte. The bound is far above the
// bits that an input of -max_len can spell out one by one.
constexpr uint32_t kMaxRoundTripBits = 1u << 16;

// The room the saves keep from one input to the next; a larger one is given
// back, so one big save does not stay for the rest of the run.
constexpr size_t kKeptSaveBytes = 64 * 1024;

struct load_result {
    void* object = nullptr;
    // As stored, maybe an alias.
    uint32_t dynamicCode = 0;
};

// The code of the type that `code` stands for: an alias resolved. The saves
// write that one, so a load through an alias comes back under its target.
uint32_t TypeOf(uint32_t code) { return xtti::Lookup(code).m_code; }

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
    if (TypeOf(dynamicCode) != kDouble)
        return false;
    double value = 0;
    std::memcpy(&value, object, sizeof value);
    char form[400];
    return std::snprintf(form, sizeof form, "%f", value) > 63;
}

bool TooBigToRoundTrip(const void* object, uint32_t dynamicCode)
{
    return TypeOf(dynamicCode) == kBitvec && static_cast<const kiv::bitvec*>(object)->size() > kMaxRoundTripBits;
}

// `saved` becomes the text file of the object; it keeps its room from one
// input to the next, up to kKeptSaveBytes.
void Save(const void* object, uint32_t version, uint32_t dynamicCode, uint32_t staticCode, Bytes& saved)
{
    saved.clear();
    kiv::file_ostream out(-1, u"out", 0, version);
    kiv::WriteMemoryForTesting(out.core(), saved);
    xtti::save_object_text(out, object, dynamicCode, staticCode);
    if (out.core().state() != 0)
        __builtin_trap(); // a loaded object must save
}

void GiveBackRoom(Bytes& bytes)
{
    if (bytes.capacity() > kKeptSaveBytes)
        Bytes().swap(bytes);
}

// Saves the loaded object, loads the save and saves that again.
void RoundTrip(const archive_fuzz::loaded& first, const load_result& loaded, uint32_t version, uint32_t staticCode,
               Bytes& saved, Bytes& again)
{
    Save(first.get(), version, loaded.dynamicCode, staticCode, saved);
    // A type without a text element (QString) writes nothing: there is
    // nothing to load back.
    if (saved.empty())
        return;
    const load_result reloaded = Load(saved.data(), saved.size(), staticCode);
    const archive_fuzz::loaded second(reloaded.object, reloaded.dynamicCode, staticCode);
    if (second.get() == nullptr || TypeOf(reloaded.dynamicCode) != TypeOf(loaded.dynamicCode))
        __builtin_trap(); // what was saved must load
    Save(second.get(), version, reloaded.dynamicCode, staticCode, again);
    // A narrow string keeps the low byte of each unit read, so a file holding
    // wider units can load as a line feed or blank that its saved form
    // reads back differently: only that its save loads is asked of it.
    if (again != saved && TypeOf(loaded.dynamicCode) != kNarrowString && !SavedCut(first.get(), loaded.dynamicCode))
        __builtin_trap(); // the second save must repeat the first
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
    if (first.get() == nullptr || TooBigToRoundTrip(first.get(), loaded.dynamicCode))
        return 0;
    static Bytes saved;
    static Bytes again;
    RoundTrip(first, loaded, version, staticCode, saved, again);
    GiveBackRoom(saved);
    GiveBackRoom(again);
    return 0;
}
