/*
 * Builds IPv4 adapter records from the adapter table of the current AdapterSource and appends the
 * synthetic loopback adapter. To report live state and counters, it matches a record to a row of
 * the interface table. EnumerateAdapters converts each entry through ReadAdapterInfo and drops
 * rejected ones. Load picks a record by name. GetState and GetStatistics go through
 * FindInterfaceRow, which rereads the interface table and lets RowOf choose a row. A global atomic
 * pointer selects the source, with null meaning the system's own. Running out of memory while
 * reading either table is a fatal trap.
 */
#include "os/network_adapter.h"

#include "kivlib/string.h"
#include "kivlib/text.h"
#include "kivlib/trap.h"
#include "net/address.h"

#include <atomic>
#include <cstring>
#include <new>

namespace Os {

namespace {

// Null selects SystemAdapterSource. The acquire load and the acq_rel exchange let other threads
// see a source that a test installs fully built.
std::atomic<AdapterSource*> g_source{nullptr};

// The addresses of the synthetic loopback adapter.
constexpr uint32_t kLoopbackIp = 0x7F000001;      // 127.0.0.1
constexpr uint32_t kLoopbackNetmask = 0xFF000000; // 255.0.0.0

// Its index and hardware address stay 0. RowOf therefore skips the index lookup and finds a
// software-loopback row by type.
NetworkAdapter::Info SyntheticLoopback()
{
    NetworkAdapter::Info info;
    info.m_name = u"lo";
    info.m_description = u"Internal Loopback Interface";
    info.m_type = NetworkAdapter::Type::Loopback;
    info.m_ip = kLoopbackIp;
    info.m_netmask = kLoopbackNetmask;
    info.m_origin = NetworkAdapter::Origin::Static;
    return info;
}

std::u16string Widened(const std::string& text)
{
    kiv::wstring wide;
    wide.append(text.data(), text.size());
    return std::move(wide);
}

uint32_t ParsedIp(const std::string& text)
{
    return Net::Address(text.c_str()).GetIp();
}

// The Other type and any unlisted number map to Unknown. No table type yields Virtual here.
NetworkAdapter::Type TypeOfEntry(const AdapterEntry& entry)
{
    switch (entry.m_type) {
    case InterfaceType::Ethernet:
        // Loopback drivers present themselves as Ethernet; only the
        // description tells them apart.
        if (entry.m_description.find("Loopback") != std::string::npos)
            return NetworkAdapter::Type::Loopback;
        return NetworkAdapter::Type::Ethernet;
    case InterfaceType::SoftwareLoopback:
        return NetworkAdapter::Type::Loopback;
    case InterfaceType::Ieee80211:
        return NetworkAdapter::Type::Wireless;
    default:
        return NetworkAdapter::Type::Unknown;
    }
}

// Only Ethernet and Wi-Fi rows give state and counters. For "lo", the software-loopback row RowOf
// finds fails this test, so GetState returns Unknown and GetStatistics returns zeros.
bool IsLinkRow(const InterfaceRow& row)
{
    return row.m_type == InterfaceType::Ethernet || row.m_type == InterfaceType::Ieee80211;
}

bool IsLive(const InterfaceRow& row)
{
    return row.m_operStatus == OperStatus::Connected || row.m_operStatus == OperStatus::Operational;
}

// A shorter address is padded with zeros, so 4 bytes 01 02 03 04 compare as 01 02 03 04 00 00. A
// zero-length address matches an all-zero MAC. Anything over 6 bytes never matches, and that check
// also keeps the copy inside padded.
bool PhysicalAddressMatches(const InterfaceRow& row, const NetworkAdapter::Mac& mac)
{
    if (row.m_physicalAddressLength > NetworkAdapter::Mac::Length)
        return false;
    uint8_t padded[NetworkAdapter::Mac::Length] = {};
    std::memcpy(padded, row.m_physicalAddress, row.m_physicalAddressLength);
    return std::memcmp(padded, mac.data(), NetworkAdapter::Mac::Length) == 0;
}

// Index 0 means no index. In the second pass, rows are taken in table order, and the first that is
// either a software-loopback row for a loopback record or an address match wins.
const InterfaceRow* RowOf(const NetworkAdapter::Info& record, const std::vector<InterfaceRow>& rows)
{
    if (record.m_index != 0) {
        for (const InterfaceRow& row : rows) {
            if (row.m_index == record.m_index)
                return &row;
        }
    }
    for (const InterfaceRow& row : rows) {
        if (record.m_type == NetworkAdapter::Type::Loopback && row.m_type == InterfaceType::SoftwareLoopback)
            return &row;
        if (PhysicalAddressMatches(row, record.m_mac))
            return &row;
    }
    return nullptr;
}

} // namespace

uint8_t& NetworkAdapter::Mac::operator[](uint32_t index)
{
    // Any index from 6 up is a fatal trap instead of an out-of-bounds access.
    KIV_TRAP_IF(index >= Length);
    return m_bytes[index];
}

const uint8_t& NetworkAdapter::Mac::operator[](uint32_t index) const
{
    KIV_TRAP_IF(index >= Length);
    return m_bytes[index];
}

void NetworkAdapter::Mac::Clear()
{
    std::memset(m_bytes, 0, sizeof m_bytes);
}

bool NetworkAdapter::Mac::operator==(const Mac& other) const
{
    return std::memcmp(m_bytes, other.m_bytes, Length) == 0;
}

// Assigning a default Info also resets m_index, which operator== leaves out.
void NetworkAdapter::Info::Clear()
{
    *this = Info();
}

bool NetworkAdapter::Info::operator==(const Info& other) const
{
    return m_name == other.m_name && m_description == other.m_description && m_type == other.m_type &&
           m_mac == other.m_mac && m_ip == other.m_ip && m_netmask == other.m_netmask &&
           m_gateway == other.m_gateway && m_dns == other.m_dns && m_origin == other.m_origin &&
           m_flag == other.m_flag;
}

// Load's result is dropped. On no match the record stays default, so GetName is empty.
NetworkAdapter::NetworkAdapter(const std::u16string& name)
{
    Load(name);
}

NetworkAdapter::~NetworkAdapter() = default;

// Each call reads the source afresh. When names repeat, only the first matching adapter is taken.
bool NetworkAdapter::Load(const std::u16string& name)
{
    for (const Info& info : EnumerateAdapters()) {
        if (info.m_name != name)
            continue;
        m_info = info;
        m_loaded = info;
        return true;
    }
    return false;
}

NetworkAdapter::State NetworkAdapter::GetState() const
{
    InterfaceRow row;
    if (!FindInterfaceRow(m_info, row) || !IsLinkRow(row))
        return State::Unknown;
    // Unreachable and Connecting count as Down, while NonOperational counts as Disconnected.
    switch (row.m_operStatus) {
    case OperStatus::NonOperational:
    case OperStatus::Disconnected:
        return State::Disconnected;
    case OperStatus::Unreachable:
    case OperStatus::Connecting:
        return State::Down;
    case OperStatus::Connected:
    case OperStatus::Operational:
        return State::Active;
    default:
        return State::Unknown;
    }
}

// A record with no matching link row gets all-zero counters.
NetworkAdapter::Statistics NetworkAdapter::GetStatistics() const
{
    Statistics statistics;
    InterfaceRow row;
    if (!FindInterfaceRow(m_info, row) || !IsLinkRow(row))
        return statistics;
    statistics.m_linkSpeed = IsLive(row) ? row.m_speed : 0;
    statistics.m_bytesReceived = row.m_inOctets;
    statistics.m_unicastPacketsReceived = row.m_inUcastPkts;
    statistics.m_receiveErrors = row.m_inErrors;
    statistics.m_receiveDiscards = row.m_inDiscards;
    statistics.m_bytesSent = row.m_outOctets;
    statistics.m_unicastPacketsSent = row.m_outUcastPkts;
    statistics.m_sendErrors = row.m_outErrors;
    statistics.m_sendDiscards = row.m_outDiscards;
    return statistics;
}

std::string NetworkAdapter::MacToString(const Mac& mac)
{
    // Six two-digit bytes and five colons make 17 characters.
    kiv::text<char> text(3 * Mac::Length);
    for (uint32_t i = 0; i < Mac::Length; ++i) {
        if (i != 0)
            text << ":";
        // Each byte is padded to two digits, so 0x05 gives "05".
        text.append_hex(mac[i], 2);
    }
    return std::string(text.c_str(), text.size());
}

std::string NetworkAdapter::TypeToString(Type type)
{
    switch (type) {
    case Type::Loopback:
        return "Loopback";
    case Type::Ethernet:
        return "Ethernet";
    case Type::Virtual:
        return "Virtual";
    case Type::Wireless:
        return "Wireless";
    default:
        return "Unknown";
    }
}

std::string NetworkAdapter::OriginToString(Origin origin)
{
    switch (origin) {
    case Origin::Unconfigured:
        return "Unconfigured";
    case Origin::Static:
        return "Static";
    case Origin::DHCP:
        return "DHCP";
    default:
        return "Unknown";
    }
}

std::string NetworkAdapter::StateToString(State state)
{
    switch (state) {
    case State::Down:
        return "Down";
    case State::Disconnected:
        return "Disconnected";
    case State::Active:
        return "Active";
    default:
        return "Unknown";
    }
}

AdapterSource& GetAdapterSource()
{
    AdapterSource* source = g_source.load(std::memory_order_acquire);
    return source != nullptr ? *source : SystemAdapterSource();
}

AdapterSource* SetAdapterSourceForTesting(AdapterSource* source)
{
    AdapterSource* previous = g_source.exchange(source, std::memory_order_acq_rel);
    // The system source is returned instead of null, so the result can be passed back to reinstall
    // the previous source.
    return previous != nullptr ? previous : &SystemAdapterSource();
}

// On false, info may hold the fields filled before the failing check. EnumerateAdapters discards
// such records.
bool ReadAdapterInfo(const AdapterEntry& entry, NetworkAdapter::Info& info)
{
    info.Clear();
    info.m_name = Widened(entry.m_name);
    info.m_description = Widened(entry.m_description);
    info.m_type = TypeOfEntry(entry);
    // Rejecting lengths above 6 also keeps the copy loop inside m_address when the length exceeds
    // kMaxAddressLength.
    if (entry.m_addressLength > NetworkAdapter::Mac::Length)
        return false;
    for (uint32_t i = 0; i < entry.m_addressLength; ++i)
        info.m_mac[i] = entry.m_address[i];
    info.m_ip = ParsedIp(entry.m_ipAddress);
    info.m_netmask = ParsedIp(entry.m_ipMask);
    info.m_gateway = ParsedIp(entry.m_gateway);
    info.m_index = entry.m_index;
    if (!entry.m_perAdapterRead)
        return false;
    info.m_dns = ParsedIp(entry.m_dnsServer);
    // Only the DHCP flag decides the origin, so a table entry never gives Unconfigured or Unknown.
    info.m_origin = entry.m_dhcpEnabled ? NetworkAdapter::Origin::DHCP : NetworkAdapter::Origin::Static;
    return true;
}

std::vector<NetworkAdapter::Info> EnumerateAdapters()
{
    std::vector<AdapterEntry> entries;
    bool read = false;
    // Only bad_alloc is turned into a trap here. Any other exception leaves this function.
    try {
        read = GetAdapterSource().ReadAdapters(entries);
    } catch (const std::bad_alloc&) {
        kiv::Trap("Trap: '!pAdapterInfo' is TRUE", __LINE__, KIV_TRAP_FILE);
    }
    std::vector<NetworkAdapter::Info> adapters;
    // An unreadable table still gives a list holding "lo", so Load of "lo" always finds it.
    if (read) {
        for (const AdapterEntry& entry : entries) {
            NetworkAdapter::Info info;
            if (ReadAdapterInfo(entry, info))
                adapters.push_back(std::move(info));
        }
    }
    adapters.push_back(SyntheticLoopback());
    return adapters;
}

std::vector<std::u16string> GetAdapterNames()
{
    std::vector<std::u16string> names;
    for (NetworkAdapter::Info& info : EnumerateAdapters())
        names.push_back(std::move(info.m_name));
    return names;
}

// The table is read on every call, so state and counters reflect that moment, not the time of
// Load.
bool FindInterfaceRow(const NetworkAdapter::Info& record, InterfaceRow& row)
{
    std::vector<InterfaceRow> rows;
    bool read = false;
    try {
        read = GetAdapterSource().ReadInterfaceTable(rows);
    } catch (const std::bad_alloc&) {
        kiv::Trap("Trap: '!pIfTable' is TRUE", __LINE__, KIV_TRAP_FILE);
    }
    if (!read)
        return false;
    const InterfaceRow* found = RowOf(record, rows);
    if (found == nullptr)
        return false;
    row = *found;
    return true;
}

} // namespace Os
