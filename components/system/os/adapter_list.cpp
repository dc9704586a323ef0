#include "os/adapter_list.h"

#include "kivlib/trap.h"
#include "os/log.h"
#include "os/platform.h"

#include <cstring>

namespace Os {

namespace {

// Prefix rows are compared over the OUI and the row byte.
constexpr uint32_t kPrefixLength = 4;

constexpr uint32_t kProtocols = 2;

// One flag per protocol and prefix row: 1 = include.
//   protocol 0: rows 0, 1, 2, 5, 6 and the even rows 8 to 36 but 16;
//   protocol 1: the odd rows 7 to 37;
//   rows 3, 4 and 16: neither.
constexpr uint8_t kIncluded[kProtocols][kMakerPrefixRows] = {
    // 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19
    {1, 1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0,
     // 20 .. 37
     1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
     0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
};

// Product types that refuse adapters for protocol 0.
bool RefusesPrefixed(AdapterProtocol protocol, uint32_t productType)
{
    return protocol == AdapterProtocol::Console && (productType == 10 || productType == 13);
}

bool RefusesUnprefixed(AdapterProtocol protocol, uint32_t productType)
{
    return protocol == AdapterProtocol::Console && productType == 17;
}

bool Qualifies(const NetworkAdapter& adapter, AdapterProtocol protocol, uint32_t productType)
{
    const int row = FindMakerPrefixRow(adapter.GetMac());
    if (row >= 0)
        return IsPrefixRowIncluded(protocol, static_cast<uint32_t>(row)) && !RefusesPrefixed(protocol, productType);
    return adapter.GetState() == NetworkAdapter::State::Active &&
           adapter.GetType() != NetworkAdapter::Type::Loopback && !RefusesUnprefixed(protocol, productType);
}

} // namespace

MacAddress::MacAddress(const uint8_t* bytes, uint32_t count)
{
    m_length = count < Length ? count : Length;
    if (bytes == nullptr)
        m_length = 0;
    if (m_length != 0)
        std::memcpy(m_bytes, bytes, m_length);
}

const uint8_t& MacAddress::operator[](uint32_t index) const
{
    KIV_TRAP_IF(index >= Length);
    return m_bytes[index];
}

bool MacAddress::Matches(const NetworkAdapter::Mac& address) const
{
    return std::memcmp(m_bytes, address.data(), m_length) == 0;
}

MacAddress MakerPrefix(uint32_t k)
{
    const uint8_t bytes[MacAddress::Length] = {kMakerOui[0], kMakerOui[1], kMakerOui[2], static_cast<uint8_t>(k), 0, 0};
    return MacAddress(bytes, kPrefixLength);
}

int FindMakerPrefixRow(const NetworkAdapter::Mac& address)
{
    for (uint32_t k = 0; k < kMakerPrefixRows; ++k) {
        if (MakerPrefix(k).Matches(address))
            return static_cast<int>(k);
    }
    return -1;
}

bool IsPrefixRowIncluded(AdapterProtocol protocol, uint32_t k)
{
    const uint32_t p = static_cast<uint32_t>(protocol);
    // A protocol outside the table includes no prefixed adapter.
    if (p >= kProtocols || k >= kMakerPrefixRows)
        return false;
    return kIncluded[p][k] != 0;
}

std::vector<NetworkAdapter> BuildAdapterList(AdapterProtocol protocol, uint32_t productType)
{
    const std::vector<std::u16string> names = GetAdapterNames();
    std::vector<NetworkAdapter> list;
    for (const std::u16string& name : names) {
        NetworkAdapter adapter(name);
        if (adapter.GetName().empty()) {
            // It vanished between the two reads.
            OS_LOG(Platform::GetLogContext(), Log::kError, "Adapter " << name << " read error");
            continue;
        }
        // Without an address (none yet, or lost) nothing can be bound to it.
        if (adapter.GetIp() != 0 && Qualifies(adapter, protocol, productType))
            list.push_back(adapter);
    }
    if (!list.empty())
        return list;
    // Nothing qualifies: the first loopback adapter stands in.
    for (const std::u16string& name : names) {
        NetworkAdapter adapter(name);
        if (!adapter.GetName().empty() && adapter.GetType() == NetworkAdapter::Type::Loopback) {
            list.push_back(adapter);
            break;
        }
    }
    return list;
}


} // namespace Os
