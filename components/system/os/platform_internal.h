#pragma once
// The facts record behind Os::Platform, the seam to its platform code, and
// the hooks of the tests. Only platform.cpp, the posix/ files and tests
// include it.

#include <cstdint>
#include <string>

namespace Os {

// The facts record.
struct PlatformImpl {
    // Registry keys and values, all under the local machine's root.
    static constexpr const char16_t* kRunTimeIdKey = u"System\\CurrentControlSet\\Control\\WindowsEmbedded\\RunTimeID";
    static constexpr const char16_t* kOemRevisionValue = u"RunTimeOEMRev";
    static constexpr const char16_t* kBuildDateValue = u"WEBuildDate";
    static constexpr const char16_t* kProcessorKey = u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    static constexpr const char16_t* kProcessorNameValue = u"ProcessorNameString";
    static constexpr const char16_t* kConsoleKey = u"SOFTWARE\\Quorvale\\Console";
    static constexpr const char16_t* kCompactModeValue = u"CompactMode";

    uint32_t m_productType = 6;
    bool m_compactMode = false;
    bool m_requiresArtNetAdapter = true;
    std::u16string m_oemRevision;
    std::u16string m_osName;
    std::u16string m_processorName;
    uint64_t m_totalPhysicalMemory = 0;
    std::u16string m_buildDate;
    std::u16string m_memoryText;
    uint16_t m_oemCode = 0xFFFF;

    // A record filled afresh from the system and the registry. Throws the
    // Os::RegistryException of a failed string read.
    static PlatformImpl Build();

    // The process-wide record, built on first use: once, however many
    // threads ask at the same time. A build that throws keeps nothing, and
    // the next call builds again.
    static const PlatformImpl& Get();

    // The name of a Windows version, "Windows <major>.<minor>" for one
    // without a name of its own. The record names the Linux kernel
    // (KernelName), so only the tests of the table call it.
    static std::u16string OsNameForTesting(uint32_t major, uint32_t minor);
    // The name of a Linux kernel: the system name and the release's
    // "<major>.<minor>", e.g. "Linux 6.1"; the release as it is when it
    // does not start that way.
    static std::u16string KernelName(const char* sysname, const char* release);
    // Whole mebibytes, "<n> MB".
    static std::u16string MemoryText(uint64_t bytes);
};

// The platform's half of the facts record, and hooks for the tests.
namespace PlatformDetail {

// Total physical memory in bytes; 0 when it cannot be read.
uint64_t TotalPhysicalMemory();
// The operating system's name; "Unknown" when it cannot be read.
std::u16string OperatingSystemName();

// The number of record builds started so far by PlatformImpl::Get.
unsigned RecordBuildsForTesting();
// Drops the process-wide record so that the next Get builds anew; with no
// handle's references to the record still in use.
void DiscardRecordForTesting();

} // namespace PlatformDetail

} // namespace Os
