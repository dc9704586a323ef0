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
#include "xtti/text_archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderSize = 3;
constexpr uint32_t kDouble = 1650;
constexpr uint32_t kNarrowString = 30;

// A file in memory that the archive streams read and write through its
// descriptor (they take nothing else). Its first pages stay in place from one
// input to the next: a file emptied and refilled for each would give its
// pages back and take fresh ones, a fault each.
class memory_file {
public:
    explicit memory_file(const char* name) : m_fd(::memfd_create(name, MFD_CLOEXEC))
    {
        if (m_fd < 0)
            __builtin_trap();
    }

    // For a writer: from the start, over what was there.
    int rewound()
    {
        if (::lseek(m_fd, 0, SEEK_SET) != 0)
            __builtin_trap();
        return m_fd;
    }

    // For a reader: the bytes and nothing after them, read from the start.
    int holding(const Bytes& bytes)
    {
        if (!bytes.empty() && ::pwrite(m_fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            __builtin_trap();
        if (::ftruncate(m_fd, static_cast<off_t>(bytes.size())) != 0)
            __builtin_trap();
        return rewound();
    }

    // What a writer wrote since rewound().
    Bytes written() const
    {
        const off_t size = ::lseek(m_fd, 0, SEEK_CUR);
        if (size < 0)
            __builtin_trap();
        Bytes bytes(static_cast<size_t>(size));
        if (size > 0 && ::pread(m_fd, bytes.data(), bytes.size(), 0) != size)
            __builtin_trap();
        return bytes;
    }

private:
    int m_fd;
};

memory_file& Input()
{
    static memory_file file("xtti_text_in");
    return file;
}

memory_file& Output()
{
    static memory_file file("xtti_text_out");
    return file;
}

struct load_result {
    void* object = nullptr;
    uint32_t dynamicCode = 0;
};

// The object of the file's first element, or null when it does not load whole.
load_result Load(const Bytes& file, uint32_t staticCode)
{
    kiv::file_istream in(Input().holding(file), u"in", 0);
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

Bytes Save(const void* object, uint32_t version, uint32_t dynamicCode, uint32_t staticCode)
{
    {
        kiv::file_ostream out(Output().rewound(), u"out", 0, version);
        xtti::save_object_text(out, object, dynamicCode, staticCode);
        if (out.core().state() != 0)
            __builtin_trap(); // a loaded object must save
    }
    return Output().written();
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
    const Bytes file(data + kHeaderSize, data + size);

    const load_result loaded = Load(file, staticCode);
    const archive_fuzz::loaded first(loaded.object, loaded.dynamicCode, staticCode);
    if (first.get() == nullptr)
        return 0;
    const Bytes saved = Save(first.get(), version, loaded.dynamicCode, staticCode);
    // A type without a text element (QString) writes nothing: there is
    // nothing to load back.
    if (saved.empty())
        return 0;
    const load_result reloaded = Load(saved, staticCode);
    const archive_fuzz::loaded second(reloaded.object, reloaded.dynamicCode, staticCode);
    if (second.get() == nullptr || reloaded.dynamicCode != loaded.dynamicCode)
        __builtin_trap(); // what was saved must load
    const Bytes again = Save(second.get(), version, reloaded.dynamicCode, staticCode);
    // A narrow string keeps the low byte of each unit read, so a file holding
    // wider units can load as a line feed or blank that its saved form
    // reads back differently: only that its save loads is asked of it.
    if (again != saved && loaded.dynamicCode != kNarrowString && !SavedCut(first.get(), loaded.dynamicCode))
        __builtin_trap(); // the second save must repeat the first
    return 0;
}
