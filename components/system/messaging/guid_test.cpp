// Vek::Guid through the registry: its layout, its binary forms on untagged
// and tagged streams, its text element and its heap operations. The memory
// streams' skip field is 4 bytes, big-endian, counting the payload after it.

#include "messaging/guid.h"

#include "messaging/identifier_test_support.h"
#include "xtti/binary_archive.h"
#include "xtti/binary_test_support.h"
#include "xtti/text_archive.h"
#include "xtti/text_forms.h"
#include "xtti/text_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kiv::file_istream;
using kiv::file_ostream;
using kiv::test_support::file_handle;
using kiv::test_support::temp_dir;
using Vek::DeviceId;
using Vek::Guid;
using Vek::GuidType;
using Vek::test_support::kGuid;
using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using Bytes = std::vector<uint8_t>;
namespace ts = kiv::test_support;

::testing::Environment* const g_registry =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::initialised_registry);

// The address bytes are collected in index order into a vector, so two device ids compare with one
// EXPECT_EQ.
Bytes AddressOf(const DeviceId& id)
{
    Bytes bytes;
    for (uint32_t i = 0; i < DeviceId::Length; ++i)
        bytes.push_back(id[i]);
    return bytes;
}

// Every member is given a non-default value. 0x01020304 makes the byte order of m_nodeIndex
// visible in the binary forms.
Guid Sample()
{
    Guid guid;
    guid.m_nodeType = 7;
    guid.m_nodeIndex = 0x01020304;
    const uint8_t address[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    for (uint32_t i = 0; i < DeviceId::Length; ++i)
        guid.m_deviceId[i] = address[i];
    return guid;
}

// The members are compared one by one, because Guid declares no operator==.
void ExpectSame(const Guid& actual, const Guid& expected)
{
    EXPECT_EQ(actual.m_nodeType, expected.m_nodeType);
    EXPECT_EQ(actual.m_nodeIndex, expected.m_nodeIndex);
    EXPECT_EQ(AddressOf(actual.m_deviceId), AddressOf(expected.m_deviceId));
}

// A Guid whose every field differs from the defaults and from Sample().
Guid Scribbled()
{
    // Loads start from these values, so a member the load does not write keeps 0xAAAAAAAA,
    // 0xBBBBBBBB or 0xCC bytes and stands out.
    Guid guid;
    guid.m_nodeType = 0xAAAAAAAA;
    guid.m_nodeIndex = 0xBBBBBBBB;
    for (uint32_t i = 0; i < DeviceId::Length; ++i)
        guid.m_deviceId[i] = 0xCC;
    return guid;
}

// ---- The class and its layout ------------------------------------------------------

TEST(Guid, DefaultsToNoProgramIndexZeroAndTheZeroDevice)
{
    const Guid guid;
    // 35 is Guid::NoProgram.
    EXPECT_EQ(guid.m_nodeType, 35u);
    EXPECT_EQ(guid.m_nodeIndex, 0u);
    EXPECT_EQ(AddressOf(guid.m_deviceId), Bytes(6, 0));
}

TEST(Guid, CopyTakesAllThreeMembers)
{
    Guid original = Sample();
    const Guid copy(original);
    // The original's address is changed only after copying, so the copy must still equal Sample().
    original.m_deviceId[0] = 0xFF;
    ExpectSame(copy, Sample());
}

TEST(GuidLayout, NamesTheMembersWithTheirCodesAndOffsets)
{
    const xtti::class_layout& layout = GuidType::Layout;
    EXPECT_EQ(layout.m_members, 3u);
    EXPECT_EQ(layout.m_bases, 0u);
    EXPECT_EQ(layout.m_conversions, nullptr);
    ASSERT_NE(layout.m_entries, nullptr);

    const Guid guid;
    // Offsets are measured on a real object, so the layout table must match where the compiler
    // actually placed each member.
    const auto offsetOf = [&guid](const void* member) {
        return static_cast<uint16_t>(static_cast<const char*>(member) - reinterpret_cast<const char*>(&guid));
    };
    const struct {
        uint16_t offset;
        uint16_t type;
        uint16_t data;
        const char16_t* name;
    } expected[] = {
        {offsetOf(&guid.m_nodeType), 1147, 2440, u"m_nodeType"},
        {offsetOf(&guid.m_nodeIndex), 1148, 2441, u"m_nodeIndex"},
        {offsetOf(&guid.m_deviceId), 1177, 2498, u"m_deviceId"},
    };
    // Every entry must also have zero flags and a since value of 0.
    for (int i = 0; i < 3; ++i) {
        const xtti::class_entry& entry = layout.m_entries[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(entry.m_offset, expected[i].offset);
        EXPECT_EQ(entry.m_flags, 0u);
        EXPECT_EQ(entry.m_typeCode, expected[i].type);
        EXPECT_EQ(entry.m_dataCode, expected[i].data);
        EXPECT_EQ(std::u16string(entry.m_name), expected[i].name);
        EXPECT_EQ(entry.m_since, 0u);
    }
}

TEST(GuidLayout, MemberTypesResolveToUnsignedIntAndTheDeviceId)
{
    // Both member type codes resolve to 22, unsigned int, which is why the text form writes them
    // as unsigned_int elements with type 22.
    EXPECT_EQ(xtti::Lookup(GuidType::NodeTypeCode).m_code, 22u);
    EXPECT_EQ(xtti::Lookup(GuidType::NodeIndexCode).m_code, 22u);
    EXPECT_STREQ(xtti::Lookup(1177).m_name, "Vek::DeviceId");
    EXPECT_STREQ(xtti::Lookup(1149).m_name, "Vek::Guid");
}

// ---- Heap operations ---------------------------------------------------------------

TEST(GuidOperations, NewCloneAndDelete)
{
    void* made = kGuid.New(kGuid);
    ASSERT_NE(made, nullptr);
    // New yields a default Guid: NoProgram, index 0 and a zero address.
    ExpectSame(*static_cast<Guid*>(made), Guid());

    const Guid source = Sample();
    void* clone = kGuid.Clone(&source, kGuid);
    ExpectSame(*static_cast<Guid*>(clone), Sample());

    kGuid.Delete(made, kGuid);
    kGuid.Delete(clone, kGuid);
    // Delete also accepts nullptr and must return normally.
    kGuid.Delete(nullptr, kGuid);
}

// ---- Binary forms ------------------------------------------------------------------

TEST(GuidBinary, DefaultOnAnUntaggedStreamIsFourteenBytes)
{
    const Guid guid;
    memory_ostream out(false);
    kGuid.SaveBinary(out, &guid, kGuid);
    // On an untagged stream the members follow each other without headers, the integers
    // big-endian: 4 + 4 + 6 = 14 bytes, and 0x23 is 35.
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x23,             // m_nodeType 35
        0x00, 0x00, 0x00, 0x00,             // m_nodeIndex 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // m_deviceId
    };
    EXPECT_EQ(out.m_bytes, expected);
    EXPECT_EQ(out.m_failures, 0);
}

TEST(GuidBinary, AnObjectRecordOnAnUntaggedStreamRoundTrips)
{
    const Guid guid = Sample();
    memory_ostream out(false);
    // save_object writes a blob tag and the type code ahead of the members; 1149 is 0x047D.
    xtti::save_object(out, &guid, GuidType::Code, GuidType::Code);
    const Bytes expected = {
        0xD7, 0x31,                         // blob tag
        0x04, 0x7D,                         // type code 1149
        0x00, 0x00, 0x00, 0x07,             // m_nodeType
        0x01, 0x02, 0x03, 0x04,             // m_nodeIndex
        0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, // m_deviceId
    };
    EXPECT_EQ(out.m_bytes, expected);

    memory_istream in(out.m_bytes, false);
    // load_object reads the type code and builds a new Guid on the heap, which the caller must
    // delete.
    void* loaded = xtti::load_object(in, GuidType::Code);
    ASSERT_NE(loaded, nullptr);
    ExpectSame(*static_cast<Guid*>(loaded), guid);
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(in.at_end());
    kGuid.Delete(loaded, kGuid);
}

TEST(GuidBinary, DefaultOnATaggedStreamIsThreeMemberBlobsAndDelimit)
{
    const Guid guid;
    memory_ostream out(true, 3);
    kGuid.SaveBinary(out, &guid, kGuid);
    // Each tagged member has a blob tag, its type code and data code (1147 is 0x047B, 2440 is
    // 0x0988), and a four-byte skip counting its payload. The payload follows, and DELIMIT ends
    // the class.
    const Bytes expected = {
        0xD7, 0x31, 0x04, 0x7B, 0x09, 0x88, // blob tag, type 1147, data 2440
        0x00, 0x00, 0x00, 0x04,             // skip
        0x00, 0x00, 0x00, 0x23,             // m_nodeType 35
        0xD7, 0x31, 0x04, 0x7C, 0x09, 0x89, // blob tag, type 1148, data 2441
        0x00, 0x00, 0x00, 0x04,             // skip
        0x00, 0x00, 0x00, 0x00,             // m_nodeIndex 0
        0xD7, 0x31, 0x04, 0x99, 0x09, 0xC2, // blob tag, type 1177, data 2498
        0x00, 0x00, 0x00, 0x06,             // skip
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // m_deviceId
        0xD7, 0x33,                         // DELIMIT
    };
    EXPECT_EQ(out.m_bytes, expected);
    EXPECT_EQ(out.m_failures, 0);
}

TEST(GuidBinary, LoadsFromEitherStreamOverOtherValues)
{
    const Guid guid = Sample();
    for (bool tagged : {false, true}) {
        SCOPED_TRACE(tagged);
        memory_ostream out(tagged);
        kGuid.SaveBinary(out, &guid, kGuid);
        memory_istream in(out.m_bytes, tagged);
        // Every member starts scribbled, so ExpectSame passes only if the load overwrote all
        // three.
        Guid loaded = Scribbled();
        kGuid.LoadBinary(in, &loaded, kGuid);
        ExpectSame(loaded, guid);
        EXPECT_TRUE(in.good());
        EXPECT_TRUE(in.at_end());
    }
}

TEST(GuidBinary, TaggedMembersInAnotherOrderStillLoad)
{
    const Bytes reordered = {
        0xD7, 0x31, 0x04, 0x99, 0x09, 0xC2, // m_deviceId first
        0x00, 0x00, 0x00, 0x06,             //
        0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, //
        0xD7, 0x31, 0x04, 0x7C, 0x09, 0x89, // m_nodeIndex
        0x00, 0x00, 0x00, 0x04,             //
        0x01, 0x02, 0x03, 0x04,             //
        0xD7, 0x33,                         // DELIMIT: m_nodeType keeps its value
    };
    // On a tagged stream the members are found by their tags rather than by position. A member
    // missing before DELIMIT is left as it was.
    memory_istream in(reordered, true);
    Guid loaded = Scribbled();
    kGuid.LoadBinary(in, &loaded, kGuid);
    // m_nodeType was not in the stream, so it keeps Scribbled's value.
    EXPECT_EQ(loaded.m_nodeType, 0xAAAAAAAAu);
    EXPECT_EQ(loaded.m_nodeIndex, 0x01020304u);
    EXPECT_EQ(AddressOf(loaded.m_deviceId), AddressOf(Sample().m_deviceId));
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(in.at_end());
}

// ---- Text element ------------------------------------------------------------------

class GuidText : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.ok()); }

    template <typename Save>
    std::u16string Written(Save save)
    {
        return ts::WrittenText(m_dir, "guid.txt", save);
    }

    temp_dir m_dir;
};

TEST_F(GuidText, DefaultGuidIsTheDocumentedElement)
{
    const Guid guid;
    // The integers appear as decimal content. The device id is DeviceIdType's own element, with
    // the member's data, name and type attributes added, indented inside Vek_Guid.
    const std::u16string expected =
        u"<Vek_Guid type=\"1149\">\n"
        u"    <unsigned_int data=\"2440\" name=\"m_nodeType\" type=\"22\">35</unsigned_int>\n"
        u"    <unsigned_int data=\"2441\" name=\"m_nodeIndex\" type=\"22\">0</unsigned_int>\n"
        u"    <Vek_DeviceId data=\"2498\" name=\"m_deviceId\" type=\"1177\" address=\"000000000000\"></Vek_DeviceId>\n"
        u"</Vek_Guid>\n";
    EXPECT_EQ(Written([&](file_ostream& out) { kGuid.SaveText(out, &guid, kGuid); }), expected);
}

TEST_F(GuidText, ReadsBackOverOtherValues)
{
    const Guid guid = Sample();
    Written([&](file_ostream& out) {
        kGuid.SaveText(out, &guid, kGuid);
        // Two records are written back to back into one file: the plain class element and then an
        // object record. They are read back in that order below.
        xtti::save_object_text(out, &guid, GuidType::Code, GuidType::Code);
    });

    file_handle fd(ts::OpenForReading(m_dir.path("guid.txt")));
    file_istream in(fd.get(), u"guid.txt", 0);
    Guid loaded = Scribbled();
    // LoadText takes the first element and leaves the stream at the object record.
    kGuid.LoadText(in, &loaded, kGuid);
    ExpectSame(loaded, guid);

    // load_object_text allocates a new Guid, which the test deletes afterwards.
    void* object = xtti::load_object_text(in, GuidType::Code);
    ASSERT_NE(object, nullptr);
    ExpectSame(*static_cast<Guid*>(object), guid);
    kGuid.Delete(object, kGuid);

    EXPECT_TRUE(in.good()) << kiv::text<char>(in.core().failure_text_for_testing().c_str()).c_str();
    // A depth of 0 after both reads means every start tag met its end tag.
    EXPECT_EQ(in.m_tagDepth, 0);
}

TEST_F(GuidText, ADeviceElementWithAnotherDataCodeIsMatchedOutOfOrder)
{
    // The device element comes first: its data code is not m_nodeType's, so
    // the class reader finds its member by type and data code.
    const std::u16string stored =
        u"<Vek_Guid type=\"1149\">\n"
        u"    <Vek_DeviceId data=\"2498\" name=\"m_deviceId\" type=\"1177\" address=\"0102030405ff\"></Vek_DeviceId>\n"
        u"    <unsigned_int data=\"2441\" name=\"m_nodeIndex\" type=\"22\">9</unsigned_int>\n"
        u"</Vek_Guid>\n";
    file_handle fd(ts::OpenForReading(m_dir.write_text_file("stored.txt", stored)));
    file_istream in(fd.get(), u"stored.txt", 0);
    Guid loaded = Scribbled();
    kGuid.LoadText(in, &loaded, kGuid);
    // The stored text has no m_nodeType element, so that member keeps its scribbled value.
    // Matching the other two out of order does not disturb it.
    EXPECT_EQ(loaded.m_nodeType, 0xAAAAAAAAu);
    EXPECT_EQ(loaded.m_nodeIndex, 9u);
    EXPECT_EQ(AddressOf(loaded.m_deviceId), (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0xFF}));
    EXPECT_TRUE(in.good()) << kiv::text<char>(in.core().failure_text_for_testing().c_str()).c_str();
    // The class reader must still consume the closing Vek_Guid tag, bringing the depth back to 0.
    EXPECT_EQ(in.m_tagDepth, 0);
}

} // namespace
