/*
 * Checks Net::Address against its rules for text. Each parse case goes through both the text
 * constructor and Set on an address already holding other values, so a stale field would show.
 * Further tests cover the two-argument Set, null text, appending with and without a port,
 * ToString, the single-field setters and the byte layout of the network-order forms. All expected
 * addresses are host-order numbers.
 */
#include "net/address.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;

// "1.2." and 59 zeros: 63 characters, read as 1.2.0.0. With "0000017" after
// them (70 characters) the last part is octal 17, so 1.2.0.15.
std::string LongHost(bool full)
{
    std::string host = "1.2." + std::string(59, '0');
    if (full)
        host += "0000017";
    return host;
}

struct ParseCase {
    std::string text;
    uint32_t ip;
    uint16_t port;
};

class AddressParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AddressParseTest, TextGivesAddressAndPort)
{
    const ParseCase& c = GetParam();
    const Net::Address constructed(c.text.c_str());
    EXPECT_EQ(constructed.GetIp(), c.ip);
    EXPECT_EQ(constructed.GetPort(), c.port);

    Net::Address set(0x01020304, 99);
    set.Set(c.text.c_str());
    EXPECT_EQ(set.GetIp(), c.ip);
    EXPECT_EQ(set.GetPort(), c.port);
}

// Port arithmetic for the cases below: 70000 - 65536 = 4464; -1 is 0xFFFFFFFF as 32 bits, whose
// low 16 bits give 65535; 2147483647 is 0x7FFFFFFF, low bits 0xFFFF; -2147483648 is 0x80000000,
// low bits 0. Values beyond the int range first saturate to those two limits, hence 65535 and 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, AddressParseTest,
    ::testing::Values(
        ParseCase{"192.168.0.1", 0xC0A80001, 0},
        ParseCase{"192.168.0.1:6454", 0xC0A80001, 6454},
        ParseCase{"127.0.0.1", 0x7F000001, 0},
        // No dotted address: the parser's error value, the port still read.
        ParseCase{"console", kNone, 0},
        ParseCase{"console:6454", kNone, 6454},
        ParseCase{"", kNone, 0},
        ParseCase{":6454", kNone, 6454},
        ParseCase{"256.1.1.1", kNone, 0},
        // The parser's older forms: fewer parts, octal and hexadecimal parts.
        ParseCase{"127.1", 0x7F000001, 0},
        ParseCase{"0x7f.1", 0x7F000001, 0},
        ParseCase{"010.0.0.1", 0x08000001, 0},
        ParseCase{"10.0.0.5:0", 0x0A000005, 0},
        // A host part before a colon is cut to 63 characters; without a colon
        // it is read whole.
        ParseCase{LongHost(true) + ":80", 0x01020000, 80},
        ParseCase{LongHost(true), 0x0102000F, 0},
        // Ports are read as atoi reads them, then taken modulo 65536.
        ParseCase{"1.2.3.4:70000", 0x01020304, 4464},
        ParseCase{"1.2.3.4:-1", 0x01020304, 65535},
        ParseCase{"1.2.3.4:junk", 0x01020304, 0},
        ParseCase{"1.2.3.4:", 0x01020304, 0},
        ParseCase{"1.2.3.4: \t+80", 0x01020304, 80},
        ParseCase{"1.2.3.4:6454x", 0x01020304, 6454},
        ParseCase{"1.2.3.4:65536", 0x01020304, 0},
        // Beyond the 32-bit range the value saturates instead of overflowing.
        ParseCase{"1.2.3.4:99999999999", 0x01020304, 65535},
        ParseCase{"1.2.3.4:-99999999999", 0x01020304, 0},
        ParseCase{"1.2.3.4:2147483647", 0x01020304, 65535},
        ParseCase{"1.2.3.4:-2147483648", 0x01020304, 0},
        ParseCase{"1.2.3.4:999999999999999999999999", 0x01020304, 65535}));

TEST(AddressTest, HostTextAndPortAreNotCut)
{
    Net::Address a;
    // The two-argument Set passes the 70-character host whole, so the trailing octal 17 reaches
    // the parser, unlike the cut host-with-colon case in the table.
    a.Set(LongHost(true).c_str(), 6447);
    EXPECT_EQ(a.GetIp(), 0x0102000Fu);
    EXPECT_EQ(a.GetPort(), 6447);

    // The host text is the address alone; a colon makes it unreadable.
    a.Set("10.0.0.5:80", 6447);
    EXPECT_EQ(a.GetIp(), kNone);
    EXPECT_EQ(a.GetPort(), 6447);
}

TEST(AddressTest, NullTextReadsAsUnreadable)
{
    Net::Address a(0x01020304, 5);
    // Null reads as empty text, which the parser rejects; with no colon the port is reset to 0,
    // not kept at 5.
    a.Set(static_cast<const char*>(nullptr));
    EXPECT_EQ(a.GetIp(), kNone);
    EXPECT_EQ(a.GetPort(), 0);
}

std::string Appended(const Net::Address& address)
{
    kiv::text<char> text(64);
    // A prefix already in the text shows that the operator appends after it.
    text << "at ";
    text << address;
    return text.c_str();
}

TEST(AddressTest, AppendShowsPortOnlyWhenSet)
{
    EXPECT_EQ(Appended(Net::Address()), "at 0.0.0.0");
    EXPECT_EQ(Appended(Net::Address(0x0A000005)), "at 10.0.0.5");
    EXPECT_EQ(Appended(Net::Address(0xFFFFFFFF, 65535)), "at 255.255.255.255:65535");

    Net::Address bind;
    bind.SetAnyAddress();
    bind.SetPort(6447);
    EXPECT_EQ(Appended(bind), "at 0.0.0.0:6447");
}

TEST(AddressTest, ToStringNeverShowsPort)
{
    EXPECT_EQ(Net::Address(0xC0A80001, 6454).ToString(), u"192.168.0.1");
    EXPECT_EQ(Net::Address().ToString(), u"0.0.0.0");
}

TEST(AddressTest, SettersChangeOnlyTheirField)
{
    Net::Address a(0xC0A80001, 6454);
    a.SetAnyAddress();
    EXPECT_EQ(a.GetIp(), 0u);
    EXPECT_EQ(a.GetPort(), 6454);

    a.Set(0x7F000001, 80);
    a.ClearPort();
    EXPECT_EQ(a.GetIp(), 0x7F000001u);
    EXPECT_EQ(a.GetPort(), 0);

    a.SetPort(1);
    a.Clear();
    EXPECT_EQ(a.GetIp(), 0u);
    EXPECT_EQ(a.GetPort(), 0);
}

TEST(AddressTest, NetworkOrderIsBigEndianAndRoundTrips)
{
    Net::Address a(0xC0A80001, 0x1936);

    const uint32_t netIp = a.GetNetworkIp();
    const uint16_t netPort = a.GetNetworkPort();
    unsigned char ipBytes[4];
    unsigned char portBytes[2];
    // Copying the values into bytes checks their layout in memory, which must be 192, 168, 0, 1
    // and 0x19, 0x36 (6454) whatever the host's byte order.
    std::memcpy(ipBytes, &netIp, sizeof ipBytes);
    std::memcpy(portBytes, &netPort, sizeof portBytes);
    EXPECT_EQ(ipBytes[0], 192);
    EXPECT_EQ(ipBytes[1], 168);
    EXPECT_EQ(ipBytes[2], 0);
    EXPECT_EQ(ipBytes[3], 1);
    EXPECT_EQ(portBytes[0], 0x19);
    EXPECT_EQ(portBytes[1], 0x36);

    Net::Address copy;
    copy.SetNetworkOrder(netIp, netPort);
    EXPECT_EQ(copy.GetIp(), a.GetIp());
    EXPECT_EQ(copy.GetPort(), a.GetPort());
}

} // namespace
