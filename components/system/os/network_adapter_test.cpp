// Network adapters over scripted adapter and interface tables.

#include "os/network_adapter.h"

#include "os/adapter_source_test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Os::AdapterEntry;
using Os::InterfaceRow;
using Os::NetworkAdapter;
using Info = NetworkAdapter::Info;
using State = NetworkAdapter::State;
using Type = NetworkAdapter::Type;
using Origin = NetworkAdapter::Origin;
namespace IfType = Os::InterfaceType;
namespace Status = Os::OperStatus;

// Converts each UTF-16 unit to char one at a time, so only ASCII names survive unchanged, which is
// all these tests compare.
std::string Narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}

using Os::test_support::ScriptedAdapter;
using Os::test_support::ScriptedAdapterSource;

AdapterEntry Entry(const char* name, uint32_t type, const std::vector<uint8_t>& address, uint32_t index,
                   const char* description = "Test adapter")
{
    AdapterEntry entry;
    entry.m_name = name;
    entry.m_description = description;
    entry.m_type = type;
    entry.m_addressLength = Os::test_support::CopyAddress(entry.m_address, address);
    entry.m_ipAddress = "198.18.0.2";
    entry.m_ipMask = "255.255.255.0";
    entry.m_index = index;
    return entry;
}

// Every row reports a link speed of 100000000 and counters 1001 to 1008. The statistics test maps
// them in order to bytes received, unicast received, receive errors, receive discards, bytes sent,
// unicast sent, send errors and send discards.
InterfaceRow Row(uint32_t index, uint32_t type, const std::vector<uint8_t>& address, uint32_t status)
{
    InterfaceRow row;
    row.m_index = index;
    row.m_type = type;
    row.m_physicalAddressLength = Os::test_support::CopyAddress(row.m_physicalAddress, address);
    row.m_operStatus = status;
    Os::test_support::SetRowCounters(row, 100000000, {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008});
    return row;
}

// Adapter-table entries alone; the tests script the interface rows apart.
std::vector<ScriptedAdapter> Listed(const std::vector<AdapterEntry>& entries)
{
    std::vector<ScriptedAdapter> adapters(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        adapters[i].entry = entries[i];
        adapters[i].hasRow = false;
    }
    return adapters;
}

// Narrows the enumerated names so a whole listing, including the trailing "lo", can be compared
// with one std::string vector.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (const std::u16string& name : Os::GetAdapterNames())
        names.push_back(Narrow(name));
    return names;
}

// A record's kind and addresses; no loaded record carries the flag.
struct Expected {
    Type type;
    const char* mac;
    uint32_t ip;
    uint32_t netmask;
    uint32_t gateway;
    uint32_t dns;
    Origin origin;
};

// Name, description and interface index are not checked here; callers check them separately where
// they matter.
void ExpectRecord(const Info& info, const Expected& expected)
{
    EXPECT_EQ(info.m_type, expected.type);
    EXPECT_EQ(NetworkAdapter::MacToString(info.m_mac), expected.mac);
    EXPECT_EQ(info.m_ip, expected.ip);
    EXPECT_EQ(info.m_netmask, expected.netmask);
    EXPECT_EQ(info.m_gateway, expected.gateway);
    EXPECT_EQ(info.m_dns, expected.dns);
    EXPECT_EQ(info.m_origin, expected.origin);
    EXPECT_FALSE(info.m_flag);
}

void ExpectSyntheticLoopback(const Info& info)
{
    EXPECT_EQ(Narrow(info.m_name), "lo");
    EXPECT_EQ(Narrow(info.m_description), "Internal Loopback Interface");
    ExpectRecord(info, {Type::Loopback, "00:00:00:00:00:00", 0x7F000001u, 0xFF000000u, 0u, 0u, Origin::Static});
}

class NetworkAdapterTest : public ::testing::Test {
protected:
    // Each test's lookups go to the scripted source, installed before the test body runs.
    void SetUp() override { Os::SetAdapterSourceForTesting(&m_source); }
    // Uninstalls the source before the member m_source is destroyed, so the fixture-less tests
    // later in this file never reach a destroyed source.
    void TearDown() override { Os::SetAdapterSourceForTesting(nullptr); }

    ScriptedAdapterSource m_source;
};

TEST_F(NetworkAdapterTest, WithoutSystemAdaptersOnlyTheSyntheticLoopbackIsThere)
{
    struct {
        const char* what;
        bool read;
        std::vector<AdapterEntry> adapters;
    } cases[] = {
        {"empty table", true, {}},
        {"failed read", false, {Entry("eth0", IfType::Ethernet, {1, 2, 3, 4, 5, 6}, 2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The failed-read case scripts an entry so that the result shows a failed read discards
        // the table's contents rather than using them.
        m_source.SetAdapterReadResult(c.read);
        m_source.SetAdapters(Listed(c.adapters));
        const std::vector<Info> adapters = Os::EnumerateAdapters();
        ASSERT_EQ(adapters.size(), 1u);
        ExpectSyntheticLoopback(adapters[0]);
    }
}

TEST_F(NetworkAdapterTest, TheSyntheticLoopbackComesLastAfterTheSystemOrder)
{
    // eth1 has the higher index but comes first, so the result shows the listing keeps table order
    // rather than sorting by index.
    m_source.SetAdapters(Listed({Entry("eth1", IfType::Ethernet, {1, 2, 3, 4, 5, 6}, 5),
                                 Entry("eth0", IfType::Ethernet, {1, 2, 3, 4, 5, 7}, 2)}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"eth1", "eth0", "lo"}));
}

TEST_F(NetworkAdapterTest, LoLoadsTheSyntheticLoopbackWhoseRowIsTheSoftwareLoopbackRow)
{
    // A live, busy software-loopback row: still Unknown and no counters.
    m_source.SetRows({Row(1, IfType::SoftwareLoopback, {}, Status::Operational),
                      Row(2, IfType::Ethernet, {0, 0, 0, 0, 0, 0}, Status::Operational)});
    // No adapters are scripted at all, so the record can only come from the synthetic loopback,
    // not from the adapter table.
    NetworkAdapter lo(u"lo");
    ExpectSyntheticLoopback(lo.GetInfo());
    InterfaceRow row;
    // Row 2 has the same all-zero hardware address as the synthetic record, yet index 1 is
    // expected, so lo is matched to the software-loopback row and not by address.
    ASSERT_TRUE(Os::FindInterfaceRow(lo.GetInfo(), row));
    EXPECT_EQ(row.m_index, 1u);
    // Operational but still Unknown, because only Ethernet and wireless rows give a state (see the
    // state test below).
    EXPECT_EQ(lo.GetState(), State::Unknown);
    // The row has counters of 1001 and above, yet every value is zero, because a software-loopback
    // row is not counted.
    const NetworkAdapter::Statistics statistics = lo.GetStatistics();
    EXPECT_EQ(statistics.m_linkSpeed, 0u);
    EXPECT_EQ(statistics.m_bytesReceived, 0u);
    EXPECT_EQ(statistics.m_sendDiscards, 0u);
}

TEST_F(NetworkAdapterTest, LoadTakesTheFirstExactNameOrLeavesTheAdapterAlone)
{
    AdapterEntry first = Entry("eth0", IfType::Ethernet, {1, 2, 3, 4, 5, 6}, 2);
    AdapterEntry second = Entry("eth0", IfType::Ethernet, {1, 2, 3, 4, 5, 7}, 3);
    // Two entries share the name; the last MAC byte (6 or 7) and the index (2 or 3) show which one
    // was loaded.
    m_source.SetAdapters(Listed({first, second}));

    NetworkAdapter adapter(u"eth0");
    EXPECT_EQ(adapter.GetMac()[5], 6);
    const Info before = adapter.GetInfo();
    // Lookup is exact and case-sensitive, so neither an upper-case name nor a prefix matches, and
    // a failed Load keeps the previous record.
    EXPECT_FALSE(adapter.Load(u"ETH0"));
    EXPECT_FALSE(adapter.Load(u"eth"));
    EXPECT_TRUE(adapter.GetInfo() == before);
    // Record equality ignores the interface index, so the index is checked on its own.
    EXPECT_EQ(adapter.GetInfo().m_index, 2u);

    // A name that is not in the table leaves the adapter with a default record: empty name and
    // zero addresses.
    NetworkAdapter missing(u"eth9");
    EXPECT_TRUE(missing.GetName().empty());
    EXPECT_EQ(missing.GetIp(), 0u);
    EXPECT_TRUE(missing.GetInfo() == Info());
}

TEST_F(NetworkAdapterTest, ConversionTakesTheAddressesTextsAndOrigin)
{
    // Bytes 0xE9 and 0xA0 have the high bit set, which exposes how single bytes are widened to
    // UTF-16.
    AdapterEntry entry = Entry("en\xE9", IfType::Ethernet, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 7, "Card \xA0");
    entry.m_ipAddress = "198.18.4.20";
    entry.m_ipMask = "255.255.254.0";
    entry.m_gateway = "198.18.4.1";
    entry.m_dnsServer = "198.19.0.53";
    Info info;
    // Set beforehand so that ExpectRecord's check shows ReadAdapterInfo clears the flag rather
    // than leaving it.
    info.m_flag = true;
    ASSERT_TRUE(Os::ReadAdapterInfo(entry, info));
    // Each byte widened with its sign.
    EXPECT_TRUE(info.m_name == std::u16string(u"en\xFFE9")) << Narrow(info.m_name);
    EXPECT_TRUE(info.m_description == std::u16string(u"Card \xFFA0"));
    ExpectRecord(info, {Type::Ethernet, "00:1a:2b:3c:4d:5e", 0xC6120414u, 0xFFFFFE00u, 0xC6120401u, 0xC6130035u,
                        Origin::Static});
    EXPECT_EQ(info.m_index, 7u);

    // The tables' texts for absent values.
    entry.m_gateway = "0.0.0.0";
    entry.m_dnsServer = "0.0.0.0";
    // The same info is read again, so these checks also show that the earlier gateway and DNS
    // values are overwritten with 0, not kept.
    entry.m_dhcpEnabled = true;
    ASSERT_TRUE(Os::ReadAdapterInfo(entry, info));
    EXPECT_EQ(info.m_gateway, 0u);
    EXPECT_EQ(info.m_dns, 0u);
    EXPECT_EQ(info.m_origin, Origin::DHCP);
}

TEST_F(NetworkAdapterTest, TypeComesFromTheTableTypeAndALoopbackDescription)
{
    struct {
        uint32_t type;
        const char* description;
        Type expected;
    } cases[] = {
        {IfType::Ethernet, "Gigabit Ethernet", Type::Ethernet},
        {IfType::Ethernet, "Virtual Loopback Adapter", Type::Loopback},
        {IfType::Ethernet, "Loopback", Type::Loopback},
        {IfType::Ethernet, "virtual loopback adapter", Type::Ethernet},
        {IfType::Ethernet, "LOOPBACK", Type::Ethernet},
        {IfType::SoftwareLoopback, "anything", Type::Loopback},
        {IfType::Ieee80211, "Loopback", Type::Wireless},
        {IfType::Other, "Loopback", Type::Unknown},
        {23, "tunnel", Type::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.description);
        Info info;
        ASSERT_TRUE(Os::ReadAdapterInfo(Entry("a", c.type, {1, 2, 3, 4, 5, 6}, 1, c.description), info));
        EXPECT_EQ(info.m_type, c.expected);
    }
}

TEST_F(NetworkAdapterTest, HardwareAddressesUpToSixBytesArePaddedLongerOnesSkipped)
{
    struct {
        std::initializer_list<uint8_t> address;
        bool converted;
        const char* mac;
    } cases[] = {
        {{}, true, "00:00:00:00:00:00"},
        {{0xA1, 0xB2, 0xC3, 0xD4}, true, "a1:b2:c3:d4:00:00"},
        {{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}, true, "a1:b2:c3:d4:e5:f6"},
        {{1, 2, 3, 4, 5, 6, 7}, false, ""},
        {{1, 2, 3, 4, 5, 6, 7, 8}, false, ""},
        // Longer than the table's field: only its length is seen.
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.size());
        Info info;
        EXPECT_EQ(Os::ReadAdapterInfo(Entry("a", IfType::Ethernet, c.address, 1), info), c.converted);
        if (c.converted) {
            EXPECT_EQ(NetworkAdapter::MacToString(info.m_mac), c.mac);
        }
    }
}

TEST_F(NetworkAdapterTest, EntriesThatCannotBeConvertedAreLeftOut)
{
    AdapterEntry noPerAdapter = Entry("eth1", IfType::Ethernet, {1, 2, 3, 4, 5, 7}, 3);
    // This entry fails only because its per-adapter read fails; its address and type are valid.
    noPerAdapter.m_perAdapterRead = false;
    // eth1 fails its per-adapter read and ib0 has a seven-byte address, so both drop out. The
    // survivors keep table order and "lo" still comes last.
    m_source.SetAdapters(Listed({Entry("eth0", IfType::Ethernet, {1, 2, 3, 4, 5, 6}, 2), noPerAdapter,
                                 Entry("ib0", IfType::Other, {1, 2, 3, 4, 5, 6, 7}, 4),
                                 Entry("wlan0", IfType::Ieee80211, {1, 2, 3, 4, 5, 8}, 5)}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"eth0", "wlan0", "lo"}));
    // A dropped entry cannot be loaded by name either.
    EXPECT_TRUE(NetworkAdapter(u"eth1").GetName().empty());
}

TEST_F(NetworkAdapterTest, AFourByteAddressMatchesAFourByteRow)
{
    // Index 9 has no row, so the hardware address decides.
    m_source.SetAdapters(Listed({Entry("arc0", IfType::Ethernet, {0xA1, 0xB2, 0xC3, 0xD4}, 9)}));
    m_source.SetRows({Row(1, IfType::SoftwareLoopback, {}, Status::Operational),
                      Row(2, IfType::Ethernet, {0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0}, Status::NonOperational),
                      Row(3, IfType::Ethernet, {0xA1, 0xB2, 0xC3}, Status::NonOperational),
                      Row(4, IfType::Ethernet, {0xA1, 0xB2, 0xC3, 0xD4}, Status::Operational)});
    NetworkAdapter adapter(u"arc0");
    InterfaceRow row;
    ASSERT_TRUE(Os::FindInterfaceRow(adapter.GetInfo(), row));
    EXPECT_EQ(row.m_index, 4u);
    // Active comes from row 4's operational status, which confirms the state is read from the
    // matched row.
    EXPECT_EQ(adapter.GetState(), State::Active);
}

TEST_F(NetworkAdapterTest, TheRowWithTheAdaptersIndexWinsOverOneSharingItsAddress)
{
    // A bridge (index 3) and its port (index 5) share one hardware address.
    m_source.SetAdapters(Listed({Entry("br0", IfType::Ethernet, {2, 0, 0, 0, 0, 1}, 3),
                                 Entry("eth0", IfType::Ethernet, {2, 0, 0, 0, 0, 1}, 5),
                                 Entry("gone0", IfType::Ethernet, {2, 0, 0, 0, 0, 1}, 8)}));
    InterfaceRow bridge = Row(3, IfType::Ethernet, {2, 0, 0, 0, 0, 1}, Status::Disconnected);
    // The distinct byte counts 33 and 55, together with the differing statuses, show which row the
    // state and statistics were taken from.
    bridge.m_inOctets = 33;
    InterfaceRow port = Row(5, IfType::Ethernet, {2, 0, 0, 0, 0, 1}, Status::Operational);
    port.m_inOctets = 55;
    // Row order matters: with no row of its own, an adapter falls back to the first row carrying
    // its address, which here is the bridge.
    m_source.SetRows({bridge, port});

    struct {
        const char16_t* name;
        uint32_t row;
        State state;
        uint32_t bytesReceived;
    } cases[] = {
        {u"br0", 3, State::Disconnected, 33},
        {u"eth0", 5, State::Active, 55},
        // No row of its own any more: the first row with its address.
        {u"gone0", 3, State::Disconnected, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        NetworkAdapter adapter(c.name);
        InterfaceRow row;
        ASSERT_TRUE(Os::FindInterfaceRow(adapter.GetInfo(), row));
        EXPECT_EQ(row.m_index, c.row);
        EXPECT_EQ(adapter.GetState(), c.state);
        EXPECT_EQ(adapter.GetStatistics().m_bytesReceived, c.bytesReceived);
    }
}

TEST_F(NetworkAdapterTest, StateFollowsTheOperationalStatusOfEthernetAndWirelessRows)
{
    struct {
        uint32_t rowType;
        uint32_t status;
        State state;
    } cases[] = {
        {IfType::Ethernet, Status::NonOperational, State::Disconnected},
        {IfType::Ethernet, Status::Unreachable, State::Down},
        {IfType::Ethernet, Status::Disconnected, State::Disconnected},
        {IfType::Ethernet, Status::Connecting, State::Down},
        {IfType::Ethernet, Status::Connected, State::Active},
        {IfType::Ethernet, Status::Operational, State::Active},
        {IfType::Ethernet, 6, State::Unknown},
        {IfType::Ethernet, 0xFFFFFFFF, State::Unknown},
        {IfType::Ieee80211, Status::NonOperational, State::Disconnected},
        {IfType::Ieee80211, Status::Connecting, State::Down},
        {IfType::Ieee80211, Status::Operational, State::Active},
        {IfType::SoftwareLoopback, Status::Operational, State::Unknown},
        {IfType::Other, Status::Operational, State::Unknown},
        {23, Status::Operational, State::Unknown},
    };
    m_source.SetAdapters(Listed({Entry("eth0", IfType::Ethernet, {2, 0, 0, 0, 0, 1}, 2)}));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rowType) + "/" + std::to_string(c.status));
        // The row is replaced on every pass and a fresh adapter is built, so each case sees only
        // its own row.
        m_source.SetRows({Row(2, c.rowType, {2, 0, 0, 0, 0, 1}, c.status)});
        EXPECT_EQ(NetworkAdapter(u"eth0").GetState(), c.state);
    }
}

TEST_F(NetworkAdapterTest, WithoutARowTheStateIsUnknownAndTheCountersZero)
{
    m_source.SetAdapters(Listed({Entry("eth0", IfType::Ethernet, {2, 0, 0, 0, 0, 1}, 2)}));
    // Built once, before either case's rows are scripted, so both cases query the same loaded
    // record.
    const NetworkAdapter adapter(u"eth0");
    struct {
        const char* what;
        bool read;
        std::vector<InterfaceRow> rows;
    } cases[] = {
        {"no such row", true, {Row(3, IfType::Ethernet, {2, 0, 0, 0, 0, 2}, Status::Operational)}},
        {"failed table read", false, {Row(2, IfType::Ethernet, {2, 0, 0, 0, 0, 1}, Status::Operational)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set on every pass, so the failed-read case does not carry over to anything scripted
        // later.
        m_source.SetRowReadResult(c.read);
        m_source.SetRows(c.rows);
        InterfaceRow row;
        EXPECT_FALSE(Os::FindInterfaceRow(adapter.GetInfo(), row));
        EXPECT_EQ(adapter.GetState(), State::Unknown);
        EXPECT_EQ(adapter.GetStatistics().m_bytesReceived, 0u);
    }
}

TEST_F(NetworkAdapterTest, StatisticsCarryTheSpeedOnlyWhileTheLinkIsUp)
{
    struct {
        uint32_t rowType;
        uint32_t status;
        bool counted;
        uint32_t speed;
    } cases[] = {
        {IfType::Ethernet, Status::Operational, true, 100000000},
        {IfType::Ethernet, Status::Connected, true, 100000000},
        {IfType::Ethernet, Status::Disconnected, true, 0},
        {IfType::Ieee80211, Status::Connecting, true, 0},
        {IfType::Ieee80211, Status::Operational, true, 100000000},
        {IfType::SoftwareLoopback, Status::Operational, false, 0},
        {IfType::Other, Status::Operational, false, 0},
    };
    m_source.SetAdapters(Listed({Entry("eth0", IfType::Ethernet, {2, 0, 0, 0, 0, 1}, 2)}));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rowType) + "/" + std::to_string(c.status));
        m_source.SetRows({Row(2, c.rowType, {2, 0, 0, 0, 0, 1}, c.status)});
        const NetworkAdapter::Statistics s = NetworkAdapter(u"eth0").GetStatistics();
        // Worked example: a counted row expects receive errors of 1000 + 3 * 1 = 1003, which is
        // Row's third counter. An uncounted row expects 0 for every field.
        const uint32_t base = c.counted ? 1000 : 0;
        const uint32_t step = c.counted ? 1 : 0;
        EXPECT_EQ(s.m_linkSpeed, c.speed);
        EXPECT_EQ(s.m_bytesReceived, base + 1 * step);
        EXPECT_EQ(s.m_unicastPacketsReceived, base + 2 * step);
        EXPECT_EQ(s.m_receiveErrors, base + 3 * step);
        EXPECT_EQ(s.m_receiveDiscards, base + 4 * step);
        EXPECT_EQ(s.m_bytesSent, base + 5 * step);
        EXPECT_EQ(s.m_unicastPacketsSent, base + 6 * step);
        EXPECT_EQ(s.m_sendErrors, base + 7 * step);
        EXPECT_EQ(s.m_sendDiscards, base + 8 * step);
    }
}

TEST(NetworkAdapterInfo, RecordsDifferInEveryFieldButTheInterfaceIndex)
{
    Info base;
    // The return value is ignored; this six-byte Ethernet entry converts successfully.
    Os::ReadAdapterInfo(Entry("eth0", IfType::Ethernet, {1, 2, 3, 4, 5, 6}, 2), base);
    base.m_dns = 0xC6120035;
    struct {
        const char* what;
        // Plain function pointers are enough here because none of the lambdas captures anything.
        void (*change)(Info&);
        bool equal;
    } cases[] = {
        {"nothing", [](Info&) {}, true},
        {"interface index", [](Info& i) { i.m_index = 3; }, true},
        {"name case", [](Info& i) { i.m_name = u"ETH0"; }, false},
        {"description", [](Info& i) { i.m_description += u" "; }, false},
        {"type", [](Info& i) { i.m_type = Type::Wireless; }, false},
        {"last mac byte", [](Info& i) { i.m_mac[5] = 7; }, false},
        {"ip", [](Info& i) { i.m_ip += 1; }, false},
        {"netmask", [](Info& i) { i.m_netmask = 0xFFFF0000; }, false},
        {"gateway", [](Info& i) { i.m_gateway = 1; }, false},
        {"dns", [](Info& i) { i.m_dns = 0xC6120036; }, false},
        {"origin", [](Info& i) { i.m_origin = Origin::DHCP; }, false},
        {"flag", [](Info& i) { i.m_flag = true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Info other = base;
        EXPECT_TRUE(other == base);
        c.change(other);
        EXPECT_EQ(other == base, c.equal);
        // Checks that != always gives the opposite of ==, case by case.
        EXPECT_EQ(other != base, !c.equal);
    }
    Info cleared = base;
    // Clear also resets the index to 0, which the equality check alone could not show since it
    // ignores the index.
    cleared.Clear();
    EXPECT_TRUE(cleared == Info());
    EXPECT_EQ(cleared.m_index, 0u);
}

TEST(NetworkAdapterInfo, MacToString)
{
    NetworkAdapter::Mac mac;
    // A default Mac formats as all zeros. Each byte becomes two lower-case hex digits separated by
    // colons.
    EXPECT_EQ(NetworkAdapter::MacToString(mac), "00:00:00:00:00:00");
    const uint8_t bytes[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    for (uint32_t i = 0; i < 6; ++i)
        mac[i] = bytes[i];
    EXPECT_EQ(NetworkAdapter::MacToString(mac), "00:1a:2b:3c:4d:5e");
    for (uint32_t i = 0; i < 6; ++i)
        mac[i] = 0xFF;
    EXPECT_EQ(NetworkAdapter::MacToString(mac), "ff:ff:ff:ff:ff:ff");
}

TEST(NetworkAdapterInfo, EnumerationTexts)
{
    const struct {
        uint32_t value;
        const char* type;
        const char* origin;
        const char* state;
    } cases[] = {
        {0, "Unknown", "Unknown", "Unknown"},
        {1, "Loopback", "Unconfigured", "Down"},
        {2, "Ethernet", "Static", "Disconnected"},
        {3, "Virtual", "DHCP", "Active"},
        {4, "Wireless", "Unknown", "Unknown"},
        {5, "Unknown", "Unknown", "Unknown"},
        {0xFFFFFFFF, "Unknown", "Unknown", "Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(NetworkAdapter::TypeToString(static_cast<Type>(c.value)), c.type);
        EXPECT_EQ(NetworkAdapter::OriginToString(static_cast<Origin>(c.value)), c.origin);
        EXPECT_EQ(NetworkAdapter::StateToString(static_cast<State>(c.value)), c.state);
    }
}

TEST(NetworkAdapterInfo, CopiesCarryTheWholeRecord)
{
    ScriptedAdapterSource source;
    source.SetAdapters(Listed({Entry("eth0", IfType::Ethernet, {1, 2, 3, 4, 5, 6}, 2)}));
    // A local source is used because this test has no fixture to install and remove one.
    Os::SetAdapterSourceForTesting(&source);
    const NetworkAdapter loaded(u"eth0");
    // Removed before copying, so the copies below can only take the already loaded record, not
    // reload it.
    Os::SetAdapterSourceForTesting(nullptr);
    NetworkAdapter copy;
    copy = loaded;
    EXPECT_TRUE(copy.GetInfo() == loaded.GetInfo());
    // The index is checked separately because record equality ignores it.
    EXPECT_EQ(copy.GetInfo().m_index, 2u);
    const NetworkAdapter constructed(loaded);
    EXPECT_TRUE(constructed.GetInfo() == loaded.GetInfo());
}

class NetworkAdapterDeathTest : public ::testing::Test {
protected:
    // The threadsafe style re-executes the test binary for each death statement, so the child
    // starts without the parent's state.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(NetworkAdapterDeathTest, IndexingPastTheHardwareAddressTraps)
{
    NetworkAdapter::Mac mac;
    mac[5] = 1;
    // Index 6 is the first past the six bytes. The const overload is checked as well, with the
    // largest index.
    EXPECT_DEATH(mac[6] = 1, "Trap: 'index >= Length' is TRUE");
    const NetworkAdapter::Mac& constant = mac;
    EXPECT_DEATH(static_cast<void>(constant[0xFFFFFFFF]), "Trap: 'index >= Length' is TRUE");
}

TEST_F(NetworkAdapterDeathTest, RunningOutOfMemoryForTheTablesTraps)
{
    // In each child, a read that throws ends in a trap on the table buffer: the adapter table for
    // EnumerateAdapters and the interface table for FindInterfaceRow. The source is never
    // uninstalled because the child dies.
    EXPECT_DEATH(
        {
            ScriptedAdapterSource source;
            source.ThrowOnRead();
            Os::SetAdapterSourceForTesting(&source);
            Os::EnumerateAdapters();
        },
        "Trap: '!pAdapterInfo' is TRUE");
    EXPECT_DEATH(
        {
            ScriptedAdapterSource source;
            source.ThrowOnRead();
            Os::SetAdapterSourceForTesting(&source);
            InterfaceRow row;
            Os::FindInterfaceRow(Info(), row);
        },
        "Trap: '!pIfTable' is TRUE");
}

} // namespace
