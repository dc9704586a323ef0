// The adapter and interface tables of Linux: getifaddrs for the links, their
// hardware addresses, indexes and IPv4 addresses; /sys/class/net/<if>/ for
// the kind, state, speed and counters; /proc/net/route for the default
// gateway; /etc/resolv.conf for the DNS server.
//
// Every link is an adapter; one without an IPv4 address (unconfigured, or
// waiting for its lease) reads address and mask 0.0.0.0. The system's own loopback
// device is left out of the adapter table: the synthetic loopback "lo" that
// every enumeration ends with stands for it (its interface row, the
// software-loopback row, stays in the interface table). Linux does not tell
// through getifaddrs whether an address came from DHCP, so every address
// reads as Static.

#include "os/network_adapter.h"

#include "os/posix/text_file_posix.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace Os {

namespace {

const std::string kSysNet = "/sys/class/net/";

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};
using IfAddrs = std::unique_ptr<ifaddrs, IfAddrsDeleter>;

IfAddrs ReadIfAddrs()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return IfAddrs();
    return IfAddrs(list);
}

// A sysfs attribute's first line as a number; false when it cannot be read
// (some attributes refuse reads while the link is down).
bool ReadNumber(const std::string& path, long long& value)
{
    std::string line;
    if (!ReadFirstLine(path, line))
        return false;
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    return static_cast<bool>(in >> value);
}

bool Exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string Attribute(const std::string& name, const char* attribute)
{
    return kSysNet + name + "/" + attribute;
}

uint32_t InterfaceTypeOf(const std::string& name)
{
    long long arphrd = -1;
    if (!ReadNumber(Attribute(name, "type"), arphrd))
        return InterfaceType::Other;
    if (arphrd == ARPHRD_LOOPBACK)
        return InterfaceType::SoftwareLoopback;
    if (arphrd != ARPHRD_ETHER)
        return InterfaceType::Other;
    if (Exists(Attribute(name, "wireless")) || Exists(Attribute(name, "phy80211")))
        return InterfaceType::Ieee80211;
    return InterfaceType::Ethernet;
}

// The driver's name when the link sits on a device, else the link's name.
std::string DescriptionOf(const std::string& name)
{
    char target[4096];
    const ssize_t length = ::readlink(Attribute(name, "device/driver").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return name;
    target[length] = 0;
    const char* slash = std::strrchr(target, '/');
    const char* driver = slash != nullptr ? slash + 1 : target;
    return *driver != 0 ? std::string(driver) : name;
}

std::string DottedText(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string DottedText(const sockaddr* address)
{
    if (address == nullptr || address->sa_family != AF_INET)
        return "0.0.0.0";
    return DottedText(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
}

// The first default route's gateway of every interface that has one.
std::map<std::string, std::string> DefaultGateways()
{
    std::map<std::string, std::string> gateways;
    std::string text;
    if (!ReadTextFile("/proc/net/route", text))
        return gateways;
    std::istringstream file(text);
    std::string line;
    std::getline(file, line); // the column titles
    while (std::getline(file, line)) {
        char name[IFNAMSIZ + 1] = {};
        unsigned destination = 0;
        unsigned gateway = 0;
        unsigned flags = 0;
        unsigned mask = 0;
        if (std::sscanf(line.c_str(), "%16s %x %x %x %*d %*d %*d %x", name, &destination, &gateway, &flags,
                        &mask) != 5)
            continue;
        if (destination != 0 || mask != 0 || (flags & (RTF_UP | RTF_GATEWAY)) != (RTF_UP | RTF_GATEWAY))
            continue;
        in_addr address {};
        address.s_addr = gateway; // printed as the raw network-order word
        gateways.emplace(name, DottedText(address));
    }
    return gateways;
}

// The first IPv4 "nameserver" of the resolver configuration.
std::string FirstNameServer()
{
    std::string text;
    if (!ReadTextFile("/etc/resolv.conf", text))
        return "0.0.0.0";
    std::istringstream file(text);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string keyword;
        std::string value;
        if (!(in >> keyword >> value) || keyword != "nameserver")
            continue;
        in_addr address {};
        if (::inet_pton(AF_INET, value.c_str(), &address) == 1)
            return DottedText(address);
    }
    return "0.0.0.0";
}

// An IPv4 entry belongs to a link when it carries the link's name or one of
// its labels ("eth0:1").
bool BelongsTo(const char* entryName, const std::string& link)
{
    const size_t length = link.size();
    return std::strncmp(entryName, link.c_str(), length) == 0 && (entryName[length] == 0 || entryName[length] == ':');
}

const ifaddrs* FirstIpv4Entry(const ifaddrs* list, const std::string& link)
{
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET && BelongsTo(entry->ifa_name, link))
            return entry;
    }
    return nullptr;
}

const sockaddr_ll* LinkAddress(const ifaddrs* entry)
{
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET)
        return nullptr;
    return reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
}

template <size_t N>
void CopyAddress(const sockaddr_ll& link, uint8_t (&bytes)[N], uint32_t& length)
{
    length = link.sll_halen;
    std::memcpy(bytes, link.sll_addr, std::min<size_t>({N, sizeof link.sll_addr, length}));
}

uint32_t Counter(const std::string& name, const char* counter)
{
    long long value = 0;
    if (!ReadNumber(kSysNet + name + "/statistics/" + counter, value) || value < 0)
        return 0;
    // The table's counters are 32 bits wide and wrap.
    return static_cast<uint32_t>(static_cast<unsigned long long>(value));
}

uint32_t SpeedOf(const std::string& name)
{
    long long megabits = 0;
    if (!ReadNumber(Attribute(name, "speed"), megabits) || megabits <= 0)
        return 0;
    const unsigned long long bits = static_cast<unsigned long long>(megabits) * 1000000ull;
    return bits > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bits);
}

uint32_t OperStatusOf(const std::string& name)
{
    std::string operstate;
    if (!ReadFirstLine(Attribute(name, "operstate"), operstate))
        operstate = "unknown";
    long long carrier = -1;
    if (!ReadNumber(Attribute(name, "carrier"), carrier))
        carrier = -1;
    return OperStatusFromLinux(operstate, static_cast<int>(carrier));
}

class LinuxAdapterSource : public AdapterSource {
public:
    bool ReadAdapters(std::vector<AdapterEntry>& entries) override
    {
        const IfAddrs list = ReadIfAddrs();
        if (!list)
            return false;
        const std::map<std::string, std::string> gateways = DefaultGateways();
        const std::string dns = FirstNameServer();
        for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
            const sockaddr_ll* link = LinkAddress(entry);
            if (link == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0)
                continue;
            const std::string name = entry->ifa_name;
            const ifaddrs* ipv4 = FirstIpv4Entry(list.get(), name);
            AdapterEntry adapter;
            adapter.m_name = name;
            adapter.m_description = DescriptionOf(name);
            adapter.m_type = InterfaceTypeOf(name);
            CopyAddress(*link, adapter.m_address, adapter.m_addressLength);
            adapter.m_ipAddress = DottedText(ipv4 != nullptr ? ipv4->ifa_addr : nullptr);
            adapter.m_ipMask = DottedText(ipv4 != nullptr ? ipv4->ifa_netmask : nullptr);
            const auto gateway = gateways.find(name);
            if (gateway != gateways.end())
                adapter.m_gateway = gateway->second;
            adapter.m_index = static_cast<uint32_t>(link->sll_ifindex);
            adapter.m_dnsServer = dns;
            adapter.m_dhcpEnabled = false;
            entries.push_back(std::move(adapter));
        }
        return true;
    }

    bool ReadInterfaceTable(std::vector<InterfaceRow>& rows) override
    {
        const IfAddrs list = ReadIfAddrs();
        if (!list)
            return false;
        for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
            const sockaddr_ll* link = LinkAddress(entry);
            if (link == nullptr)
                continue;
            const std::string name = entry->ifa_name;
            InterfaceRow row;
            row.m_index = static_cast<uint32_t>(link->sll_ifindex);
            row.m_type = InterfaceTypeOf(name);
            CopyAddress(*link, row.m_physicalAddress, row.m_physicalAddressLength);
            row.m_operStatus = OperStatusOf(name);
            row.m_speed = SpeedOf(name);
            row.m_inOctets = Counter(name, "rx_bytes");
            row.m_inUcastPkts = Counter(name, "rx_packets");
            row.m_inErrors = Counter(name, "rx_errors");
            row.m_inDiscards = Counter(name, "rx_dropped");
            row.m_outOctets = Counter(name, "tx_bytes");
            row.m_outUcastPkts = Counter(name, "tx_packets");
            row.m_outErrors = Counter(name, "tx_errors");
            row.m_outDiscards = Counter(name, "tx_dropped");
            rows.push_back(row);
        }
        return true;
    }
};

} // namespace

// "up" is operational, and so is "unknown" (as virtual links without a
// carrier notion report) while the carrier is present. A link that is up
// on our side but whose lower layer is gone (no cable, the veth peer down)
// is disconnected; one taken down or absent is non-operational; "dormant"
// (waiting for authentication, say) and "testing" are connecting.
uint32_t OperStatusFromLinux(const std::string& operstate, int carrier)
{
    if (operstate == "up")
        return OperStatus::Operational;
    if (operstate == "lowerlayerdown")
        return OperStatus::Disconnected;
    if (operstate == "down" || operstate == "notpresent")
        return OperStatus::NonOperational;
    if (operstate == "dormant" || operstate == "testing")
        return OperStatus::Connecting;
    if (carrier == 1)
        return OperStatus::Operational;
    return carrier == 0 ? OperStatus::Disconnected : OperStatus::NonOperational;
}

AdapterSource& SystemAdapterSource()
{
    static LinuxAdapterSource source;
    return source;
}

} // namespace Os
