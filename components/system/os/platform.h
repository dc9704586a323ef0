#pragma once
// The facts of the machine and the product this library runs as. Every
// Os::Platform handle reads one process-wide record (platform_internal.h),
// built on the first construction of a handle and kept until the process
// ends.

#include "os/adapter_list.h"
#include "os/log_context_fwd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Os {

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

// Removes the characters of set from both ends of text; a text made only
// of them becomes empty.
std::u16string& TrimString(std::u16string& text, const std::u16string& set);

} // namespace Os
