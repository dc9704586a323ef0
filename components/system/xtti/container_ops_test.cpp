// The container type operations over the element and container types that
// this program registers with their real operations; the registry is
// initialised before the first test. Binary streams are the memory streams
// of binary_test_support.h (on a tagged stream the skip field is 4 bytes,
// big-endian, counting the payload bytes after it); text archives are real
// files.

#include "xtti/container_ops.h"

#include "kivlib/stream.h"
#include "kivlib/vector.h"
#include "xtti/binary_test_support.h"
#include "xtti/generic.h"
#include "xtti/scalar_ops.h"
#include "xtti/scalar_test_support.h"
#include "xtti/stream_failure.h"
#include "xtti/text_archive.h"
#include "xtti/text_test_support.h"
#include "xtti/type_reg.h"
#include "xtti/type_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <list>
#include <set>
#include <string>
#include <vector>

namespace {

using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using xtti::test_support::NumberType;
using Bytes = std::vector<uint8_t>;
namespace ts = kiv::test_support;

// ---------------------------------------------------------------------------
// Registered types

template <typename T>
xtti::type_reg Vector(uint32_t code, const char* name)
{
    using ops = xtti::vector_ops<T>;
    // The element code in the last slot comes from TypeCode<T>(), narrowed to 16 bits, so each
    // kiv::vector type names its element type by that type's registered code. For int this is 21,
    // the code kInt registers.
    return xtti::type_reg(code, name, sizeof(kiv::vector<T>), 0, nullptr, nullptr, ops::SaveBinary, ops::LoadBinary,
                          ops::SaveText, ops::LoadText, ops::PCtor, ops::Destruct, ops::New, ops::Delete, ops::Clone,
                          ops::Assign, ops::CopyConstruct, xtti::CompareContainer, ops::ToText, ops::FromText,
                          ops::Element, static_cast<uint16_t>(xtti::TypeCode<T>()));
}

// The standard containers' other slots are the value types' own; the payloads
// are what is tested here.
template <typename C>
xtti::type_reg Standard(const char* name, uint16_t elementCode)
{
    using ops = xtti::container_ops<C>;
    // The registration code comes from TypeCode<C>() rather than from an argument, so the code
    // each standard container gets is whatever TypeCode reports: 1312, 1311, 1349 and 1313 in the
    // test below. Only the binary and text payload slots are filled; every other slot, Compare and
    // Element included, is null here.
    return xtti::type_reg(xtti::TypeCode<C>(), name, sizeof(C), 0, nullptr, nullptr, ops::SaveBinary,
                          ops::LoadBinary, ops::SaveText, ops::LoadText, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, elementCode);
}

// These codes are the ones TypeCode<T>() must return for the number types. ContainerTypeCodes
// checks each of them, and every binary element record below carries one of them, such as 0x0016
// for 22 and 0x0011 for 17.
const xtti::type_reg kUnsignedChar = NumberType<unsigned char>(17, "unsigned char");
const xtti::type_reg kShort = NumberType<int16_t>(19, "short");
const xtti::type_reg kUnsignedShort = NumberType<uint16_t>(20, "unsigned short");
const xtti::type_reg kInt = NumberType<int32_t>(21, "int");
const xtti::type_reg kUnsignedInt = NumberType<uint32_t>(22, "unsigned int");
// An alias of unsigned int, as element records may carry.
const xtti::RegisterAlias kAlias1135(1135, 22);

// Each vector code is also the value of the type attribute in the text archives. For example, 368
// appears in the kiv::vector<short> element, and WrongContainerTypeIsAMismatch relies on it.
const xtti::type_reg kVectorInt = Vector<int>(491, "kiv::vector<int>");
const xtti::type_reg kVectorShort = Vector<short>(368, "kiv::vector<short>");
const xtti::type_reg kVectorUnsignedInt = Vector<unsigned int>(233, "kiv::vector<unsigned int>");
const xtti::type_reg kVectorUnsignedShort = Vector<unsigned short>(487, "kiv::vector<unsigned short>");

// The element codes 17 and 22 match kUnsignedChar and kUnsignedInt. The loads resolve element
// records, and the alias 1135, against these registrations.
const xtti::type_reg kByteVector = Standard<std::vector<unsigned char>>("std::vector< unsigned char>", 17);
const xtti::type_reg kUintList = Standard<std::list<unsigned int>>("std::list< unsigned int >", 22);
const xtti::type_reg kUintSet = Standard<std::set<unsigned int>>("std::set< unsigned int >", 22);
const xtti::type_reg kUintVector = Standard<std::vector<unsigned int>>("std::vector< unsigned int >", 22);

// Google Test takes ownership of the environment and runs its SetUp before the first test. Holding
// the pointer in a namespace-scope constant makes the call happen during static initialisation.
const ::testing::Environment* const kRegistry =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::initialised_registry);

template <typename T>
kiv::vector<T> Make(std::initializer_list<T> values)
{
    // The vector is sized to the list's length first, so each value can be assigned by index with
    // no growth.
    kiv::vector<T> v(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (T value : values)
        v[i++] = value;
    return v;
}

// The elements are copied into a std::vector so that EXPECT_EQ can compare and print them. The
// copy does not keep kiv::vector's capacity; the tests check capacity separately.
template <typename T>
std::vector<T> Elements(const kiv::vector<T>& v)
{
    return std::vector<T>(v.begin(), v.end());
}

// What a container holds, in a form that compares.
template <typename T>
std::vector<T> Contents(const kiv::vector<T>& v)
{
    // For a kiv::vector argument both Contents overloads match. This one is chosen because it is
    // more specialised, so kiv::vector is compared by its elements.
    return Elements(v);
}
// Standard containers already compare with ==, so they are returned as they are.
template <typename C>
const C& Contents(const C& c)
{
    return c;
}

// ---------------------------------------------------------------------------
// Typed lookups

TEST(ContainerTypeCodes, AreTheRegisteredCodes)
{
    // Each code here must equal the code the matching registration above uses. LookupType and
    // every record tag depend on that.
    EXPECT_EQ(xtti::TypeCode<short>(), 19u);
    EXPECT_EQ(xtti::TypeCode<unsigned short>(), 20u);
    EXPECT_EQ(xtti::TypeCode<int>(), 21u);
    EXPECT_EQ(xtti::TypeCode<unsigned int>(), 22u);
    EXPECT_EQ(xtti::TypeCode<unsigned char>(), 17u);
    EXPECT_EQ(xtti::TypeCode<std::list<unsigned int>>(), 1312u);
    EXPECT_EQ(xtti::TypeCode<std::set<unsigned int>>(), 1311u);
    EXPECT_EQ(xtti::TypeCode<std::vector<unsigned char>>(), 1349u);
    EXPECT_EQ(xtti::TypeCode<kiv::vector<short>>(), 368u);
    EXPECT_EQ(xtti::TypeCode<kiv::vector<unsigned short>>(), 487u);
    EXPECT_EQ(xtti::TypeCode<kiv::vector<int>>(), 491u);
    EXPECT_EQ(xtti::TypeCode<kiv::vector<unsigned int>>(), 233u);
    EXPECT_EQ(xtti::TypeCode<std::vector<unsigned int>>(), 1313u);
}

TEST(ContainerLookupType, GivesTheDescriptorRegisteredUnderTheCode)
{
    // The addresses are compared, not the contents: LookupType must return the very descriptor
    // object registered under the type's code, not a copy.
    EXPECT_EQ(&xtti::LookupType<kiv::vector<unsigned short>>(), &kVectorUnsignedShort);
    EXPECT_EQ(&xtti::LookupType<std::set<unsigned int>>(), &kUintSet);
    EXPECT_EQ(&xtti::LookupType<short>(), &kShort);
}

// ---------------------------------------------------------------------------
// Binary payloads

Bytes Saved(const xtti::type_reg& type, const void* object, bool tagged)
{
    // The tagged flag decides whether the stream writes skip fields and DELIMIT. Any failure
    // reported while saving fails the test, because no save here should fail.
    memory_ostream out(tagged);
    type.SaveBinary(out, object, type);
    EXPECT_EQ(out.m_failures, 0);
    return out.m_bytes;
}

TEST(ContainerBinary, VectorOfShortWritesElementPayloads)
{
    // The count is four big-endian bytes. Each short follows as two bytes with no record tag; -2
    // is 0xFFFE in two's complement. Only the tagged stream appends DELIMIT, so the untagged bytes
    // are the tagged ones without their last two.
    const kiv::vector<short> v = Make<short>({1, -2});
    const Bytes tagged = {
        0x00, 0x00, 0x00, 0x02, // count
        0x00, 0x01,             // 1
        0xFF, 0xFE,             // -2
        0xD7, 0x33,             // DELIMIT
    };
    EXPECT_EQ(Saved(kVectorShort, &v, true), tagged);
    EXPECT_EQ(Saved(kVectorShort, &v, false), Bytes(tagged.begin(), tagged.end() - 2));
}

TEST(ContainerBinary, StandardVectorWritesObjectRecords)
{
    // Standard containers write each element as a full record: a blob tag and type 22, then, on a
    // tagged stream only, a 4-byte skip of 4, then the payload. A record is therefore 12 bytes
    // tagged and 8 untagged.
    const std::vector<unsigned int> v = {5, 6};
    const Bytes tagged = {
        0x00, 0x00, 0x00, 0x02, // count
        0xD7, 0x31, 0x00, 0x16, // blob tag, type 22
        0x00, 0x00, 0x00, 0x04, // skip: 4 payload bytes
        0x00, 0x00, 0x00, 0x05, // 5
        0xD7, 0x31, 0x00, 0x16, // blob tag, type 22
        0x00, 0x00, 0x00, 0x04, // skip
        0x00, 0x00, 0x00, 0x06, // 6
        0xD7, 0x33,             // DELIMIT
    };
    EXPECT_EQ(Saved(kUintVector, &v, true), tagged);
    const Bytes untagged = {
        0x00, 0x00, 0x00, 0x02, // count
        0xD7, 0x31, 0x00, 0x16, // blob tag, type 22
        0x00, 0x00, 0x00, 0x05, // 5
        0xD7, 0x31, 0x00, 0x16, // blob tag, type 22
        0x00, 0x00, 0x00, 0x06, // 6
    };
    EXPECT_EQ(Saved(kUintVector, &v, false), untagged);
}

TEST(ContainerBinary, EmptyVectorIsItsCountAloneAndLoadsBackWithoutBlock)
{
    // An empty vector is four zero count bytes, followed by DELIMIT on a tagged stream.
    const kiv::vector<int> empty;
    const Bytes tagged = {
        0x00, 0x00, 0x00, 0x00, // count
        0xD7, 0x33,             // DELIMIT
    };
    EXPECT_EQ(Saved(kVectorInt, &empty, true), tagged);
    EXPECT_EQ(Saved(kVectorInt, &empty, false), Bytes({0x00, 0x00, 0x00, 0x00}));

    // The target starts with two elements. After the load it must have size and capacity 0 and a
    // null begin, so loading an empty payload frees the old block rather than keeping it. at_end
    // shows that DELIMIT was read.
    kiv::vector<int> loaded = Make<int>({4, 5});
    memory_istream in(tagged, true);
    kVectorInt.LoadBinary(in, &loaded, kVectorInt);
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(loaded.size(), 0u);
    EXPECT_EQ(loaded.capacity(), 0u);
    EXPECT_EQ(loaded.begin(), nullptr);
}

TEST(ContainerBinary, SetSavesInAscendingOrder)
{
    // Written from {3,1,2}, the records come out in the set's ascending order 1, 2, 3, because the
    // save walks the set in iteration order.
    const std::set<unsigned int> s = {3, 1, 2};
    const Bytes untagged = {
        0x00, 0x00, 0x00, 0x03, // count
        0xD7, 0x31, 0x00, 0x16, // blob tag, type 22
        0x00, 0x00, 0x00, 0x01, // 1
        0xD7, 0x31, 0x00, 0x16, //
        0x00, 0x00, 0x00, 0x02, // 2
        0xD7, 0x31, 0x00, 0x16, //
        0x00, 0x00, 0x00, 0x03, // 3
    };
    EXPECT_EQ(Saved(kUintSet, &s, false), untagged);
}

TEST(ContainerBinary, ByteVectorCountsBytesAndRecordsEachByte)
{
    // The count is of bytes (2), and each byte still gets its own record with a 1-byte skip field.
    // Loading into {9,9,9} must replace those three bytes rather than append to them.
    const std::vector<unsigned char> v = {0x41, 0xFF};
    const Bytes tagged = {
        0x00, 0x00, 0x00, 0x02, // count: bytes
        0xD7, 0x31, 0x00, 0x11, // blob tag, type 17
        0x00, 0x00, 0x00, 0x01, // skip: 1 byte
        0x41,                   //
        0xD7, 0x31, 0x00, 0x11, // blob tag, type 17
        0x00, 0x00, 0x00, 0x01, // skip
        0xFF,                   //
        0xD7, 0x33,             // DELIMIT
    };
    EXPECT_EQ(Saved(kByteVector, &v, true), tagged);
    std::vector<unsigned char> loaded = {9, 9, 9};
    memory_istream in(tagged, true);
    kByteVector.LoadBinary(in, &loaded, kByteVector);
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(loaded, v);
}

TEST(ContainerBinary, CountsOf16And32BitElementsAreElementsNotBytes)
{
    const kiv::vector<unsigned short> shorts = Make<unsigned short>({1, 2, 3});
    const kiv::vector<unsigned int> ints = Make<unsigned int>({1, 2, 3});
    // Byte 3 is the low byte of the count. Three elements must give 3 there, not the 6 or 12 bytes
    // they occupy.
    EXPECT_EQ(Bytes(Saved(kVectorUnsignedShort, &shorts, false)).at(3), 3);
    EXPECT_EQ(Bytes(Saved(kVectorUnsignedInt, &ints, false)).at(3), 3);
}

// Saves and loads back every container type on both kinds of stream.
template <typename C>
void ExpectRoundTrip(const xtti::type_reg& type, const C& value, C loaded)
{
    // Each stream kind loads into a fresh copy of `loaded`. That starting value is usually
    // non-empty, which shows that the load replaces contents rather than appending.
    for (bool tagged : {true, false}) {
        SCOPED_TRACE(tagged ? "tagged" : "untagged");
        memory_istream in(Saved(type, &value, tagged), tagged);
        C into = loaded;
        type.LoadBinary(in, &into, type);
        EXPECT_TRUE(in.good());
        EXPECT_TRUE(in.at_end());
        // `good` and `at_end` together require the load to read every byte, DELIMIT included,
        // without a failure.
        EXPECT_TRUE(Contents(into) == Contents(value));
    }
}

TEST(ContainerBinary, EveryContainerTypeRoundTrips)
{
    // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // an int. The list case repeats 3, which must survive, and the set target overlaps the stored
    // values at 2.
    ExpectRoundTrip(kVectorInt, Make<int>({-1, 0, 2147483647, -2147483647 - 1}), Make<int>({9}));
    ExpectRoundTrip(kVectorShort, Make<short>({-32768, 32767, 0}), kiv::vector<short>());
    ExpectRoundTrip(kVectorUnsignedInt, Make<unsigned int>({0xFFFFFFFFu, 7}), Make<unsigned int>({1, 2, 3, 4}));
    ExpectRoundTrip(kVectorUnsignedShort, Make<unsigned short>({65535, 1}), kiv::vector<unsigned short>());
    ExpectRoundTrip(kByteVector, std::vector<unsigned char>{0, 0x80, 0xFF}, std::vector<unsigned char>{1});
    ExpectRoundTrip(kUintList, std::list<unsigned int>{3, 1, 3, 0xFFFFFFFFu}, std::list<unsigned int>{8, 9});
    ExpectRoundTrip(kUintSet, std::set<unsigned int>{1, 2, 3}, std::set<unsigned int>{2, 40});
    ExpectRoundTrip(kUintVector, std::vector<unsigned int>{}, std::vector<unsigned int>{1, 2});
}

TEST(ContainerBinary, KivVectorLoadsIntoAnExactBlock)
{
    const kiv::vector<unsigned int> stored = Make<unsigned int>({1, 2, 3});
    // The target starts with 100 elements, yet its capacity after loading 3 must be exactly 3. The
    // old block is not reused, and the new one is sized to the count.
    kiv::vector<unsigned int> loaded(100, 0);
    memory_istream in(Saved(kVectorUnsignedInt, &stored, true), true);
    kVectorUnsignedInt.LoadBinary(in, &loaded, kVectorUnsignedInt);
    EXPECT_EQ(loaded.capacity(), 3u);
    EXPECT_EQ(Elements(loaded), (std::vector<unsigned int>{1, 2, 3}));
}

TEST(ContainerBinary, StandardVectorKeepsItsBlock)
{
    const std::vector<unsigned int> stored = {1, 2, 3};
    std::vector<unsigned int> loaded = {7};
    // Unlike kiv::vector, a std::vector target keeps its reserved capacity of 100 through the
    // load. Its old element 7 is still replaced.
    loaded.reserve(100);
    memory_istream in(Saved(kUintVector, &stored, true), true);
    kUintVector.LoadBinary(in, &loaded, kUintVector);
    EXPECT_EQ(loaded.capacity(), 100u);
    EXPECT_EQ(loaded, stored);
}

TEST(ContainerBinary, SetDropsARepeatedValue)
{
    // This is a hand-written payload whose second record repeats 5.
    const Bytes untagged = {
        0x00, 0x00, 0x00, 0x02, // count
        0xD7, 0x31, 0x00, 0x16, // blob tag, type 22
        0x00, 0x00, 0x00, 0x05, // 5
        0xD7, 0x31, 0x00, 0x16, //
        0x00, 0x00, 0x00, 0x05, // 5 again
    };
    std::set<unsigned int> loaded = {1};
    memory_istream in(untagged, false);
    kUintSet.LoadBinary(in, &loaded, kUintSet);
    // at_end shows that the repeated record is read and then dropped, not left unread. The set's
    // earlier value 1 is gone, so the load replaces the contents.
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(loaded, (std::set<unsigned int>{5}));
}

TEST(ContainerBinary, NullAndAliasRecordsInAList)
{
    // The null record is a blob tag with type 0 and nothing after it. 0x046F is 1135, which
    // kAlias1135 maps to 22, so its payload loads as an unsigned int.
    const Bytes tagged = {
        0x00, 0x00, 0x00, 0x03, // count
        0xD7, 0x31, 0x00, 0x16, // blob tag, type 22
        0x00, 0x00, 0x00, 0x04, // skip
        0x00, 0x00, 0x00, 0x07, // 7
        0xD7, 0x31, 0x00, 0x00, // null record: no skip field, no payload
        0xD7, 0x31, 0x04, 0x6F, // blob tag, type 1135 (an alias of 22)
        0x00, 0x00, 0x00, 0x04, // skip
        0x00, 0x00, 0x00, 0x09, // 9
        0xD7, 0x33,             // DELIMIT
    };
    std::list<unsigned int> loaded = {1, 2, 3, 4};
    memory_istream in(tagged, true);
    kUintList.LoadBinary(in, &loaded, kUintList);
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(in.at_end());
    // The null record adds no element, and the aliased record adds 9. Of the four original values,
    // none remain.
    EXPECT_EQ(loaded, (std::list<unsigned int>{7, 9}));
}

TEST(ContainerBinary, MissingDelimitFailsTheStream)
{
    // The element loads, but the two bytes after it are not DELIMIT.
    const Bytes noDelimit = {
        0x00, 0x00, 0x00, 0x01, // count
        0x00, 0x07,             // 7
        0x12, 0x34,             // where DELIMIT belongs
    };
    kiv::vector<short> loaded;
    memory_istream in(noDelimit, true);
    kVectorShort.LoadBinary(in, &loaded, kVectorShort);
    // The message gives the tags in decimal: 0xD733 is 55091 and 0x1234 is 4660. The element read
    // before the bad tag is kept.
    EXPECT_EQ(in.m_message, u"expected tag 55091, got 4660");
    EXPECT_EQ(Elements(loaded), (std::vector<short>{7}));

    const Bytes setNoDelimit = {
        0x00, 0x00, 0x00, 0x00, // count
        0xD7, 0x31,             // a blob tag where DELIMIT belongs
    };
    std::set<unsigned int> set;
    memory_istream setIn(setNoDelimit, true);
    kUintSet.LoadBinary(setIn, &set, kUintSet);
    // A count of zero still requires DELIMIT. Here 0xD731, which is 55089, stands where it
    // belongs.
    EXPECT_EQ(setIn.m_message, u"expected tag 55091, got 55089");
}

// A count that cannot be read is never used; the container is emptied.
TEST(ContainerBinary, UnreadableCountLeavesTheContainerEmpty)
{
    // Only three bytes follow, so reading the four-byte count fails.
    const Bytes shortCount = {0x00, 0x00, 0x01}; // three of the count's four bytes
    kiv::vector<int> v = Make<int>({1, 2});
    memory_istream in(shortCount, false);
    kVectorInt.LoadBinary(in, &v, kVectorInt);
    EXPECT_FALSE(in.good());
    // The old block is released, not just the size cleared, so begin is null.
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.begin(), nullptr);

    std::list<unsigned int> list = {1, 2};
    memory_istream listIn(shortCount, true);
    kUintList.LoadBinary(listIn, &list, kUintList);
    // Exactly one failure is reported, so no element read is attempted after the count fails.
    EXPECT_EQ(listIn.m_failures, 1);
    EXPECT_TRUE(list.empty());
}

// This is one oversize case: a label for SCOPED_TRACE, the descriptor to load with, and the count
// to store.
struct oversize_case {
    const char* what;
    const xtti::type_reg* type;
    uint32_t count;
};

// A stored count whose elements exceed the vector's limit must not reach its
// trap: the load fails the stream and leaves the vector empty.
TEST(ContainerBinary, CountBeyondTheVectorLimitFailsTheStream)
{
    // The int and short cases come one past counts whose byte sizes are equal: 4194304 × 4 and
    // 8388608 × 2 are both 16777216. For the unsigned short case, 0x80000000 × 2 is 2^32, which is
    // 0 in 32 bits, and it must still be rejected.
    const oversize_case cases[] = {
        {"int, one past the limit", &kVectorInt, 4194305},
        {"unsigned int, largest count", &kVectorUnsignedInt, 0xFFFFFFFFu},
        {"short, one past the limit", &kVectorShort, 8388609},
        {"unsigned short, count wraps in 32 bits", &kVectorUnsignedShort, 0x80000000u},
    };
    for (const oversize_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is written big-endian by shifting, followed by four bytes that are never read
        // as elements.
        const Bytes stored = {
            static_cast<uint8_t>(c.count >> 24), static_cast<uint8_t>(c.count >> 16), // count
            static_cast<uint8_t>(c.count >> 8), static_cast<uint8_t>(c.count),       //
            0x00, 0x01, 0x00, 0x02,                                                    // elements
        };
        // Every vector type has the same layout, so one object serves them all.
        kiv::vector<int> v = Make<int>({1});
        // Every loader is given a kiv::vector<int> object, relying on the shared layout the
        // comment above states.
        memory_istream in(stored, true);
        c.type->LoadBinary(in, &v, *c.type);
        // The message shows the count in decimal, as it was stored. Widening each ASCII char to
        // char16_t builds the expected UTF-16 text.
        EXPECT_EQ(in.m_failures, 1);
        const std::string count = std::to_string(c.count);
        EXPECT_EQ(in.m_message, u"vector of " + std::u16string(count.begin(), count.end()) +
                                    u" elements exceeds the size limit");
        // A rejected count must leave the vector empty, with no block, whatever it held before.
        EXPECT_EQ(v.size(), 0u);
        EXPECT_EQ(v.begin(), nullptr);
    }
}

// The largest count that fits; the vector holds the elements that arrived,
// not the half of the next one, in a block that follows them.
TEST(ContainerBinary, ATruncatedVectorHoldsTheElementsThatArrived)
{
    // 0x00400000 is 4194304. That is the largest int count that passes, so this case reaches the
    // element loads and ends there.
    const Bytes truncated = {
        0x00, 0x40, 0x00, 0x00, // count 4194304, the limit for 4-byte elements
        0x00, 0x00, 0x00, 0x2A, // 42
        0x00, 0x00,             // half of the second element
    };
    kiv::vector<int> v;
    memory_istream in(truncated, true);
    kVectorInt.LoadBinary(in, &v, kVectorInt);
    // The read of the second element runs out of data. The vector keeps only the first element,
    // 42.
    EXPECT_EQ(in.m_message, u"end of data");
    EXPECT_EQ(Elements(v), (std::vector<int>{42}));
    // Capacity no larger than reserve_limit shows that the block was not sized to the stored count
    // of 4194304.
    EXPECT_LE(v.capacity(), kiv::reserve_limit);
}

// A count past the first reserve: the block grows as the elements come and
// ends exactly at the count, every element in its place.
TEST(ContainerBinary, ALongVectorGrowsIntoAnExactBlock)
{
    // For R = reserve_limit, NextCapacity's steps from empty are R, then 2R (with 0 and R loaded),
    // then the count 2R+7 once the remaining 7 fit within 2R. The load therefore passes through
    // both the growing step and the exact final one.
    const uint32_t count = 2 * kiv::reserve_limit + 7;
    Bytes stored = {
        static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16), // count
        static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count),       //
    };
    for (uint32_t i = 0; i < count; ++i) {
        // Each value is i times a fixed multiplier, wrapping in 32 bits. Neighbouring elements
        // differ, so an element loaded into the wrong slot is counted.
        const uint32_t value = i * 2654435761u;
        for (int shift = 24; shift >= 0; shift -= 8)
            stored.push_back(static_cast<uint8_t>(value >> shift));
    }
    // The target's one old element must not survive or shift the loaded ones.
    kiv::vector<unsigned int> v = Make<unsigned int>({9});
    memory_istream in(stored, false);
    kVectorUnsignedInt.LoadBinary(in, &v, kVectorUnsignedInt);
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(in.at_end());
    // ASSERT stops the test here if the size is wrong, so the loop below never indexes past the
    // end.
    ASSERT_EQ(v.size(), count);
    // The final capacity must equal the count exactly, not the doubled step before it.
    EXPECT_EQ(v.capacity(), count);
    uint32_t misplaced = 0;
    for (uint32_t i = 0; i < count; ++i)
        misplaced += v[i] != i * 2654435761u ? 1 : 0;
    EXPECT_EQ(misplaced, 0u);
}

TEST(ContainerBinary, StandardLoadStopsAtAFailedStream)
{
    // The count claims 65536 records, but only one follows.
    const Bytes truncated = {
        0x00, 0x01, 0x00, 0x00, // count 65536
        0xD7, 0x31, 0x00, 0x16, // blob tag, type 22
        0x00, 0x00, 0x00, 0x05, // 5
    };
    std::list<unsigned int> list;
    memory_istream in(truncated, false);
    kUintList.LoadBinary(in, &list, kUintList);
    // The one record that arrived is kept.
    EXPECT_EQ(list, (std::list<unsigned int>{5}));
    // The first record past the end fails the stream a few times over; the
    // loop does not go on to one attempt per missing record.
    EXPECT_LT(in.m_failures, 10);
}

TEST(ContainerBinary, ADamagedCountReservesNoMoreThanTheStreamCanHold)
{
    // All four count bytes are 0xFF, so the count is 4294967295, with one real record after it.
    const Bytes damaged = {
        0xFF, 0xFF, 0xFF, 0xFF, // count 4294967295
        0xD7, 0x31, 0x00, 0x16, // blob tag, type 22
        0x00, 0x00, 0x00, 0x05, // 5
    };
    std::vector<unsigned int> v;
    memory_istream in(damaged, false);
    kUintVector.LoadBinary(in, &v, kUintVector);
    EXPECT_EQ(v, (std::vector<unsigned int>{5}));
    // The std::vector must not have reserved anything close to the count. Its capacity stays
    // within reserve_limit even though the count is the largest possible.
    EXPECT_LE(v.capacity(), kiv::reserve_limit);
}

TEST(ContainerBinary, AThrowingStreamLeavesTheElementsLoadedBeforeIt)
{
    const Bytes truncated = {
        0x00, 0x00, 0x00, 0x03, // count
        0x00, 0x0B,             // 11
    };
    kiv::vector<unsigned short> v;
    memory_istream in(truncated, false);
    // With m_throwOnFail set, a failed read throws memory_failure instead of only recording the
    // failure. The load is therefore left by an exception.
    in.m_throwOnFail = true;
    EXPECT_THROW(kVectorUnsignedShort.LoadBinary(in, &v, kVectorUnsignedShort),
                 xtti::test_support::memory_failure);
    // The element 11, loaded before the throw, is still counted in the size. LoadArriving's
    // comment promises this for a throwing element load.
    EXPECT_EQ(Elements(v), (std::vector<unsigned short>{11}));
}

// ---------------------------------------------------------------------------
// kiv::vector slots

TEST(VectorSlots, ElementIsNullFromTheSizeOn)
{
    const kiv::vector<int> v = Make<int>({10, 20, 30});
    intptr_t cursor = 0;
    intptr_t position = -1;
    // An index below the size gives the address of that element in the vector's own block.
    EXPECT_EQ(kVectorInt.Element(0, cursor, position, &v, kVectorInt), &v[0]);
    EXPECT_EQ(kVectorInt.Element(2, cursor, position, &v, kVectorInt), &v[2]);
    // An index at or past the size gives null, 0xFFFFFFFF included. For kiv::vector, cursor and
    // position stay as they were passed in.
    EXPECT_EQ(kVectorInt.Element(3, cursor, position, &v, kVectorInt), nullptr);
    EXPECT_EQ(kVectorInt.Element(0xFFFFFFFFu, cursor, position, &v, kVectorInt), nullptr);
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(position, -1);
    const kiv::vector<int> empty;
    // An empty vector has no element 0.
    EXPECT_EQ(kVectorInt.Element(0, cursor, position, &empty, kVectorInt), nullptr);
}

TEST(VectorSlots, CompareWalksTheElements)
{
    // Each case pairs two vectors with the sign Compare must give. Only the sign is checked.
    const struct {
        std::initializer_list<short> left;
        std::initializer_list<short> right;
        int sign;
    } cases[] = {
        {{1, 2}, {1, 2, 0}, -1}, {{1, 3}, {1, 2, 9}, 1}, {{}, {}, 0}, {{-1}, {1}, -1}, {{5, 5}, {5, 5}, 0},
    };
    for (const auto& c : cases) {
        const kiv::vector<short> left = Make<short>(c.left);
        const kiv::vector<short> right = Make<short>(c.right);
        const int32_t result = kVectorShort.Compare(&left, &right, kVectorShort);
        // The result is reduced to -1, 0 or 1, because Compare may return any magnitude.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.left.size() << " vs " << c.right.size();
    }
}

TEST(VectorSlots, AssignCopiesExactlyAndLeavesASelfAssignmentAlone)
{
    // The source has 2 elements in a block of capacity 100.
    kiv::vector<unsigned int> source(100, 7);
    source.resize(2, 100, false);
    kiv::vector<unsigned int> target = Make<unsigned int>({1, 2, 3, 4});
    kVectorUnsignedInt.Assign(&target, &source, kVectorUnsignedInt);
    // Assign sizes the target to the source's 2 elements, not to the source's capacity of 100 or
    // the target's old 4.
    EXPECT_EQ(target.capacity(), 2u);
    EXPECT_EQ(Elements(target), (std::vector<unsigned int>{7, 7}));

    // Assigning a vector to itself must keep the same block and capacity and leave the elements
    // unchanged.
    const unsigned int* block = source.begin();
    kVectorUnsignedInt.Assign(&source, &source, kVectorUnsignedInt);
    EXPECT_EQ(source.begin(), block);
    EXPECT_EQ(source.capacity(), 100u);
    EXPECT_EQ(Elements(source), (std::vector<unsigned int>{7, 7}));
}

TEST(VectorSlots, CloneAndCopyConstructAllocateTheSourceSize)
{
    kiv::vector<int> source = Make<int>({1, 2, 3, 4, 5, 6, 7});
    // The source's capacity is raised to 100 with its 7 elements kept.
    source.resize(7, 100, true);
    void* clone = kVectorInt.Clone(&source, kVectorInt);
    const auto& copy = *static_cast<const kiv::vector<int>*>(clone);
    // The clone's capacity is 7, the source's size, not the source's capacity of 100.
    EXPECT_EQ(copy.capacity(), 7u);
    EXPECT_EQ(Elements(copy), Elements(source));
    kVectorInt.Delete(clone, kVectorInt);

    // The storage is raw and aligned for the vector, so CopyConstruct builds the object in place,
    // and Destruct must run before the storage goes away.
    alignas(kiv::vector<int>) unsigned char storage[sizeof(kiv::vector<int>)];
    kVectorInt.CopyConstruct(storage, &source, kVectorInt);
    auto& constructed = *reinterpret_cast<kiv::vector<int>*>(storage);
    EXPECT_EQ(constructed.capacity(), 7u);
    EXPECT_EQ(Elements(constructed), Elements(source));
    kVectorInt.Destruct(storage, kVectorInt);
    // After Destruct the object reads as the empty state: null begin and end and capacity 0.
    EXPECT_EQ(constructed.begin(), nullptr);
    EXPECT_EQ(constructed.end(), nullptr);
    EXPECT_EQ(constructed.capacity(), 0u);
}

TEST(VectorSlots, NewAndPCtorGiveTheEmptyState)
{
    void* made = kVectorShort.New(kVectorShort);
    const auto& v = *static_cast<const kiv::vector<short>*>(made);
    EXPECT_EQ(v.begin(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);
    kVectorShort.Delete(made, kVectorShort);
    // Deleting a null pointer is accepted.
    kVectorShort.Delete(nullptr, kVectorShort);

    alignas(kiv::vector<short>) unsigned char storage[sizeof(kiv::vector<short>)];
    // The storage is filled with 0xA5 first. PCtor must then write every field of the empty state
    // itself, not rely on memory that is already zero.
    std::fill(std::begin(storage), std::end(storage), 0xA5);
    kVectorShort.PCtor(storage, kVectorShort);
    const auto& constructed = *reinterpret_cast<const kiv::vector<short>*>(storage);
    EXPECT_EQ(constructed.begin(), nullptr);
    EXPECT_EQ(constructed.end(), nullptr);
    EXPECT_EQ(constructed.capacity(), 0u);
    kVectorShort.Destruct(storage, kVectorShort);
}

TEST(VectorSlots, TextConversionsDoNothing)
{
    // Both conversion slots leave their arguments as they were: the text stays "kept", and the
    // vector keeps its 2.
    const kiv::vector<int> v = Make<int>({1});
    kiv::text<char16_t> text(u"kept");
    kVectorInt.ToText(text, &v, kVectorInt);
    EXPECT_EQ(ts::Str(text), u"kept");
    kiv::vector<int> parsed = Make<int>({2});
    kVectorInt.FromText(text, &parsed, kVectorInt);
    EXPECT_EQ(Elements(parsed), (std::vector<int>{2}));
}

// ---------------------------------------------------------------------------
// Text payloads

class ContainerText : public xtti::test_support::element_test {};

TEST_F(ContainerText, VectorOfShortWritesSizeAndElementElements)
{
    const kiv::vector<short> v = Make<short>({7});
    // The vector element carries its type code and size. Each element is nested four spaces in and
    // carries its own type code.
    EXPECT_EQ(Save(kVectorShort, &v), u"<kiv_vectorTshortT type=\"368\" size=\"1\">\n"
                                         u"    <short type=\"19\">7</short>\n"
                                         u"</kiv_vectorTshortT>\n");
}

TEST_F(ContainerText, StandardContainersWriteObjectElements)
{
    const std::set<unsigned int> s = {6, 5};
    // The set written from {6,5} lists 5 before 6, in iteration order.
    EXPECT_EQ(Save(kUintSet, &s), u"<std_setTunsigned_intT type=\"1311\" size=\"2\">\n"
                                     u"    <unsigned_int type=\"22\">5</unsigned_int>\n"
                                     u"    <unsigned_int type=\"22\">6</unsigned_int>\n"
                                     u"</std_setTunsigned_intT>\n");
    const std::vector<unsigned char> bytes = {'A'};
    // The byte 'A' is written as the character A.
    EXPECT_EQ(Save(kByteVector, &bytes), u"<std_vectorTunsigned_charT type=\"1349\" size=\"1\">\n"
                                            u"    <unsigned_char type=\"17\">A</unsigned_char>\n"
                                            u"</std_vectorTunsigned_charT>\n");
}

TEST_F(ContainerText, EmptyContainerStaysOnOneLine)
{
    const kiv::vector<int> empty;
    // An empty container's start and end tags share one line, with no element lines between them.
    EXPECT_EQ(Save(kVectorInt, &empty), u"<kiv_vectorTintT type=\"491\" size=\"0\"></kiv_vectorTintT>\n");
    const std::list<unsigned int> list;
    EXPECT_EQ(Save(kUintList, &list),
              u"<std_listTunsigned_intT type=\"1312\" size=\"0\"></std_listTunsigned_intT>\n");
}

// Load returns an empty message on success. On a mismatch, the written archive is printed,
// narrowed char by char.
template <typename C>
void ExpectTextRoundTrip(ContainerText& test, const xtti::type_reg& type, const C& value, C into)
{
    const std::u16string written = test.Save(type, &value);
    EXPECT_EQ(test.Load(type, written, &into), u"");
    EXPECT_TRUE(Contents(into) == Contents(value)) << std::string(written.begin(), written.end());
}

TEST_F(ContainerText, EveryContainerTypeRoundTrips)
{
    ExpectTextRoundTrip(*this, kVectorInt, Make<int>({-5, 0, 2147483647}), Make<int>({1}));
    ExpectTextRoundTrip(*this, kVectorShort, Make<short>({-32768, 12}), kiv::vector<short>());
    ExpectTextRoundTrip(*this, kVectorUnsignedInt, Make<unsigned int>({4294967295u}), Make<unsigned int>({1, 2}));
    ExpectTextRoundTrip(*this, kVectorUnsignedShort, Make<unsigned short>({65535, 0}), kiv::vector<unsigned short>());
    // The byte '<' is markup in the archive, and 0x7F is a control character. Both must come back
    // as the same bytes.
    ExpectTextRoundTrip(*this, kByteVector, std::vector<unsigned char>{'a', '<', 0x7F}, std::vector<unsigned char>{});
    ExpectTextRoundTrip(*this, kUintList, std::list<unsigned int>{2, 2, 1}, std::list<unsigned int>{9});
    ExpectTextRoundTrip(*this, kUintSet, std::set<unsigned int>{0, 4000000000u}, std::set<unsigned int>{1});
    ExpectTextRoundTrip(*this, kUintVector, std::vector<unsigned int>{3, 2, 1}, std::vector<unsigned int>{5, 6});
}

TEST_F(ContainerText, KivVectorLoadsIntoAnExactBlockAndStandardVectorKeepsItsOwn)
{
    const std::u16string stored = u"<kiv_vectorTunsigned_intT type=\"233\" size=\"3\">\n"
                                  u"    <unsigned_int type=\"22\">1</unsigned_int>\n"
                                  u"    <unsigned_int type=\"22\">2</unsigned_int>\n"
                                  u"    <unsigned_int type=\"22\">3</unsigned_int>\n"
                                  u"</kiv_vectorTunsigned_intT>\n";
    // The text load follows the binary rules: a kiv::vector target gets a block of exactly the
    // size, while a std::vector keeps its reserved capacity.
    kiv::vector<unsigned int> v(100, 0);
    EXPECT_EQ(Load(kVectorUnsignedInt, stored, &v), u"");
    EXPECT_EQ(v.capacity(), 3u);
    EXPECT_EQ(Elements(v), (std::vector<unsigned int>{1, 2, 3}));

    const std::u16string standard = u"<std_vectorTunsigned_intT type=\"1313\" size=\"3\">\n"
                                    u"    <unsigned_int type=\"22\">1</unsigned_int>\n"
                                    u"    <unsigned_int type=\"22\">2</unsigned_int>\n"
                                    u"    <unsigned_int type=\"22\">3</unsigned_int>\n"
                                    u"</std_vectorTunsigned_intT>\n";
    std::vector<unsigned int> sv;
    sv.reserve(100);
    EXPECT_EQ(Load(kUintVector, standard, &sv), u"");
    EXPECT_EQ(sv.capacity(), 100u);
    EXPECT_EQ(sv, (std::vector<unsigned int>{1, 2, 3}));
}

TEST_F(ContainerText, NullElementsAddNothingAndASetKeepsOneOfEachValue)
{
    // The list declares a size of 3, but its null_element, with type 0, adds nothing, so the two
    // 4s remain, the repeat included.
    const std::u16string list = u"<std_listTunsigned_intT type=\"1312\" size=\"3\">\n"
                                u"    <unsigned_int type=\"22\">4</unsigned_int>\n"
                                u"    <null_element type=\"0\"></null_element>\n"
                                u"    <unsigned_int type=\"22\">4</unsigned_int>\n"
                                u"</std_listTunsigned_intT>\n";
    std::list<unsigned int> l = {1};
    EXPECT_EQ(Load(kUintList, list, &l), u"");
    EXPECT_EQ(l, (std::list<unsigned int>{4, 4}));

    // In the set, the repeated 5 is dropped, and the old 1 is replaced.
    const std::u16string set = u"<std_setTunsigned_intT type=\"1311\" size=\"2\">\n"
                               u"    <unsigned_int type=\"22\">5</unsigned_int>\n"
                               u"    <unsigned_int type=\"22\">5</unsigned_int>\n"
                               u"</std_setTunsigned_intT>\n";
    std::set<unsigned int> s = {1};
    EXPECT_EQ(Load(kUintSet, set, &s), u"");
    EXPECT_EQ(s, (std::set<unsigned int>{5}));
}

TEST_F(ContainerText, WrongContainerTypeIsAMismatch)
{
    // The tag name is the int vector's, but the type attribute 368 is kiv::vector<short>'s code.
    // The load throws tag_mismatch.
    const std::u16string stored = u"<kiv_vectorTintT type=\"368\" size=\"0\"></kiv_vectorTintT>\n";
    kiv::vector<int> v;
    EXPECT_THROW(Load(kVectorInt, stored, &v), kiv::tag_mismatch);
}

TEST_F(ContainerText, MissingSizeFailsAndLoadsNothing)
{
    // Without a size attribute nothing can be loaded. The message names the attribute, and the
    // vector's old element is removed.
    const std::u16string stored = u"<kiv_vectorTintT type=\"491\">\n"
                                  u"    <int type=\"21\">1</int>\n"
                                  u"</kiv_vectorTintT>\n";
    kiv::vector<int> v = Make<int>({3});
    EXPECT_EQ(Load(kVectorInt, stored, &v), u"attribute size not found");
    EXPECT_EQ(v.size(), 0u);
}

TEST_F(ContainerText, SizeBeyondTheVectorLimitFailsTheStream)
{
    // 8388609 shorts is past the same limit as in the binary test, so it gets the same message.
    // The vector is emptied and its block freed.
    const std::u16string stored = u"<kiv_vectorTshortT type=\"368\" size=\"8388609\">\n"
                                  u"    <short type=\"19\">1</short>\n"
                                  u"</kiv_vectorTshortT>\n";
    kiv::vector<short> v = Make<short>({3});
    EXPECT_EQ(Load(kVectorShort, stored, &v), u"vector of 8388609 elements exceeds the size limit");
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.begin(), nullptr);
}

// Far fewer elements than the size: the end tag where an element should
// start is a mismatch, and the vector holds the one that came, in a block
// that follows the elements rather than the size.
TEST_F(ContainerText, MissingElementsAreNotAdded)
{
    // The size 4194304 is allowed, but only one element follows before the end tag.
    const std::u16string stored = u"<kiv_vectorTintT type=\"491\" size=\"4194304\">\n"
                                  u"    <int type=\"21\">8</int>\n"
                                  u"</kiv_vectorTintT>\n";
    kiv::vector<int> v;
    EXPECT_THROW(Load(kVectorInt, stored, &v), kiv::tag_mismatch);
    // The one element that arrived is kept, and the block stays within reserve_limit rather than
    // growing to the size.
    EXPECT_EQ(Elements(v), (std::vector<int>{8}));
    EXPECT_LE(v.capacity(), kiv::reserve_limit);
}

TEST_F(ContainerText, StandardLoadStopsAtTheEndOfTheFile)
{
    // The file stops after the first element, with no end tag. Load must report a failure, and the
    // list keeps the 1 that arrived.
    const std::u16string stored = u"<std_listTunsigned_intT type=\"1312\" size=\"100000\">\n"
                                  u"    <unsigned_int type=\"22\">1</unsigned_int>\n";
    std::list<unsigned int> l;
    EXPECT_NE(Load(kUintList, stored, &l), u"");
    EXPECT_EQ(l, (std::list<unsigned int>{1}));
}

} // namespace
