#pragma once
// The adapter list: which network adapters of the machine a protocol may
// use. Adapters whose hardware address carries the maker's prefix are chosen
// or refused per protocol by a fixed table; any other adapter qualifies when
// it is active and no loopback; when nothing qualifies, a loopback adapter
// stands in, so the list is never empty.

#include "os/network_adapter.h"

#include <cstdint>
#include <vector>

namespace Os {

// The protocol an adapter list is asked for. The Art-Net layer asks for 1.
enum class AdapterProtocol : uint32_t { Console = 0, ArtNet = 1 };

// A hardware-address prefix: up to 6 bytes and the number of them compared.
class MacAddress {
public:
    static constexpr uint32_t Length = 6;

    // The first count bytes (at most 6) of bytes; the rest stay 0.
    MacAddress(const uint8_t* bytes, uint32_t count);

    uint32_t GetLength() const { return m_length; }
    // Indexing past the 6 bytes is a fatal trap.
    const uint8_t& operator[](uint32_t index) const;
    // True when the address starts with the prefix's bytes (always, for an
    // empty prefix).
    bool Matches(const NetworkAdapter::Mac& address) const;

private:
    uint8_t m_bytes[Length] = {};
    uint32_t m_length = 0;
};

// The maker's IEEE OUI. A locally administered value (bit 1 of the first
// byte set) that belongs to no vendor.
constexpr uint8_t kMakerOui[3] = {0x02, 0x4C, 0x4D};
// Rows of the maker's prefix table: the OUI and the row number k.
constexpr uint32_t kMakerPrefixRows = 38;

// Row k of the maker's prefix table (compared over 4 bytes).
MacAddress MakerPrefix(uint32_t k);
// The first prefix row that address matches, or -1.
int FindMakerPrefixRow(const NetworkAdapter::Mac& address);
// Whether a protocol includes adapters that match prefix row k.
bool IsPrefixRowIncluded(AdapterProtocol protocol, uint32_t k);

// The adapters that protocol may use on a product of productType, in the
// system's order; never empty.
std::vector<NetworkAdapter> BuildAdapterList(AdapterProtocol protocol, uint32_t productType);

} // namespace Os
