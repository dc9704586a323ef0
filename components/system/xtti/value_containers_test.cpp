// The object operations of the standard containers of unsigned numbers and
// of ByteBuffer, registered here with their element types and reached through
// the registry. Binary streams are the memory streams of binary_test_support.h
// (on a tagged stream the skip field is 4 bytes, big-endian, counting the
// payload bytes after it); text archives are real files.

#include "xtti/value_ops.h"

#include "kivlib/stream.h"
#include "kivlib/text.h"
#include "xtti/binary_test_support.h"
#include "xtti/scalar_test_support.h"
#include "xtti/value_byte_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <list>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using xtti::test_support::NumberType;
using Bytes = std::vector<uint8_t>;

// All fifteen slots from the container's operations struct.
template <typename C>
xtti::type_reg Standard(const char* name)
{
    using ops = xtti::standard_container_ops<C>;
    using element = std::remove_const_t<std::remove_reference_t<decltype(*std::declval<C>().begin())>>;
    // The element's type code comes from what dereferencing begin() yields, with reference and
    // const stripped, narrowed to 16 bits for the last slot; no class layout is given, unlike
    // ByteBuffer below.
    return xtti::type_reg(xtti::TypeCode<C>(), name, sizeof(C), 0, nullptr, nullptr, ops::SaveBinary,
                          ops::LoadBinary, ops::SaveText, ops::LoadText, ops::PCtor, ops::Destruct, ops::New,
                          ops::Delete, ops::Clone, ops::Assign, ops::CopyConstruct, ops::Compare, ops::ToText,
                          ops::FromText, ops::Element, static_cast<uint16_t>(xtti::TypeCode<element>()));
}

// ByteBuffer is registered under code 1350 with its class layout, whose only entry is its
// byte-vector base; it has no element slot and element code 0.
xtti::type_reg ByteBufferType()
{
    using ops = xtti::byte_buffer_ops;
    return xtti::type_reg(1350, "ByteBuffer", sizeof(ByteBuffer), 0, &xtti::byte_buffer_layout, nullptr,
                          ops::SaveBinary, ops::LoadBinary, ops::SaveText, ops::LoadText, ops::PCtor, ops::Destruct,
                          ops::New, ops::Delete, ops::Clone, ops::Assign, ops::CopyConstruct, ops::Compare,
                          ops::ToText, ops::FromText, nullptr, 0);
}

// The element types are registered too, since a container's binary payload writes one record per
// element carrying the element's type code, 22 for unsigned int.
const xtti::type_reg g_unsignedChar = NumberType<unsigned char>(17, "unsigned char");
const xtti::type_reg g_unsignedInt = NumberType<uint32_t>(22, "unsigned int");
const xtti::type_reg g_list = Standard<std::list<unsigned int>>("std::list< unsigned int >");
const xtti::type_reg g_set = Standard<std::set<unsigned int>>("std::set< unsigned int >");
const xtti::type_reg g_uintVector = Standard<std::vector<unsigned int>>("std::vector< unsigned int >");
const xtti::type_reg g_byteVector = Standard<std::vector<unsigned char>>("std::vector< unsigned char>");
const xtti::type_reg g_byteBuffer = ByteBufferType();

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::initialised_registry);

// Each lookup starts from cursor 0 and position -1, and passes the container's own type as the
// last argument, as every slot call here does.
const void* ElementAt(const xtti::type_reg& type, const void* container, uint32_t index)
{
    intptr_t cursor = 0;
    intptr_t position = -1;
    return type.Element(index, cursor, position, container, type);
}

uint32_t UnsignedAt(const xtti::type_reg& type, const void* container, uint32_t index)
{
    const void* element = ElementAt(type, container, index);
    // A null result reads as 0xDEAD, a value none of these containers hold, so a missing element
    // cannot pass for a real one.
    return element != nullptr ? *static_cast<const unsigned int*>(element) : 0xDEADu;
}

// ---------------------------------------------------------------------------
// Element

TEST(StandardContainerElement, WalksContainerOrderAndEndsAtTheSize)
{
    const std::set<unsigned int> set = {9, 4, 7};
    // A set walks in sorted order, so index 0 gives 4 although 9 was listed first.
    EXPECT_EQ(UnsignedAt(g_set, &set, 0), 4u);
    EXPECT_EQ(UnsignedAt(g_set, &set, 2), 9u);
    // The slot returns the address of the element inside the container, not of a copy.
    EXPECT_EQ(ElementAt(g_set, &set, 2), &*set.rbegin());
    // Index 3 equals the size, the first index past the end, and gives null.
    EXPECT_EQ(ElementAt(g_set, &set, 3), nullptr);

    const std::list<unsigned int> list = {5, 3, 8};
    EXPECT_EQ(UnsignedAt(g_list, &list, 0), 5u);
    EXPECT_EQ(UnsignedAt(g_list, &list, 1), 3u);
    EXPECT_EQ(ElementAt(g_list, &list, 2), &list.back());
    EXPECT_EQ(ElementAt(g_list, &list, 3), nullptr);

    const std::vector<unsigned int> v = {1, 2};
    EXPECT_EQ(ElementAt(g_uintVector, &v, 1), &v[1]);
    EXPECT_EQ(ElementAt(g_uintVector, &v, 2), nullptr);
    // The largest index also gives null rather than wrapping back into range.
    EXPECT_EQ(ElementAt(g_uintVector, &v, 0xFFFFFFFFu), nullptr);

    const std::vector<unsigned char> bytes = {0x10};
    EXPECT_EQ(ElementAt(g_byteVector, &bytes, 0), &bytes[0]);
    EXPECT_EQ(ElementAt(g_byteVector, &bytes, 1), nullptr);

    const std::list<unsigned int> empty;
    // An empty container gives null even for index 0.
    EXPECT_EQ(ElementAt(g_list, &empty, 0), nullptr);
}

TEST(StandardContainerElement, IgnoresTheCallersCursor)
{
    const std::list<unsigned int> list = {5, 3, 8};
    // Two identical calls from arbitrary cursor and position values give the same element, so the
    // slot does not go on from the cursor it is handed.
    intptr_t cursor = 12345;
    intptr_t position = 99;
    EXPECT_EQ(g_list.Element(1, cursor, position, &list, g_list), &*std::next(list.begin()));
    EXPECT_EQ(g_list.Element(1, cursor, position, &list, g_list), &*std::next(list.begin()));
}

// ---------------------------------------------------------------------------
// Comparison

template <typename C>
int32_t Compared(const xtti::type_reg& type, const C& left, const C& right)
{
    // Passes the addresses of both containers; the sign of the result orders them.
    return type.Compare(&left, &right, type);
}

TEST(StandardContainerCompare, ElementByElementShorterFirst)
{
    using list = std::list<unsigned int>;
    // The longer list orders after when its first two elements match; the extra element's value 0
    // does not matter.
    EXPECT_EQ(Compared(g_list, list{1, 2}, list{1, 2, 0}), -1);
    EXPECT_EQ(Compared(g_list, list{1, 2, 0}, list{1, 2}), 1);
    EXPECT_EQ(Compared(g_list, list{}, list{}), 0);
    // The first differing element, 3 against 2, decides before length, so {1, 3} orders after the
    // longer {1, 2, 9}.
    EXPECT_GT(Compared(g_list, list{1, 3}, list{1, 2, 9}), 0);
    // Elements compare as unsigned int does.
    EXPECT_LT(Compared(g_uintVector, std::vector<unsigned int>{7}, std::vector<unsigned int>{8}), 0);
    // A set walks in ascending order.
    EXPECT_LT(Compared(g_set, std::set<unsigned int>{3, 1}, std::set<unsigned int>{2}), 0);
    // Bytes compare as unsigned numbers, so 0x80 orders after 0x7F.
    EXPECT_GT(Compared(g_byteVector, std::vector<unsigned char>{0x80}, std::vector<unsigned char>{0x7F}), 0);
}

// ---------------------------------------------------------------------------
// Construction, copies and destruction

template <typename C>
void ExpectObjectSlots(const xtti::type_reg& type, const C& sample)
{
    SCOPED_TRACE(type.m_name);
    // A non-empty sample is needed for the emptiness checks on new objects and the equality checks
    // on copies to mean anything.
    ASSERT_FALSE(sample.empty());

    // New gives a heap object in its default, empty state; Delete frees it at the end.
    auto* made = static_cast<C*>(type.New(type));
    EXPECT_TRUE(made->empty());
    type.Assign(made, &sample, type);
    EXPECT_TRUE(*made == sample);
    // Assigning an object to itself must leave its contents intact.
    type.Assign(made, made, type);
    EXPECT_TRUE(*made == sample);

    // Clearing the clone below must not touch the sample, which shows Clone copied the elements.
    auto* clone = static_cast<C*>(type.Clone(&sample, type));
    EXPECT_TRUE(*clone == sample);
    // The copy is its own.
    clone->clear();
    EXPECT_FALSE(sample.empty());

    // Aligned raw storage for the in-place slots: PCtor constructs, Destruct ends the object, and
    // CopyConstruct then reuses the same bytes.
    alignas(C) unsigned char storage[sizeof(C)];
    type.PCtor(storage, type);
    EXPECT_TRUE(reinterpret_cast<C*>(storage)->empty());
    // Destroying first keeps every construction in the storage paired with one destruction.
    type.Destruct(storage, type);
    type.CopyConstruct(storage, &sample, type);
    EXPECT_TRUE(*reinterpret_cast<C*>(storage) == sample);
    // Destruct frees what the copy holds (the sanitizer build reports a leak otherwise).
    type.Destruct(storage, type);

    type.Delete(clone, type);
    type.Delete(made, type);
    // Delete with null has no effect.
    type.Delete(nullptr, type);
}

TEST(StandardContainerObjects, ConstructCopyAndDestroy)
{
    // The list keeps its duplicate 3, so copies must keep repeated elements.
    ExpectObjectSlots(g_list, std::list<unsigned int>{3, 3, 1});
    ExpectObjectSlots(g_set, std::set<unsigned int>{3, 1});
    // 4000000000 is beyond a signed 32-bit int, so copies must keep the full unsigned value.
    ExpectObjectSlots(g_uintVector, std::vector<unsigned int>{4000000000u, 0});
    ExpectObjectSlots(g_byteVector, std::vector<unsigned char>{0, 0xFF});
    // ByteBuffer goes through its own operations struct, and the same object slots must hold for
    // it.
    ExpectObjectSlots(g_byteBuffer, ByteBuffer{1, 2, 3});
}

TEST(StandardContainerObjects, VectorsStartWithThreeNullPointers)
{
    alignas(std::vector<unsigned int>) unsigned char storage[sizeof(std::vector<unsigned int>)];
    // Filling the bytes with 0xA5 first shows that PCtor writes every byte itself.
    std::fill(std::begin(storage), std::end(storage), 0xA5);
    g_uintVector.PCtor(storage, g_uintVector);
    EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](unsigned char b) { return b == 0; }));
    g_uintVector.Destruct(storage, g_uintVector);
}

TEST(StandardContainerObjects, TextConversionsDoNothing)
{
    const std::set<unsigned int> set = {1};
    // The text starts as "kept", so any append by ToText or consumption by FromText would change
    // it.
    kiv::text<char16_t> text(u"kept");
    g_set.ToText(text, &set, g_set);
    EXPECT_EQ(xtti::test_support::Str(text), u"kept");
    std::list<unsigned int> list = {2};
    // FromText leaves both the list and the text as they were.
    g_list.FromText(text, &list, g_list);
    EXPECT_EQ(list, (std::list<unsigned int>{2}));
    EXPECT_EQ(xtti::test_support::Str(text), u"kept");

    ByteBuffer buffer{7};
    // ByteBuffer's FromText does the same, keeping the buffer's byte 7.
    g_byteBuffer.FromText(text, &buffer, g_byteBuffer);
    EXPECT_EQ(buffer, (ByteBuffer{7}));
    EXPECT_EQ(xtti::test_support::Str(text), u"kept");
}

TEST(StandardContainerBinary, SlotsCarryTheContainerPayload)
{
    const std::vector<unsigned int> v = {5, 6};
    memory_ostream out(false);
    // On an untagged stream the vector writes its 4-byte big-endian count, then per element the
    // bytes 0xD7 0x31, unsigned int's type code 0x0016 (22) and the 4-byte value.
    g_uintVector.SaveBinary(out, &v, g_uintVector);
    EXPECT_EQ(out.m_bytes, (Bytes{
                               0x00, 0x00, 0x00, 0x02,             // count
                               0xD7, 0x31, 0x00, 0x16,             // record of unsigned int
                               0x00, 0x00, 0x00, 0x05,             //
                               0xD7, 0x31, 0x00, 0x16,             // record of unsigned int
                               0x00, 0x00, 0x00, 0x06,             //
                           }));
    std::set<unsigned int> loaded = {9};
    memory_istream in(out.m_bytes, false);
    // The payload carries no container identity: a vector's bytes load into a set, replacing its
    // old element 9.
    g_set.LoadBinary(in, &loaded, g_set);
    EXPECT_EQ(loaded, (std::set<unsigned int>{5, 6}));
}

// ---------------------------------------------------------------------------
// ByteBuffer

TEST(ByteBufferLayout, IsItsBaseOnly)
{
    // The layout has no members, one base and no conversions.
    const xtti::class_layout& layout = xtti::byte_buffer_layout;
    EXPECT_EQ(layout.m_members, 0);
    ASSERT_EQ(layout.m_bases, 1);
    EXPECT_EQ(layout.m_conversions, nullptr);
    const xtti::class_entry& base = layout.m_entries[0];
    // Type code 1349 and data code 2851 are what the archive writes as the type and data
    // attributes of the vector element.
    EXPECT_EQ(base.m_typeCode, 1349);
    EXPECT_EQ(base.m_dataCode, 2851);
    EXPECT_EQ(base.m_flags, xtti::entry_flag::no_name);
    EXPECT_EQ(std::u16string(base.m_name), u"std::vector< unsigned char >");
    // The offset the entry gives is where the base really lies.
    ByteBuffer buffer;
    const auto* asBase = static_cast<const std::vector<unsigned char>*>(&buffer);
    // The base's real offset is measured from the object's start, so the test fails if the
    // layout's m_offset ever differs from where the compiler placed the base.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(asBase) - reinterpret_cast<const unsigned char*>(&buffer),
              base.m_offset);

    // 77 must be overwritten; FindMember reports the base entry at offset 0.
    uint32_t offset = 77;
    EXPECT_EQ(xtti::FindMember(g_byteBuffer, 1349, offset), &base);
    EXPECT_EQ(offset, 0u);
}

TEST(ByteBufferBinary, CountBytesAndDelimitOnATaggedStream)
{
    const ByteBuffer buffer{0x01, 0x02, 0xFF};
    // On a tagged stream: the count, the raw bytes one each with no per-element records, then
    // DELIMIT.
    memory_ostream tagged(true);
    g_byteBuffer.SaveBinary(tagged, &buffer, g_byteBuffer);
    EXPECT_EQ(tagged.m_bytes, (Bytes{
                                  0x00, 0x00, 0x00, 0x03, // count
                                  0x01, 0x02, 0xFF,       // the bytes
                                  0xD7, 0x33,             // DELIMIT
                              }));
    // An untagged stream gets the same count and bytes without DELIMIT.
    memory_ostream untagged(false);
    g_byteBuffer.SaveBinary(untagged, &buffer, g_byteBuffer);
    EXPECT_EQ(untagged.m_bytes, (Bytes{0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0xFF}));

    const ByteBuffer empty;
    memory_ostream none(true);
    g_byteBuffer.SaveBinary(none, &empty, g_byteBuffer);
    // An empty buffer still writes a zero count, and DELIMIT on a tagged stream.
    EXPECT_EQ(none.m_bytes, (Bytes{0x00, 0x00, 0x00, 0x00, 0xD7, 0x33}));
}

TEST(ByteBufferBinary, LoadsBackOnEitherStream)
{
    for (bool tagged : {true, false}) {
        const ByteBuffer stored{0x00, 0x80, 0x7F};
        memory_ostream out(tagged);
        g_byteBuffer.SaveBinary(out, &stored, g_byteBuffer);
        // Starting from five 9s shows that loading replaces the old contents rather than
        // appending.
        ByteBuffer loaded{9, 9, 9, 9, 9};
        memory_istream in(out.m_bytes, tagged);
        g_byteBuffer.LoadBinary(in, &loaded, g_byteBuffer);
        EXPECT_TRUE(in.good()) << tagged;
        // at_end shows the load read the whole payload, DELIMIT included on a tagged stream.
        EXPECT_TRUE(in.at_end()) << tagged;
        EXPECT_EQ(loaded, stored) << tagged;
    }
}

TEST(ByteBufferBinary, TaggedLoadRequiresDelimit)
{
    ByteBuffer loaded;
    // Count 1, byte 0x41, then 0x1234 where DELIMIT belongs.
    memory_istream in({0x00, 0x00, 0x00, 0x01, 0x41, 0x12, 0x34}, true);
    g_byteBuffer.LoadBinary(in, &loaded, g_byteBuffer);
    // 55091 is 0xD733, the DELIMIT bytes read as a big-endian number, and 4660 is 0x1234.
    EXPECT_EQ(in.m_message, u"expected tag 55091, got 4660");
    // The byte read before the failed tag is kept.
    EXPECT_EQ(loaded, (ByteBuffer{0x41}));
}

TEST(ByteBufferBinary, ShortStreamsDoNotAllocateTheStoredCount)
{
    // A count that the stream cannot back.
    ByteBuffer loaded{1};
    // Count 0xFFFFFFFF backed by only two bytes: the load stops with "end of data" after those
    // two.
    memory_istream in({0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x0B}, true);
    g_byteBuffer.LoadBinary(in, &loaded, g_byteBuffer);
    EXPECT_EQ(in.m_message, u"end of data");
    EXPECT_EQ(loaded, (ByteBuffer{0x0A, 0x0B}));
    // A capacity of at most 65536 shows the buffer grew with the bytes that arrived, not to the
    // stored count.
    EXPECT_LE(loaded.capacity(), 65536u);

    // No count at all.
    ByteBuffer none{1, 2};
    // Three bytes cannot make a 4-byte count; the stream fails and the old bytes {1, 2} are
    // dropped.
    memory_istream noCount({0x00, 0x00, 0x01}, false);
    g_byteBuffer.LoadBinary(noCount, &none, g_byteBuffer);
    EXPECT_FALSE(noCount.good());
    EXPECT_TRUE(none.empty());
}

TEST(ByteBufferCompare, BytesAsUnsignedNumbersShorterFirst)
{
    EXPECT_EQ(Compared(g_byteBuffer, ByteBuffer{1, 2}, ByteBuffer{1, 2, 0}), -1);
    EXPECT_EQ(Compared(g_byteBuffer, ByteBuffer{1, 2, 0}, ByteBuffer{1, 2}), 1);
    // The first byte decides before length: 0x80 orders after 0x7F although the right side is
    // longer.
    EXPECT_GT(Compared(g_byteBuffer, ByteBuffer{0x80}, ByteBuffer{0x7F, 0xFF}), 0);
    // 0x00 against 0x01 decides although the left side is longer.
    EXPECT_LT(Compared(g_byteBuffer, ByteBuffer{0x00, 0xFF}, ByteBuffer{0x01}), 0);
    EXPECT_EQ(Compared(g_byteBuffer, ByteBuffer{}, ByteBuffer{}), 0);
    EXPECT_EQ(Compared(g_byteBuffer, ByteBuffer{5, 6}, ByteBuffer{5, 6}), 0);
}

TEST(ByteBufferText, DisplayFormIsEmpty)
{
    const ByteBuffer buffer{0x41};
    kiv::text<char16_t> text(u"x");
    g_byteBuffer.ToText(text, &buffer, g_byteBuffer);
    // ToText appends nothing, so the text keeps only its "x".
    EXPECT_EQ(xtti::test_support::Str(text), u"x");
}

class ByteBufferArchive : public ::testing::Test {
public:
    // Stops each test at once if m_files does not report ok.
    void SetUp() override { ASSERT_TRUE(m_files.ok()); }

    std::u16string Save(const ByteBuffer& buffer) { return m_files.save(g_byteBuffer, &buffer); }
    // The reader's state bits.
    uint32_t Load(const std::u16string& units, ByteBuffer& buffer)
    {
        // A result of 0, as the tests expect, means no state bit is set.
        return m_files.load(g_byteBuffer, units, &buffer);
    }

    xtti::test_support::element_files m_files;
};

TEST_F(ByteBufferArchive, ClassElementAroundTheVectorElement)
{
    // The class element wraps one element for its base with data, type and size attributes; each
    // byte becomes an unsigned_char element of type 17 written as its character.
    EXPECT_EQ(Save(ByteBuffer{'A', 'B'}),
              u"<ByteBuffer type=\"1350\">\n"
              u"    <std_vectorTunsigned_charT data=\"2851\" type=\"1349\" size=\"2\">\n"
              u"        <unsigned_char type=\"17\">A</unsigned_char>\n"
              u"        <unsigned_char type=\"17\">B</unsigned_char>\n"
              u"    </std_vectorTunsigned_charT>\n"
              u"</ByteBuffer>\n");
}

TEST_F(ByteBufferArchive, LoadsBack)
{
    // '<' and '&' are markup characters and 0x7F and 0x01 are control bytes, so each must survive
    // the archive's text form.
    const ByteBuffer stored{'x', '<', '&', 0x7F, 0x01};
    // Seven old bytes, more than the five stored, must be replaced rather than partly kept.
    ByteBuffer loaded{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(Load(Save(stored), loaded), 0u);
    EXPECT_EQ(loaded, stored);

    ByteBuffer empty{1};
    // A saved empty buffer loads as empty, clearing the old byte.
    EXPECT_EQ(Load(Save(ByteBuffer{}), empty), 0u);
    EXPECT_TRUE(empty.empty());
}

} // namespace
