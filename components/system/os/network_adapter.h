#pragma once
// Network adapters: a snapshot of one IPv4 adapter of the machine (name,
// description, kind, hardware address, IPv4 configuration, address origin)
// with its live operational state and interface counters, and the
// enumeration of the machine's adapters, which always ends with the
// synthetic loopback adapter "lo".
//
// The adapter and interface tables come from an Os::AdapterSource: the
// system's own in production, a scripted one in tests.

#include <cstdint>
#include <string>
#include <vector>

namespace Os {

class NetworkAdapter {
public:
    enum class Type : uint32_t { Unknown = 0, Loopback = 1, Ethernet = 2, Virtual = 3, Wireless = 4 };
    enum class Origin : uint32_t { Unknown = 0, Unconfigured = 1, Static = 2, DHCP = 3 };
    enum class State : uint32_t { Unknown = 0, Down = 1, Disconnected = 2, Active = 3 };

    // Six hardware-address bytes; indexing past them is a fatal trap.
    class Mac {
    public:
        static constexpr uint32_t Length = 6;

        uint8_t& operator[](uint32_t index);
        const uint8_t& operator[](uint32_t index) const;
        const uint8_t* data() const { return m_bytes; }
        void Clear();
        bool operator==(const Mac& other) const;
        bool operator!=(const Mac& other) const { return !(*this == other); }

    private:
        uint8_t m_bytes[Length] = {};
    };

    // One adapter record. A cleared record has empty strings and every other
    // field 0.
    struct Info {
        std::u16string m_name;
        std::u16string m_description;
        Type m_type = Type::Unknown;
        Mac m_mac;
        // IPv4 addresses in host byte order, 0 when absent; m_dns is the
        // first DNS server.
        uint32_t m_ip = 0;
        uint32_t m_netmask = 0;
        uint32_t m_gateway = 0;
        uint32_t m_dns = 0;
        Origin m_origin = Origin::Unknown;
        bool m_flag = false;
        // The system's interface index (0 for the synthetic loopback). It
        // finds the adapter's own interface row, since a bridge, VLAN or bond
        // shares its hardware address with another interface. It is no part
        // of the record's identity: operator== leaves it out.
        uint32_t m_index = 0;

        void Clear();
        // Every field but the interface index; strings compared exactly.
        bool operator==(const Info& other) const;
        bool operator!=(const Info& other) const { return !(*this == other); }
    };

    // Interface counters; the link speed in bits per second.
    struct Statistics {
        uint32_t m_linkSpeed = 0;
        uint32_t m_bytesReceived = 0;
        uint32_t m_unicastPacketsReceived = 0;
        uint32_t m_receiveErrors = 0;
        uint32_t m_receiveDiscards = 0;
        uint32_t m_bytesSent = 0;
        uint32_t m_unicastPacketsSent = 0;
        uint32_t m_sendErrors = 0;
        uint32_t m_sendDiscards = 0;
    };

    NetworkAdapter() = default;
    // Loads the adapter of that name; when there is none the records stay
    // cleared, so an empty name means "not found".
    explicit NetworkAdapter(const std::u16string& name);
    NetworkAdapter(const NetworkAdapter&) = default;
    NetworkAdapter& operator=(const NetworkAdapter&) = default;
    virtual ~NetworkAdapter();

    // Enumerates the adapters afresh and takes the first whose name equals
    // name exactly. False, and the adapter unchanged, when there is none.
    bool Load(const std::u16string& name);

    // Live, from the interface table on every call.
    State GetState() const;
    Statistics GetStatistics() const;

    const Info& GetInfo() const { return m_info; }
    const std::u16string& GetName() const { return m_info.m_name; }
    const std::u16string& GetDescription() const { return m_info.m_description; }
    Type GetType() const { return m_info.m_type; }
    const Mac& GetMac() const { return m_info.m_mac; }
    uint32_t GetIp() const { return m_info.m_ip; }
    uint32_t GetNetmask() const { return m_info.m_netmask; }
    uint32_t GetGateway() const { return m_info.m_gateway; }
    uint32_t GetDns() const { return m_info.m_dns; }
    Origin GetOrigin() const { return m_info.m_origin; }

    // "00:1a:2b:3c:4d:5e".
    static std::string MacToString(const Mac& mac);
    // The names of the values; "Unknown" for any value outside the range.
    static std::string TypeToString(Type type);
    static std::string OriginToString(Origin origin);
    static std::string StateToString(State state);

private:
    // The adapter as last loaded.
    Info m_info;
    // Set with m_info on every load; only ever copied.
    Info m_loaded;
};

// Interface type numbers of the adapter and interface tables.
namespace InterfaceType {
constexpr uint32_t Other = 1;
constexpr uint32_t Ethernet = 6;
constexpr uint32_t SoftwareLoopback = 24;
constexpr uint32_t Ieee80211 = 71;
} // namespace InterfaceType

// Operational status of an interface row.
namespace OperStatus {
constexpr uint32_t NonOperational = 0;
constexpr uint32_t Unreachable = 1;
constexpr uint32_t Disconnected = 2;
constexpr uint32_t Connecting = 3;
constexpr uint32_t Connected = 4;
constexpr uint32_t Operational = 5;
} // namespace OperStatus

// One entry of the system's adapter table together with its per-adapter
// information. Absent addresses read "0.0.0.0".
struct AdapterEntry {
    static constexpr uint32_t kMaxAddressLength = 8;

    std::string m_name;
    std::string m_description;
    uint32_t m_type = 0; // an InterfaceType number
    uint8_t m_address[kMaxAddressLength] = {};
    // May exceed kMaxAddressLength (only that many bytes are kept then).
    uint32_t m_addressLength = 0;
    std::string m_ipAddress = "0.0.0.0";
    std::string m_ipMask = "0.0.0.0";
    std::string m_gateway = "0.0.0.0";
    uint32_t m_index = 0;
    // False: the per-adapter information could not be read.
    bool m_perAdapterRead = true;
    std::string m_dnsServer = "0.0.0.0";
    bool m_dhcpEnabled = false;
};

// One row of the system's interface table.
struct InterfaceRow {
    static constexpr uint32_t kMaxPhysicalAddressLength = 8;

    uint32_t m_index = 0;
    uint32_t m_type = 0; // an InterfaceType number
    uint8_t m_physicalAddress[kMaxPhysicalAddressLength] = {};
    // May exceed kMaxPhysicalAddressLength (only that many bytes are kept then).
    uint32_t m_physicalAddressLength = 0;
    uint32_t m_operStatus = 0; // an OperStatus number
    uint32_t m_speed = 0;      // bits per second
    uint32_t m_inOctets = 0;
    uint32_t m_inUcastPkts = 0;
    uint32_t m_inErrors = 0;
    uint32_t m_inDiscards = 0;
    uint32_t m_outOctets = 0;
    uint32_t m_outUcastPkts = 0;
    uint32_t m_outErrors = 0;
    uint32_t m_outDiscards = 0;
};

// Where the adapter and interface tables come from. Called from any thread.
class AdapterSource {
public:
    virtual ~AdapterSource() = default;
    // The adapter table in the system's order; false when it cannot be read.
    virtual bool ReadAdapters(std::vector<AdapterEntry>& entries) = 0;
    // The interface table; false when it cannot be read.
    virtual bool ReadInterfaceTable(std::vector<InterfaceRow>& rows) = 0;
};

// The system's own tables.
AdapterSource& SystemAdapterSource();
// The source in use.
AdapterSource& GetAdapterSource();
// Installs a source (null restores the system's); returns the previous
// source. For tests; the source must outlive its use.
AdapterSource* SetAdapterSourceForTesting(AdapterSource* source);

// The machine's adapters in the system's order, the synthetic loopback "lo"
// last.
std::vector<NetworkAdapter::Info> EnumerateAdapters();
// The names of EnumerateAdapters, in its order.
std::vector<std::u16string> GetAdapterNames();
// Converts one table entry into a cleared record; false when the entry is
// to be skipped (a hardware address above 6 bytes, or no per-adapter
// information).
bool ReadAdapterInfo(const AdapterEntry& entry, NetworkAdapter::Info& info);
// The interface row of an adapter record: the row with the record's
// interface index, else the first row that matches it as designed (for a
// loopback record the software-loopback row; for any record a row whose
// physical address, padded with zeros to 6 bytes, equals its hardware
// address).
bool FindInterfaceRow(const NetworkAdapter::Info& record, InterfaceRow& row);

// Linux's operstate text and carrier flag (1, 0, or -1 when unreadable) as
// an interface row's operational status.
uint32_t OperStatusFromLinux(const std::string& operstate, int carrier);

} // namespace Os
