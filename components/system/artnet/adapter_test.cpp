// The Art-Net adapter choice and its diagnostics report, on adapter tables
// that the test scripts.

#include "artnet/adapter.h"

#include "artnet/art_poll_reply.h"
#include "artnet/message_test_support.h"
#include "os/adapter_source_test_support.h"
#include "os/diagnostics.h"
#include "os/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using ArtNet::test_support::Record;

// The same MAC is given to the scripted adapter and to the expected poll reply.
constexpr uint8_t kMac[6] = {0x02, 0x4c, 0x4d, 0x0a, 0x1b, 0x2c};

// One Ethernet adapter, "Ethernet 2", with every field and counter distinct.
Os::test_support::ScriptedAdapter Ethernet2()
{
    const std::vector<uint8_t> mac(std::begin(kMac), std::end(kMac));
    Os::test_support::ScriptedAdapter adapter = Os::test_support::MakeScriptedAdapter(
        "Ethernet 2", "Scripted Gigabit Adapter", Os::InterfaceType::Ethernet, mac, 7, "198.18.7.9", "255.255.0.0");
    adapter.entry.m_gateway = "198.18.0.1";
    adapter.entry.m_dnsServer = "198.18.0.53";
    adapter.entry.m_dhcpEnabled = true;
    // Each counter is distinct, so a key read from the wrong counter would show. 1000000000 is the
    // link speed, and 4000000001 exceeds INT32_MAX, so it must print without a sign.
    Os::test_support::SetRowCounters(adapter.row, 1000000000, {4000000001u, 1002, 3, 4, 5005, 606, 7, 8});
    return adapter;
}

class AdapterTest : public ArtNet::test_support::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        m_source.Add(Ethernet2());
        // Get reads adapters from this scripted source. The previous source is kept so TearDown
        // can restore it.
        m_previous = Os::SetAdapterSourceForTesting(&m_source);
    }

    void TearDown() override
    {
        // The stored name belongs to the whole process, so clearing it keeps one test's adapter
        // out of the next.
        ArtNet::Adapter::Set(u"");
        Os::SetAdapterSourceForTesting(m_previous);
        LogTest::TearDown();
    }

    Os::test_support::ScriptedAdapterSource m_source;
    Os::AdapterSource* m_previous = nullptr;
};

TEST_F(AdapterTest, ReportIsRegisteredAtLoad)
{
    const Os::Diagnostics::Func& source = ArtNet::Adapter::GetReportSource();
    // No test calls Register; the static ReportSource registered itself when the binary loaded.
    EXPECT_TRUE(source.IsRegistered());
    EXPECT_EQ(Os::Diagnostics::Manager::Get().GetName(&source), "Quendal!Adapter");
}

TEST_F(AdapterTest, GetReadsTheStoredAdapterAfresh)
{
    ArtNet::Adapter::Set(u"Ethernet 2");
    const Os::NetworkAdapter adapter = ArtNet::Adapter::Get();
    EXPECT_EQ(adapter.GetName(), u"Ethernet 2");
    EXPECT_EQ(adapter.GetIp(), 0xC6120709u);
    EXPECT_EQ(adapter.GetNetmask(), 0xFFFF0000u);
    // The synthetic loopback is always there.
    ArtNet::Adapter::Set(u"lo");
    EXPECT_EQ(ArtNet::Adapter::Get().GetIp(), 0x7F000001u);
    // Neither Get logs anything at the enabled levels when a name is set.
    EXPECT_TRUE(Take().empty());
}

// No adapter, or one the system no longer has: an adapter without a name, and
// nothing written at the enabled levels (the trace for the empty name is
// detail-level); the report then writes nothing.
TEST_F(AdapterTest, WithoutAnAdapterGetAndReportGiveNothing)
{
    for (const char16_t* name : {u"", u"Ethernet 9"}) {
        // The names are ASCII, so copying code units one by one is enough to label the trace.
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        ArtNet::Adapter::Set(name);
        EXPECT_TRUE(ArtNet::Adapter::Get().GetName().empty());
        Os::Diagnostics::Node root;
        EXPECT_FALSE(ArtNet::Adapter::Report(root));
        EXPECT_TRUE(root.GetChildren().empty());
        // The empty name's trace is detail-level, which the Adapter context filters out, so Take
        // finds nothing for either name.
        EXPECT_TRUE(Take().empty());
    }
}

TEST_F(AdapterTest, InitializeChecksTheAdapterItNames)
{
    // On a platform that does not require an adapter, Initialize returns true whatever the name,
    // and the checks below would not hold.
    ASSERT_TRUE(Os::Platform().RequiresArtNetAdapter());

    ArtNet::Adapter::Set(u"Ethernet 2");
    EXPECT_TRUE(ArtNet::Adapter::Initialize());
    EXPECT_TRUE(Take().empty());

    ArtNet::Adapter::Set(u"Ethernet 9");
    EXPECT_FALSE(ArtNet::Adapter::Initialize());
    // An unknown name and an empty name give the same single error record, under ArtNet.Adapter.
    EXPECT_EQ(Take(), (std::vector<Record>{{"ArtNet.Adapter", Os::Log::kError, "Adapter initialization failed"}}));

    ArtNet::Adapter::Set(u"");
    EXPECT_FALSE(ArtNet::Adapter::Initialize());
    EXPECT_EQ(Take(), (std::vector<Record>{{"ArtNet.Adapter", Os::Log::kError, "Adapter initialization failed"}}));
}

// The node keeps its children ordered by name, so the table's order cannot be
// seen in it; every key and its text can.
TEST_F(AdapterTest, ReportWritesEighteenKeysUnderTheAdaptersName)
{
    ArtNet::Adapter::Set(u"Ethernet 2");
    Os::Diagnostics::Node root;
    ASSERT_TRUE(ArtNet::Adapter::Report(root));

    // Report writes exactly one child directly under root.
    ASSERT_EQ(root.GetChildren().size(), 1u);
    const Os::Diagnostics::Node& adapter = **root.GetChildren().begin();
    EXPECT_EQ(adapter.GetName(), "Ethernet 2");

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Description", "Scripted Gigabit Adapter"},
        {"Type", Os::NetworkAdapter::TypeToString(Os::NetworkAdapter::Type::Ethernet)},
        {"MAC Address", "02:4c:4d:0a:1b:2c"},
        {"IP Address", "198.18.7.9"},
        {"Netmask", "255.255.0.0"},
        {"Gateway", "198.18.0.1"},
        {"DNS", "198.18.0.53"},
        {"Origin", Os::NetworkAdapter::OriginToString(Os::NetworkAdapter::Origin::DHCP)},
        {"State", Os::NetworkAdapter::StateToString(Os::NetworkAdapter::State::Active)},
        {"Link Speed", "1000000000"},
        {"Bytes Received", "4000000001"},
        {"Packets Received", "1002"},
        {"Packet Receive Errors", "3"},
        {"Packet Receive Drops", "4"},
        {"Bytes Transmitted", "5005"},
        {"Packets Transmitted", "606"},
        {"Packet Transmit Errors", "7"},
        {"Packet Transmit Drops", "8"},
    };
    // Matching the size exactly means an extra key would fail, not just a missing one.
    EXPECT_EQ(adapter.GetChildren().size(), expected.size());
    for (const auto& key : expected) {
        const auto found = adapter.GetChildren().find(key.first);
        ASSERT_NE(found, adapter.GetChildren().end()) << key.first;
        EXPECT_EQ((*found)->GetValue(), key.second) << key.first;
        EXPECT_EQ((*found)->GetKind(), 1u) << key.first;
        // Every value is a leaf, with no children under it.
        EXPECT_TRUE((*found)->GetChildren().empty()) << key.first;
    }
}

TEST_F(AdapterTest, PollReplyTakesTheAdaptersAddressAndMac)
{
    ArtNet::Adapter::Set(u"Ethernet 2");
    // The default ArtPollReply reads the stored adapter itself, so it must match one built from
    // the script's address and MAC.
    const ArtNet::ArtPollReply reply;
    const ArtNet::ArtPollReply expected(0xC6120709, kMac);
    ASSERT_EQ(reply.GetPacketLength(), ArtNet::ArtPollReply::kPacketSize);
    EXPECT_EQ(std::memcmp(reply.GetBuffer(), expected.GetBuffer(), ArtNet::ArtPollReply::kPacketSize), 0);
    ArtNet::test_support::ExpectImage(reply,
                            {
                                {10, {198, 18, 7, 9}, "IpAddress"},
                                {201, {0x02, 0x4c, 0x4d, 0x0a, 0x1b, 0x2c}, "MAC"},
                            },
                            0);
}

} // namespace
