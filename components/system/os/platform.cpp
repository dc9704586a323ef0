/*
 * Implements Os::Platform as a handle over one process-wide PlatformImpl record, which every
 * accessor reads. PlatformImpl::Get builds the record under a mutex, using a double-checked atomic
 * pointer published with release order. Build fills the record from registry strings, the
 * platform's memory size and OS name, and a CompactMode dword whose read failures are swallowed. A
 * static RecordRelease deletes the record at static destruction. Test hooks count builds and
 * discard the record so that the next Get builds again.
 */
#include "os/platform.h"

#include "kivlib/text.h"
#include "os/log.h"
#include "os/platform_internal.h"
#include "os/registry.h"

#include <atomic>
#include <mutex>

namespace Os {
namespace {

// The product type codes with a name of their own start here.
constexpr uint32_t kFirstNamedProduct = 5;

// Indexed by product type minus kFirstNamedProduct. Codes 8, 15 and 20 share a name, as do 14 and
// 21.
constexpr const char16_t* kProductNames[] = {
    u"Quorvale Console Q5",      // 5
    u"Quorvale Lumeno",          // 6, this library
    u"Quorvale Console Q7",      // 7
    u"Quorvale Node Rack",       // 8
    u"Quorvale Console Q9",      // 9
    u"Quorvale Wing Q10",        // 10
    u"Quorvale Console Q11",     // 11
    u"Quorvale Console Q12",     // 12
    u"Quorvale Wing Q13",        // 13
    u"Quorvale Console Compact", // 14
    u"Quorvale Node Rack",       // 15
    u"Quorvale Console Q16",     // 16
    u"Quorvale Processor Q17",   // 17
    u"Quorvale Console Q18",     // 18
    u"Quorvale Console Q19",     // 19
    u"Quorvale Node Rack",       // 20
    u"Quorvale Console Compact", // 21
    u"Quorvale Console Q22",     // 22
};

struct VersionName {
    uint32_t major;
    uint32_t minor;
    const char16_t* name;
};

// Searched linearly by OsNameForTesting; a row matches only when both major and minor are equal.
constexpr VersionName kVersionNames[] = {
    {4, 0, u"Windows NT"},   {4, 10, u"Windows 98"},          {4, 90, u"Windows Me"},
    {5, 0, u"Windows 2000"}, {5, 1, u"Windows XP"},           {5, 2, u"Windows Server 2003"},
    {6, 0, u"Windows Vista"}, {6, 1, u"Windows 7"},
};

// Guards the building of the process-wide record; constant-initialised, so
// it is usable whenever the first handle is made.
std::mutex g_recordLock;
// Null until the first Get. The pointer is owned here and deleted only through DiscardRecord.
std::atomic<const PlatformImpl*> g_record{nullptr};
// Counts attempts, including builds that throw, because it is raised before Build runs.
std::atomic<unsigned> g_recordBuilds{0};

// Holding the lock stops a discard from overlapping a build in Get. exchange clears the pointer
// and returns the old one, so each record is deleted once. References returned earlier by Get must
// no longer be in use.
void DiscardRecord()
{
    std::lock_guard<std::mutex> guard(g_recordLock);
    delete g_record.exchange(nullptr, std::memory_order_acq_rel);
}

// Frees the record with the other static objects, once the library's threads
// have stopped, so that an unloaded library leaves none behind; a use after
// that builds it again.
struct RecordRelease {
    ~RecordRelease() { DiscardRecord(); }
} g_recordRelease;

// Copies exactly size() characters rather than scanning for a terminator.
std::u16string TextOf(const kiv::text<char16_t>& t)
{
    return std::u16string(t.c_str(), t.size());
}

// The leading digits of s as a number; false when s starts with none.
bool ReadNumber(const char*& s, uint32_t& value)
{
    // On false, both s and value are left untouched. For "6.1.0", value becomes 6 and s is left at
    // ".1.0".
    if (*s < '0' || *s > '9')
        return false;
    value = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        value = value * 10 + uint32_t(*s - '0');
    return true;
}

} // namespace

// Erasing the tail first keeps first a valid index for the second erase. For "  Model 9  ", first
// is 2 and the last kept index is 8, giving "Model 9". An empty set leaves the text unchanged.
std::u16string& TrimString(std::u16string& text, const std::u16string& set)
{
    const size_t first = text.find_first_not_of(set);
    if (first == std::u16string::npos) {
        text.clear();
        return text;
    }
    text.erase(text.find_last_not_of(set) + 1);
    text.erase(0, first);
    return text;
}

// Only forces the record to exist, so a failing registry read throws from the constructor rather
// than from a later accessor.
Platform::Platform()
{
    PlatformImpl::Get();
}

Platform::~Platform() = default;

uint32_t Platform::GetProductType() const
{
    return PlatformImpl::Get().m_productType;
}

uint16_t Platform::GetOemCode() const
{
    return PlatformImpl::Get().m_oemCode;
}

bool Platform::RequiresArtNetAdapter() const
{
    return PlatformImpl::Get().m_requiresArtNetAdapter;
}

// The name stays fixed for the process, even after a test discards the record.
const std::u16string& Platform::GetProductName() const
{
    // Built once, even when two threads ask first.
    static const std::u16string name(ProductName(GetProductType()));
    return name;
}

const char16_t* Platform::ProductName(uint32_t productType)
{
    const uint32_t count = sizeof(kProductNames) / sizeof(kProductNames[0]);
    // The lower bound is checked first, so the subtraction cannot wrap. Code 5 gives index 0, code
    // 23 gives 18 (equal to count, so unknown), and 0xFFFFFFFF is likewise unknown.
    if (productType < kFirstNamedProduct || productType - kFirstNamedProduct >= count)
        return u"(unknown)";
    return kProductNames[productType - kFirstNamedProduct];
}

Log::Context& Platform::GetLogContext()
{
    static Log::Context context("Platform", Os::GetLogContext(), Log::kEveryLevelButDetail);
    return context;
}

PlatformImpl PlatformImpl::Build()
{
    // Product type, OEM code and the Art-Net flag keep the defaults of PlatformImpl, because Build
    // never assigns them.
    PlatformImpl record;
    // A missing key or value leaves the text empty; the exceptions leave.
    Registry::ReadString(RootKey::LocalMachine, kRunTimeIdKey, kOemRevisionValue, record.m_oemRevision);
    Registry::ReadString(RootKey::LocalMachine, kRunTimeIdKey, kBuildDateValue, record.m_buildDate);
    // Trimming happens only when a value was actually read.
    if (Registry::ReadString(RootKey::LocalMachine, kProcessorKey, kProcessorNameValue, record.m_processorName))
        TrimString(record.m_processorName, u" ");

    record.m_totalPhysicalMemory = PlatformDetail::TotalPhysicalMemory();
    // Derived from the total just read: 16 GiB becomes "16384 MB".
    record.m_memoryText = MemoryText(record.m_totalPhysicalMemory);
    record.m_osName = PlatformDetail::OperatingSystemName();

    uint32_t compactMode = 0;
    // Unlike the string reads, any RegistryException here is swallowed and counts as 0.
    try {
        Registry::ReadDword(RootKey::LocalMachine, kConsoleKey, kCompactModeValue, compactMode);
    } catch (const RegistryException&) {
        compactMode = 0;
    }
    // Only exactly 1 counts. The values 2 and 0x101 give false.
    record.m_compactMode = compactMode == 1;
    return record;
}

// The acquire load on the fast path pairs with the release store below. Under the lock a relaxed
// reload is enough, because the mutex orders it after any earlier build. If Build throws, nothing
// is stored, the guard unlocks, and the next call tries again.
const PlatformImpl& PlatformImpl::Get()
{
    if (const PlatformImpl* record = g_record.load(std::memory_order_acquire))
        return *record;
    std::lock_guard<std::mutex> guard(g_recordLock);
    if (const PlatformImpl* record = g_record.load(std::memory_order_relaxed))
        return *record;
    g_recordBuilds.fetch_add(1, std::memory_order_relaxed);
    // If Build throws, the new-expression frees its allocation and g_record stays null.
    const PlatformImpl* record = new PlatformImpl(Build());
    g_record.store(record, std::memory_order_release);
    return *record;
}

std::u16string PlatformImpl::OsNameForTesting(uint32_t major, uint32_t minor)
{
    for (const VersionName& version : kVersionNames) {
        if (version.major == major && version.minor == minor)
            return version.name;
    }
    kiv::text<char16_t> name(32);
    // A pair without a row prints in decimal: 6, 2 gives "Windows 6.2".
    name << u"Windows " << major << u"." << minor;
    return TextOf(name);
}

std::u16string PlatformImpl::KernelName(const char* sysname, const char* release)
{
    kiv::text<char16_t> name(64);
    name << sysname;
    if (release == nullptr || *release == '\0')
        return TextOf(name);
    const char* s = release;
    uint32_t major = 0;
    uint32_t minor = 0;
    // "6.1.0-18-amd64" reads 6, then '.', then 1, giving "Linux 6.1". "6." fails the second read
    // and "rc-6.1" the first, and "6" stops at the terminator; all three append the release
    // unchanged. ++s steps past the dot before the minor read.
    if (ReadNumber(s, major) && *s == '.' && ReadNumber(++s, minor))
        name << u" " << major << u"." << minor;
    else
        name << u" " << release;
    return TextOf(name);
}

std::u16string PlatformImpl::MemoryText(uint64_t bytes)
{
    kiv::text<char16_t> text(32);
    // The shift truncates to whole mebibytes: 2^20−1 bytes gives "0 MB", and the largest 64-bit
    // value gives "17592186044415 MB".
    text << static_cast<unsigned long long>(bytes >> 20) << u" MB";
    return TextOf(text);
}

namespace PlatformDetail {

unsigned RecordBuildsForTesting()
{
    // Relaxed order suffices, since the value is only a count that tests compare.
    return g_recordBuilds.load(std::memory_order_relaxed);
}

void DiscardRecordForTesting()
{
    DiscardRecord();
}

} // namespace PlatformDetail

} // namespace Os
