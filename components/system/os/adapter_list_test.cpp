// The adapter list over scripted adapter and interface tables.

#include "os/adapter_list.h"

#include "os/adapter_source_test_support.h"
#include "os/debug_output_test_support.h"
#include "os/platform.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Os::AdapterEntry;
using Os::AdapterProtocol;
using Os::InterfaceRow;
using Os::NetworkAdapter;
namespace IfType = Os::InterfaceType;
namespace Status = Os::OperStatus;

// Protocol values 0 and 1 of the inclusion table; only protocol 0 is subject to the product-type
// refusals.
constexpr AdapterProtocol kConsole = AdapterProtocol::Console;
constexpr AdapterProtocol kArtNet = AdapterProtocol::ArtNet;

// Keeps only the low byte of each UTF-16 unit, which is enough for the ASCII names these tests
// script.
std::string Narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}

// One system adapter with its interface row.
struct Adapter {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> mac;
    // Applied to the row after MakeScriptedAdapter sets it; as the cases show, Operational and
    // Connected count as active for an unprefixed adapter, Disconnected and Connecting do not.
    uint32_t status;
    const char* description;
};

// Those adapters with their interface rows from index 2 on, then the
// software-loopback row at index 1.
void Script(Os::test_support::ScriptedAdapterSource& source, const std::vector<Adapter>& adapters)
{
    std::vector<Os::test_support::ScriptedAdapter> scripted;
    uint32_t index = 2;
    for (const Adapter& a : adapters) {
        scripted.push_back(Os::test_support::MakeScriptedAdapter(a.name, a.description, a.type, a.mac, index,
                                                                 "198.18.0." + std::to_string(index), "255.255.255.0"));
        scripted.back().row.m_operStatus = a.status;
        ++index;
    }
    // This row belongs to no adapter entry; the expectations show it listed as lo after the
    // scripted adapters and picked as the last fallback.
    InterfaceRow loopback;
    loopback.m_index = 1;
    loopback.m_type = IfType::SoftwareLoopback;
    loopback.m_operStatus = Status::Operational;
    // SetAdapters also resets the read count and any pending drop, so each Set starts a fresh
    // script.
    source.SetAdapters(std::move(scripted));
    source.SetRows({loopback});
}

std::vector<uint8_t> Maker(uint8_t k)
{
    // Bytes 4 and 5 are nonzero so the cases show that only the first four bytes decide the row; a
    // k above 37 matches no row.
    return {Os::kMakerOui[0], Os::kMakerOui[1], Os::kMakerOui[2], k, 0x10, 0x20};
}

// Shares only its first byte with the maker's OUI, so it matches no prefix row and takes the
// active-and-not-loopback path.
const std::vector<uint8_t> kOrdinary = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

std::vector<std::string> Names(const std::vector<NetworkAdapter>& list)
{
    std::vector<std::string> names;
    for (const NetworkAdapter& adapter : list)
        names.push_back(Narrow(adapter.GetName()));
    return names;
}

// The debugger output is captured for the life of a test.
class AdapterListTest : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    // BuildAdapterList reads the scripted tables through this source; TearDown removes it so
    // nothing keeps pointing at m_source once the fixture is destroyed.
    void SetUp() override { Os::SetAdapterSourceForTesting(&m_source); }
    void TearDown() override { Os::SetAdapterSourceForTesting(nullptr); }

    void Set(const std::vector<Adapter>& adapters) { Script(m_source, adapters); }

    Os::test_support::ScriptedAdapterSource m_source;
};

TEST(MacAddress, APrefixComparesItsFirstLengthBytes)
{
    // Eight bytes so the counts above 6 can be given and are clamped to 6, with only the first 6
    // copied.
    const uint8_t bytes[] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x08};
    NetworkAdapter::Mac address;
    for (uint32_t i = 0; i < 6; ++i)
        address[i] = bytes[i];
    // Differs from address first at byte 3 (0xFF against 0xD4), so a 3-byte prefix matches and a
    // 4-byte one does not; a count of 0 compares nothing and always matches.
    const uint8_t other[] = {0xA1, 0xB2, 0xC3, 0xFF};
    struct {
        const uint8_t* bytes;
        uint32_t count;
        uint32_t length;
        bool matches;
    } cases[] = {
        {bytes, 0, 0, true},       {other, 0, 0, true},  {other, 3, 3, true},
        {other, 4, 4, false},      {bytes, 4, 4, true},  {bytes, 6, 6, true},
        {bytes, 8, 6, true},       {bytes, 0xFFFFFFFF, 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const Os::MacAddress prefix(c.bytes, c.count);
        EXPECT_EQ(prefix.GetLength(), c.length);
        EXPECT_EQ(prefix.Matches(address), c.matches);
        // Bytes past the length stay 0, as the member initializer leaves them.
        for (uint32_t i = c.length; i < 6; ++i)
            EXPECT_EQ(prefix[i], 0) << i;
    }
}

TEST(MacAddress, MakerPrefixRowsAreTheOuiAndTheRowByte)
{
    for (uint32_t k = 0; k < Os::kMakerPrefixRows; ++k) {
        const Os::MacAddress row = Os::MakerPrefix(k);
        EXPECT_EQ(row.GetLength(), 4u);
        EXPECT_EQ(row[0], Os::kMakerOui[0]);
        EXPECT_EQ(row[1], Os::kMakerOui[1]);
        EXPECT_EQ(row[2], Os::kMakerOui[2]);
        EXPECT_EQ(row[3], k);
        EXPECT_EQ(row[4], 0);
        EXPECT_EQ(row[5], 0);
    }
    // A locally administered unicast OUI.
    EXPECT_EQ(Os::kMakerOui[0] & 0x03, 0x02);

    // Bytes 38 and 0xFF lie past rows 0 to 37, and a third OUI byte of 0x00 breaks the prefix, so
    // those cases give -1.
    struct {
        std::vector<uint8_t> mac;
        int row;
    } cases[] = {
        {Maker(0), 0}, {Maker(7), 7}, {Maker(37), 37}, {Maker(38), -1}, {Maker(0xFF), -1},
        {{Os::kMakerOui[0], Os::kMakerOui[1], 0x00, 7, 0, 0}, -1}, {kOrdinary, -1},
    };
    for (const auto& c : cases) {
        NetworkAdapter::Mac mac;
        for (uint32_t i = 0; i < 6; ++i)
            mac[i] = c.mac[i];
        EXPECT_EQ(Os::FindMakerPrefixRow(mac), c.row) << NetworkAdapter::MacToString(mac);
    }
}

TEST(MacAddress, InclusionTable)
{
    // Spelling the sets out apart from kIncluded catches a mistyped flag in any of its 76 entries.
    std::set<uint32_t> console = {0, 1, 2, 5, 6};
    for (uint32_t k = 8; k <= 36; k += 2) {
        if (k != 16)
            console.insert(k);
    }
    std::set<uint32_t> artNet;
    for (uint32_t k = 7; k <= 37; k += 2)
        artNet.insert(k);
    for (uint32_t k = 0; k < Os::kMakerPrefixRows; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Os::IsPrefixRowIncluded(kConsole, k), console.count(k) == 1);
        EXPECT_EQ(Os::IsPrefixRowIncluded(kArtNet, k), artNet.count(k) == 1);
    }
    for (uint32_t k : {3u, 4u, 16u}) {
        EXPECT_FALSE(Os::IsPrefixRowIncluded(kConsole, k));
        EXPECT_FALSE(Os::IsPrefixRowIncluded(kArtNet, k));
    }
    // An out-of-range row or protocol value gives false instead of indexing past kIncluded.
    EXPECT_FALSE(Os::IsPrefixRowIncluded(kConsole, Os::kMakerPrefixRows));
    EXPECT_FALSE(Os::IsPrefixRowIncluded(static_cast<AdapterProtocol>(2), 7));
}

TEST_F(AdapterListTest, ChoosesByPrefixStateAndType)
{
    const uint32_t ether = IfType::Ethernet;
    const uint32_t up = Status::Operational;
    const uint32_t cut = Status::Disconnected;
    // Prefixed adapters are judged by the table alone, whatever their state or description (m7
    // disconnected, m9 described as Loopback); Maker(38) has no row and so needs an active state;
    // a loopback stands in whenever nothing qualifies, a scripted one before lo.
    struct {
        const char* what;
        std::vector<Adapter> adapters;
        AdapterProtocol protocol;
        std::vector<std::string> expected;
    } cases[] = {
        {"maker row 7 disconnected, protocol 1", {{"m7", ether, Maker(7), cut, "x"}}, kArtNet, {"m7"}},
        {"maker row 7 down, protocol 1", {{"m7", ether, Maker(7), Status::Unreachable, "x"}}, kArtNet, {"m7"}},
        {"maker row 7, protocol 0", {{"m7", ether, Maker(7), up, "x"}}, kConsole, {"lo"}},
        {"maker row 0, protocol 0", {{"m0", ether, Maker(0), cut, "x"}}, kConsole, {"m0"}},
        {"maker row 0, protocol 1", {{"m0", ether, Maker(0), up, "x"}}, kArtNet, {"lo"}},
        {"maker row 3 active", {{"m3", ether, Maker(3), up, "x"}}, kConsole, {"lo"}},
        {"maker row 3 active, protocol 1", {{"m3", ether, Maker(3), up, "x"}}, kArtNet, {"lo"}},
        {"maker row 4 active", {{"m4", ether, Maker(4), up, "x"}}, kConsole, {"lo"}},
        {"maker row 4 active, protocol 1", {{"m4", ether, Maker(4), up, "x"}}, kArtNet, {"lo"}},
        {"maker row 16 active", {{"m16", ether, Maker(16), up, "x"}}, kConsole, {"lo"}},
        {"maker row 16 active, protocol 1", {{"m16", ether, Maker(16), up, "x"}}, kArtNet, {"lo"}},
        // A loopback-looking adapter with a maker prefix is still chosen by the table.
        {"maker row 9 of loopback type", {{"m9", ether, Maker(9), cut, "Loopback"}}, kArtNet, {"m9"}},
        {"maker byte 38 active", {{"m38", ether, Maker(38), up, "x"}}, kArtNet, {"m38"}},
        {"maker byte 38 disconnected", {{"m38", ether, Maker(38), cut, "x"}}, kArtNet, {"lo"}},
        {"ordinary disconnected", {{"eth0", ether, kOrdinary, cut, "x"}}, kArtNet, {"lo"}},
        {"ordinary connecting", {{"eth0", ether, kOrdinary, Status::Connecting, "x"}}, kArtNet, {"lo"}},
        {"active Ethernet and wireless in order",
         {{"wlan0", IfType::Ieee80211, {2, 0, 0, 0, 0, 2}, up, "x"},
          {"eth0", ether, kOrdinary, Status::Connected, "x"},
          {"eth1", ether, {2, 0, 0, 0, 0, 3}, cut, "x"}},
         kArtNet,
         {"wlan0", "eth0"}},
        {"an unknown kind of link", {{"tun0", IfType::Other, {}, up, "x"}}, kArtNet, {"lo"}},
        {"a Loopback adapter goes before lo",
         {{"eth0", ether, kOrdinary, cut, "x"}, {"lb0", ether, {2, 0, 0, 0, 0, 4}, up, "Test Loopback Adapter"},
          {"lb1", IfType::SoftwareLoopback, {}, up, "x"}},
         kArtNet,
         {"lb0"}},
        {"a software loopback goes before lo", {{"lb1", IfType::SoftwareLoopback, {}, up, "x"}}, kConsole, {"lb1"}},
        {"no adapter", {}, kArtNet, {"lo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Set(c.adapters);
        // Product type 6 is none of 10, 13 or 17, so no refusal applies and only prefix, state and
        // type decide.
        const std::vector<NetworkAdapter> list = Os::BuildAdapterList(c.protocol, 6);
        EXPECT_EQ(Names(list), c.expected);
    }
    // No adapter vanishes in these cases, so nothing is logged.
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(AdapterListTest, TheFallbackIsTheSyntheticLoopback)
{
    Set({{"eth0", IfType::Ethernet, kOrdinary, Status::Disconnected, "x"}});
    const std::vector<NetworkAdapter> list = Os::BuildAdapterList(kArtNet, 6);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].GetType(), NetworkAdapter::Type::Loopback);
    EXPECT_EQ(list[0].GetIp(), 0x7F000001u);
    EXPECT_EQ(list[0].GetNetmask(), 0xFF000000u);
}

TEST_F(AdapterListTest, ProductTypesRefuseAdaptersForProtocol0)
{
    const std::vector<Adapter> adapters = {{"m0", IfType::Ethernet, Maker(0), Status::Operational, "x"},
                                           {"m7", IfType::Ethernet, Maker(7), Status::Operational, "x"},
                                           {"eth0", IfType::Ethernet, kOrdinary, Status::Operational, "x"}};
    struct {
        uint32_t productType;
        AdapterProtocol protocol;
        std::vector<std::string> expected;
    } cases[] = {
        {6, kConsole, {"m0", "eth0"}},  {10, kConsole, {"eth0"}},     {13, kConsole, {"eth0"}},
        {17, kConsole, {"m0"}},         {6, kArtNet, {"m7", "eth0"}}, {10, kArtNet, {"m7", "eth0"}},
        {13, kArtNet, {"m7", "eth0"}},  {17, kArtNet, {"m7", "eth0"}},
    };
    // With type 6 the console list holds m0 (row 0) and eth0; 10 and 13 drop the prefixed m0 and
    // 17 the unprefixed eth0, while Art-Net keeps m7 and eth0 for every type.
    Set(adapters);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.productType) + "/" + std::to_string(static_cast<int>(c.protocol)));
        EXPECT_EQ(Names(Os::BuildAdapterList(c.protocol, c.productType)), c.expected);
    }

    // Nothing left after the refusals: the loopback.
    Set({{"m0", IfType::Ethernet, Maker(0), Status::Operational, "x"}});
    // Type 13 refuses m0, the only adapter, so the loopback stands in.
    EXPECT_EQ(Names(Os::BuildAdapterList(kConsole, 13)), std::vector<std::string>{"lo"});
}

TEST_F(AdapterListTest, AnAdapterThatVanishedBetweenTheReadsIsLoggedAndLeftOut)
{
    Set({{"eth0", IfType::Ethernet, kOrdinary, Status::Operational, "x"},
         {"eth1", IfType::Ethernet, {2, 0, 0, 0, 0, 9}, Status::Operational, "x"}});
    // Every adapter-table read after the one that lists the names lacks eth1, so eth1's
    // NetworkAdapter comes back with an empty name and is logged.
    m_source.DropAfterFirstRead("eth1");
    EXPECT_EQ(Names(Os::BuildAdapterList(kArtNet, 6)), (std::vector<std::string>{"eth0"}));
    std::vector<std::string> errors;
    for (const std::string& line : TakeLines()) {
        if (line.find("read error") != std::string::npos)
            errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 1u);
    // The line must name the logging file and end with the message and a line feed.
    EXPECT_NE(errors[0].find("] Adapter eth1 read error\n"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("adapter_list.cpp:"), std::string::npos) << errors[0];
}

TEST_F(AdapterListTest, TheFallbackPassSkipsVanishedAdaptersSilently)
{
    Set({{"lb0", IfType::SoftwareLoopback, {}, Status::Operational, "x"}});
    // Both passes find lb0's name empty: the first pass logs it, the fallback pass skips it
    // quietly, and a count of exactly one line shows that.
    m_source.DropAfterFirstRead("lb0");
    EXPECT_EQ(Names(Os::BuildAdapterList(kArtNet, 6)), std::vector<std::string>{"lo"});
    unsigned errors = 0;
    for (const std::string& line : TakeLines())
        errors += line.find("] Adapter lb0 read error\n") != std::string::npos;
    EXPECT_EQ(errors, 1u);
}

TEST_F(AdapterListTest, TheMachinesListUsesItsProductType)
{
    Set({{"m0", IfType::Ethernet, Maker(0), Status::Operational, "x"},
         {"m7", IfType::Ethernet, Maker(7), Status::Disconnected, "x"},
         {"eth0", IfType::Ethernet, kOrdinary, Status::Operational, "x"}});
    // The machine's product type is not fixed here, so the console list is compared with a direct
    // build for that type; Art-Net ignores product types and gives m7 (row 7, disconnected) and
    // eth0 but not m0.
    const uint32_t productType = Os::Platform().GetProductType();
    EXPECT_EQ(Names(Os::Platform().GetAdapterList(kConsole)), Names(Os::BuildAdapterList(kConsole, productType)));
    EXPECT_EQ(Names(Os::Platform().GetAdapterList(kArtNet)), (std::vector<std::string>{"m7", "eth0"}));
}

TEST(MacAddressDeathTest, IndexingPastThePrefixTraps)
{
    // The threadsafe style makes the death child re-run the test from the start rather than fork
    // mid-test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Os::MacAddress prefix = Os::MakerPrefix(7);
    // Index 6 is past the six bytes; indexes 4 and 5 pass though the prefix compares 4, because
    // the trap checks Length.
    EXPECT_DEATH(static_cast<void>(prefix[6]), "Trap: 'index >= Length' is TRUE");
}

} // namespace
