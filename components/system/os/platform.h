#pragma once
// The facts of the machine and the product this library runs as. Every
// Os::Platform handle reads one process-wide record, Os::PlatformImpl,
// built on the first construction of a handle and kept until the process
// ends.

#include "os/adapter_list.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Os {

namespace Log {
class Context;
}

class Platform {
public:
    // Builds the facts record when there is none yet. Throws the
    // Os::RegistryException of a failed registry read; no record is kept
    // then and the next construction tries again.
    Platform();
    virtual ~Platform();

    uint32_t GetProductType() const;
    // The OEM code of the Art-Net poll replies.
    uint16_t GetOemCode() const;
    // True: the Art-Net adapter must be checked at start.
    bool RequiresArtNetAdapter() const;
    // The display name of the product type, found once and kept.
    const std::u16string& GetProductName() const;

    using Protocol = AdapterProtocol;
    // The adapters the protocol may use, in the system's order; never empty.
    std::vector<NetworkAdapter> GetAdapterList(Protocol protocol) const
    {
        return BuildAdapterList(protocol, GetProductType());
    }

    // The display name of a product type code; "(unknown)" for codes
    // without one.
    static const char16_t* ProductName(uint32_t productType);

    // "Platform" under "Os", detail level off.
    static Log::Context& GetLogContext();
};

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
    // without a name of its own.
    static std::u16string OsName(uint32_t major, uint32_t minor);
    // The name of a Linux kernel: the system name and the release's
    // "<major>.<minor>", e.g. "Linux 6.1"; the release as it is when it
    // does not start that way.
    static std::u16string KernelName(const char* sysname, const char* release);
    // Whole mebibytes, "<n> MB".
    static std::u16string MemoryText(uint64_t bytes);
};

// Removes the characters of set from both ends of text; a text made only
// of them becomes empty.
std::u16string& TrimString(std::u16string& text, const std::u16string& set);

} // namespace Os
