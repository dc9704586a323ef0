/*
 * Tests Os::Registry against the in-process store, which each test empties first and restores to
 * its first-use contents at the end. One table of cases drives both ReadString and ReadDword.
 * Further tests cover the sub-key length limit, strings of many lengths and of odd or unterminated
 * data, a key found but not opened, null keys, exception texts and the processor entry.
 */
#include "os/registry.h"

#include "os/platform_internal.h"
#include "os/registry_internal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Os::Registry;
using Os::RootKey;
namespace Store = Os::RegistryDetail::Store;

const std::u16string kKey = u"SOFTWARE\\Quorvale\\Test";

// Keeps only the low byte of each unit, so it is used only where the expected texts are ASCII.
std::string Narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}

// Every test starts from an empty store and leaves the production contents.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { Store::ClearForTesting(); }
    void TearDown() override { Store::ResetForTesting(); }
};

// One row feeds both table tests: stringFound and text are what ReadString must give, and
// dwordFound and number are what ReadDword must give.
struct ReadCase {
    const char* what;
    std::function<void()> fill;
    RootKey root;
    const char16_t* subKey;
    const char16_t* valueName;
    bool stringFound;
    std::u16string text;
    bool dwordFound;
    uint32_t number;
};

const std::vector<ReadCase>& ReadCases()
{
    const RootKey machine = RootKey::LocalMachine;
    const char16_t* key = kKey.c_str();
    // The null root and the empty or null sub-key fail before the store is asked. RootKey(7), a
    // missing key and a refused key fail at the store. With zero opens left, the existence check
    // fails, so the key reads as missing and nothing throws.
    static const std::vector<ReadCase> cases = {
        {"null root", [] { Store::SetStringForTesting(kKey, u"V", u"text"); }, RootKey::Null, key, u"V", false, u"", false, 0},
        {"other root", [] { Store::SetStringForTesting(kKey, u"V", u"text"); }, RootKey(7), key, u"V", false, u"", false, 0},
        {"empty sub-key", [] { Store::SetStringForTesting(u"", u"V", u"text"); }, machine, u"", u"V", false, u"", false, 0},
        {"null sub-key", [] { Store::SetStringForTesting(u"", u"V", u"text"); }, machine, nullptr, u"V", false, u"", false, 0},
        {"missing key", [] {}, machine, key, u"V", false, u"", false, 0},
        {"missing value", [] { Store::AddKeyForTesting(kKey); }, machine, key, u"V", false, u"", false, 0},
        {"parent of the key", [] { Store::SetStringForTesting(kKey, u"V", u"text"); }, machine, u"SOFTWARE\\Quorvale", u"V",
         false, u"", false, 0},
        {"refused key", [] { Store::LimitOpensForTesting(kKey, 0); }, machine, key, u"V", false, u"", false, 0},
        {"empty string", [] { Store::SetStringForTesting(kKey, u"V", u""); }, machine, key, u"V", true, u"", true, 0},
        {"string", [] { Store::SetStringForTesting(kKey, u"V", u"text"); }, machine, key, u"V", true, u"text", false, 0},
        {"dword", [] { Store::SetDwordForTesting(kKey, u"V", 0x00420041); }, machine, key, u"V", true, u"AB", true, 0x00420041},
        {"other case", [] { Store::SetDwordForTesting(kKey, u"Value", 1); }, machine, u"software\\QUORVALE\\tEST", u"VALUE",
         true, u"\x0001", true, 1},
        // The value's type is not checked: one character and its terminator
        // fill the 4 bytes of a number exactly.
        {"short string", [] { Store::SetStringForTesting(kKey, u"V", u"x"); }, machine, key, u"V", true, u"x", true, 0x78},
        {"long string", [] { Store::SetStringForTesting(kKey, u"V", u"xy"); }, machine, key, u"V", true, u"xy", false, 0},
    };
    return cases;
}

// ReadString reads any value type as text. The number 0x00420041 is stored as bytes 41 00 42 00
// and reads as "AB" with no terminator, and the number 1 reads as the one character U+0001. value
// starts non-empty, so each failing row also checks that it is cleared.
TEST_F(RegistryTest, ReadStringByTable)
{
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.what);
        Store::ClearForTesting();
        c.fill();
        std::u16string value = u"left over";
        EXPECT_EQ(Registry::ReadString(c.root, c.subKey, c.valueName, value), c.stringFound);
        EXPECT_EQ(Narrow(value), Narrow(c.text));
    }
}

// QueryDword offers 4 bytes of room. The empty string's 2 bytes read as 0, and "x" with its NUL
// fills 78 00 00 00 and reads as 0x78. "xy" needs 6 bytes, so the query returns kMoreData and the
// read fails.
TEST_F(RegistryTest, ReadDwordByTable)
{
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.what);
        Store::ClearForTesting();
        c.fill();
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(Registry::ReadDword(c.root, c.subKey, c.valueName, value), c.dwordFound);
        // A failed read leaves the value alone.
        EXPECT_EQ(value, c.dwordFound ? c.number : 0xDEADBEEF);
    }
}

// Adding A\B\C also adds its parents, and matching ignores case. A child that was never added and
// a key not at the top are missing.
TEST_F(RegistryTest, KeyExistsFindsKeysAndTheirParents)
{
    Store::AddKeyForTesting(u"A\\B\\C");
    EXPECT_TRUE(Registry::KeyExists(RootKey::LocalMachine, u"a\\b\\c"));
    EXPECT_TRUE(Registry::KeyExists(RootKey::LocalMachine, u"A\\B"));
    EXPECT_TRUE(Registry::KeyExists(RootKey::LocalMachine, u"A"));
    EXPECT_FALSE(Registry::KeyExists(RootKey::LocalMachine, u"A\\B\\C\\D"));
    EXPECT_FALSE(Registry::KeyExists(RootKey::LocalMachine, u"B"));
    EXPECT_FALSE(Registry::KeyExists(RootKey::Null, u"A"));
}

// A key of 255 characters is refused before the store is asked, so even a
// stored key of that length is not read; 254 is read.
TEST_F(RegistryTest, SubKeyLengthLimit)
{
    // kKey is 22 characters, so 231 'k's after the separator make exactly 254.
    const std::u16string longest = kKey + u"\\" + std::u16string(254 - kKey.size() - 1, u'k');
    const std::u16string tooLong = longest + u"k";
    ASSERT_EQ(longest.size(), 254u);
    Store::SetStringForTesting(longest, u"V", u"fits");
    Store::SetDwordForTesting(longest, u"N", 5);
    // The over-long key is stored anyway, so each throw shows that the length check stopped the
    // read, not a missing key.
    Store::SetStringForTesting(tooLong, u"V", u"too long");
    Store::SetDwordForTesting(tooLong, u"N", 6);

    std::u16string text;
    uint32_t number = 0;
    EXPECT_TRUE(Registry::ReadString(RootKey::LocalMachine, longest.c_str(), u"V", text));
    EXPECT_EQ(Narrow(text), "fits");
    EXPECT_TRUE(Registry::ReadDword(RootKey::LocalMachine, longest.c_str(), u"N", number));
    EXPECT_EQ(number, 5u);
    EXPECT_TRUE(Registry::KeyExists(RootKey::LocalMachine, longest.c_str()));
    EXPECT_NO_THROW(Registry::CheckPathSize(longest.c_str()));

    EXPECT_THROW(Registry::ReadString(RootKey::LocalMachine, tooLong.c_str(), u"V", text),
                 Os::RegKeyPathSizeException);
    EXPECT_THROW(Registry::ReadDword(RootKey::LocalMachine, tooLong.c_str(), u"N", number),
                 Os::RegKeyPathSizeException);
    EXPECT_THROW(Registry::KeyExists(RootKey::LocalMachine, tooLong.c_str()), Os::RegKeyPathSizeException);
    EXPECT_THROW(Registry::CheckPathSize(tooLong.c_str()), Os::RegKeyPathSizeException);
    EXPECT_EQ(number, 5u);
}

// The first query takes 259 characters and the terminator; anything longer
// needs the second query.
TEST_F(RegistryTest, StringsOfAnyLengthAreReadWhole)
{
    // The first buffer holds 260 units, so 259 characters and the NUL fit. With 260 characters the
    // data is 522 bytes, the query returns kMoreData, and the second buffer gets (522+1)/2 = 261
    // units.
    for (size_t length : {0u, 1u, 258u, 259u, 260u, 261u, 1000u, 70000u}) {
        SCOPED_TRACE(length);
        std::u16string stored;
        for (size_t i = 0; i < length; ++i)
            stored.push_back(char16_t(u'a' + i % 26));
        Store::SetStringForTesting(kKey, u"V", stored);
        std::u16string value;
        EXPECT_TRUE(Registry::ReadString(RootKey::LocalMachine, kKey.c_str(), u"V", value));
        EXPECT_TRUE(value == stored) << value.size();
    }
}

// The text ends at the first NUL and never runs past the data, terminated
// or not.
TEST_F(RegistryTest, StringEndsAtNulOrAtTheEndOfTheData)
{
    // Packs each unit low byte first; a nonzero extra appends one 'Z' byte, which makes the byte
    // count odd.
    auto bytes = [](const std::u16string& units, size_t extra) {
        std::vector<uint8_t> data;
        for (char16_t u : units) {
            data.push_back(uint8_t(u));
            data.push_back(uint8_t(u >> 8));
        }
        if (extra > 0)
            data.push_back('Z');
        return data;
    };
    const std::u16string longUnits(300, u'q');
    struct {
        const char* what;
        std::vector<uint8_t> data;
        std::u16string expected;
    } cases[] = {
        {"embedded NUL", {}, u"abc"},
        {"short, unterminated", bytes(u"AB", 0), u"AB"},
        {"odd size", bytes(u"AB", 1), u"AB"},
        {"long, unterminated", bytes(longUnits, 0), longUnits},
        {"long, odd size", bytes(longUnits, 1), longUnits},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty data field marks the case stored as a string with an embedded NUL, which TextOf
        // cuts to "abc".
        if (c.data.empty())
            Store::SetStringForTesting(kKey, u"V", std::u16string(u"abc\0def", 7));
        else
            Store::SetBinaryForTesting(kKey, u"V", c.data);
        std::u16string value;
        // TextOf takes size/2 whole units, so a stray odd byte is dropped. 300 units plus 'Z' is
        // 601 bytes, more than the first buffer holds, so the second buffer gets (601+1)/2 = 301
        // units.
        EXPECT_TRUE(Registry::ReadString(RootKey::LocalMachine, kKey.c_str(), u"V", value));
        EXPECT_TRUE(value == c.expected) << value.size();
    }
}

// The key is found, then refused when opened for the query.
TEST_F(RegistryTest, KeyFoundButNotOpenedThrows)
{
    Store::SetStringForTesting(kKey, u"V", u"text");
    Store::SetDwordForTesting(kKey, u"N", 1);
    std::u16string text;
    uint32_t number = 0;
    // With one open allowed, KeyExists uses it and the read's own open is refused, so ReadValue
    // throws RegOpenKeyException. The limit is set again because the first read used up its open.
    Store::LimitOpensForTesting(kKey, 1);
    EXPECT_THROW(Registry::ReadString(RootKey::LocalMachine, kKey.c_str(), u"V", text), Os::RegOpenKeyException);
    Store::LimitOpensForTesting(kKey, 1);
    EXPECT_THROW(Registry::ReadDword(RootKey::LocalMachine, kKey.c_str(), u"N", number), Os::RegOpenKeyException);
    // With no open left the key reads as missing.
    EXPECT_FALSE(Registry::ReadString(RootKey::LocalMachine, kKey.c_str(), u"V", text));
    // Setting the key again lifts the limit, and its stored values are still read.
    Store::AddKeyForTesting(kKey);
    EXPECT_TRUE(Registry::ReadString(RootKey::LocalMachine, kKey.c_str(), u"V", text));
    EXPECT_EQ(Narrow(text), "text");
}

TEST_F(RegistryTest, QueriesOnNoKeyFail)
{
    std::u16string text = u"left over";
    uint32_t number = 3;
    EXPECT_FALSE(Registry::QueryString(nullptr, u"V", text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(Registry::QueryDword(nullptr, u"V", number));
    EXPECT_EQ(number, 3u);
}

// Each exception's what() is its qualified type name, and a copy keeps that text and every frame
// of the original.
TEST_F(RegistryTest, ExceptionsReadAsTheirTypeNames)
{
    auto textOf = [](const Os::RegistryException& e) { return Narrow(e.what()); };
    EXPECT_EQ(textOf(Os::RegistryException()), "Os::RegistryException");
    EXPECT_EQ(textOf(Os::RegOpenKeyException()), "Os::RegOpenKeyException");
    EXPECT_EQ(textOf(Os::RegKeyPathSizeException()), "Os::RegKeyPathSizeException");

    const Os::RegOpenKeyException original;
    const Os::RegOpenKeyException copy(original);
    EXPECT_EQ(textOf(copy), "Os::RegOpenKeyException");
    ASSERT_EQ(copy.frame_count_for_testing(), original.frame_count_for_testing());
    for (unsigned i = 0; i < copy.frame_count_for_testing(); ++i)
        EXPECT_EQ(copy.frames()[i], original.frames()[i]);
}

// In production the store holds the first processor's model name.
TEST_F(RegistryTest, ProductionStoreHoldsTheProcessorName)
{
    // Restores the first-use contents that SetUp cleared. The expected name is whatever follows ":
    // " on the first "model name" line of /proc/cpuinfo; without such a line the read must fail
    // and leave the value empty.
    Store::ResetForTesting();
    std::string model;
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; model.empty() && std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0 && line.find(": ") != std::string::npos)
            model = line.substr(line.find(": ") + 2);
    }
    std::u16string value;
    const bool found = Registry::ReadString(RootKey::LocalMachine, Os::PlatformImpl::kProcessorKey,
                                            Os::PlatformImpl::kProcessorNameValue, value);
    EXPECT_EQ(found, !model.empty());
    EXPECT_EQ(Narrow(value), model);
    EXPECT_FALSE(Registry::KeyExists(RootKey::LocalMachine, Os::PlatformImpl::kRunTimeIdKey));
    EXPECT_FALSE(Registry::KeyExists(RootKey::LocalMachine, Os::PlatformImpl::kConsoleKey));
}

} // namespace
