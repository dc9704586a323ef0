// The binary object archive over small types registered by this program, with
// the registry initialised before the first test. Streams are the memory
// streams of binary_test_support.h: on a tagged stream the skip field is 4
// bytes, big-endian, counting the payload bytes after it.

#include "xtti/binary_archive.h"

#include "kivlib/exception.h"
#include "kivlib/stream.h"
#include "os/debug_output_test_support.h"
#include "xtti/binary_test_support.h"
#include "xtti/type_test_support.h"
#include "xtti/generic.h"
#include "xtti/unknown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xtti::test_support::BaseOffset;
using xtti::test_support::BinaryClass;
using xtti::test_support::Construct;
using xtti::test_support::Create;
using xtti::test_support::Destroy;
using xtti::test_support::Entry;
using xtti::test_support::g_live;
using xtti::test_support::memory_failure;
using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using xtti::test_support::OffsetOf;
using xtti::test_support::Remove;
using xtti::test_support::Slots;
using xtti::test_support::Type;
using Bytes = std::vector<uint8_t>;
using TextList = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Test types

void SaveShort(kiv::ostream& stream, const void* object, const xtti::type_reg&)
{
    // Writes the 16-bit value through the stream's operator; on the test streams it comes out most
    // significant byte first, so the sub-net index 1 becomes 0x00 0x01 in the worked example.
    stream << *static_cast<const uint16_t*>(object);
}

void LoadShort(kiv::istream& stream, void* object, const xtti::type_reg&)
{
    stream >> *static_cast<uint16_t*>(object);
}

// Reads into a local 32-bit value and copies its bytes into the object, so the same loader serves
// the int32_t slots of g_int, g_fragile, g_noNew and g_noPCtor without writing through a mistyped
// pointer.
void LoadInt(kiv::istream& stream, void* object, const xtti::type_reg&)
{
    uint32_t value = 0;
    stream >> value;
    // Copies exactly four bytes; every type that uses this loader is registered with size 4.
    std::memcpy(object, &value, sizeof value);
}

void SaveLabel(kiv::ostream& stream, const void* object, const xtti::type_reg&)
{
    // The Label blob built in BlobsThatMatchNoEntryGoThroughConvertFrom carries a 4-byte length
    // (64) followed by that many characters.
    stream.write_string(*static_cast<const std::string*>(object));
}

void LoadLabel(kiv::istream& stream, void* object, const xtti::type_reg&)
{
    // Reads into the existing string object, so the target must already be a constructed
    // std::string, as the temporary object and the class members are.
    stream.read_string(*static_cast<std::string*>(object));
}

// 1 throws one of ours, 2 a standard exception, 3 something else; any other
// value is stored.
void LoadFragile(kiv::istream& stream, void* object, const xtti::type_reg& type)
{
    // The value is stored in the object before any throw, so a throw on 1, 2 or 3 leaves the
    // object holding that value.
    LoadInt(stream, object, type);
    // Reads the stored value back as int32_t; the 4-byte copy in LoadInt makes that the same bit
    // pattern the stream gave.
    switch (*static_cast<int32_t*>(object)) {
    case 1:
        throw kiv::runtime(u"fragile payload");
    case 2:
        throw std::runtime_error("fragile standard");
    case 3:
        throw 3;
    default:
        break;
    }
}

// The byte records spell these codes most significant byte first: 1124 is 0x04 0x64, 1130 is 0x04
// 0x6A, 1503 is 0x05 0xDF and 1600 is 0x06 0x40.
constexpr uint16_t kShort = 20, kInt = 21, kUniverse = 1124, kUniverseAlias = 1130, kMonth = 1500;
constexpr uint16_t kShape = 1501, kMarker = 1502, kCircle = 1503, kUnrelated = 1504, kVersioned = 1505;
constexpr uint16_t kConverted = 1506, kTrio = 1507, kBroken = 1508, kEmpty = 1509, kLabel = 1510;
// kUnregistered is given no type_reg in this file; the tests use it for the unknown-code and
// passed-over cases.
constexpr uint16_t kFragile = 1511, kNoNew = 1512, kNoPCtor = 1513, kUnregistered = 1600;

// The third argument is the object size, matching the C++ type that the slots cast to.
xtti::type_reg g_short = Type(kShort, "unsigned short", 2, Slots<uint16_t>(SaveShort, LoadShort));
xtti::type_reg g_int = Type(kInt, "int", 4, Slots<int32_t>(xtti::save_int32, LoadInt));
xtti::type_reg g_label = Type(kLabel, "Label", sizeof(std::string), Slots<std::string>(SaveLabel, LoadLabel));
xtti::type_reg g_fragile = Type(kFragile, "Fragile", 4, Slots<int32_t>(xtti::save_int32, LoadFragile));
// The slot list is save, load, in-place construct, in-place destroy, then two nulls; the tests
// show that loading a whole NoNew record fails with "No constructor registered", so object records
// need the fifth and sixth slots.
xtti::type_reg g_noNew = Type(kNoNew, "NoNew", 4, {xtti::save_int32, LoadInt, Construct<int32_t>,
                                                    Destroy<int32_t>, nullptr, nullptr});
// The mirror image of g_noNew: only the fifth and sixth slots are set, and the conversion tests
// show that a temporary of this type cannot be made ("Missing PCtor function").
xtti::type_reg g_noPCtor = Type(kNoPCtor, "NoPCtor", 4, {xtti::save_int32, LoadInt, nullptr, nullptr,
                                                         Create<int32_t>, Remove<int32_t>});

// AnEnumOutsideItsRangeTakesItsDefault shows the effect of this descriptor: stored values 1
// through 12 load as they are, and any other value, 0, 13 and 0xFFFFFFFF included, loads as 1 with
// a log line.
const xtti::enum_desc kMonthDesc = {1, 13, 1, 12, 12, nullptr};
// Saved with the plain 32-bit saver and loaded with load_enum, which checks the value against
// kMonthDesc.
xtti::type_reg g_month = Type(kMonth, "Month", 4, Slots<uint32_t>(xtti::save_int32, xtti::load_enum), nullptr,
                              &kMonthDesc);

// The worked example of the format.
struct UniverseAddress {
    // The defaults of 16 show up when the alias test saves an untouched address and when a load
    // that stops early leaves the second member as it was.
    uint16_t m_subNetIndex = 16;
    uint16_t m_universeIndex = 16;
};
// Each entry gives the member offset, the member's type code, its data code and its name; the data
// codes 2388 and 2389 appear in the tagged bytes as 0x09 0x54 and 0x09 0x55.
const xtti::class_entry kUniverseEntries[] = {
    Entry(OffsetOf(&UniverseAddress::m_subNetIndex), kShort, 2388, u"m_subNetIndex"),
    Entry(OffsetOf(&UniverseAddress::m_universeIndex), kShort, 2389, u"m_universeIndex"),
};
// The first count is the member entries and the second the base entries (Circle's layout is 1 and
// 2); the last field is the conversion table, null here.
const xtti::class_layout kUniverseLayout = {2, 0, kUniverseEntries, 0, nullptr};
xtti::type_reg g_universe = BinaryClass<UniverseAddress>(kUniverse, "ArtNet::UniverseAddress", kUniverseLayout);
// The alias maps code 1130 to the UniverseAddress registration, so a record written with 1130
// loads as a 1124 object.
xtti::RegisterAlias g_universeAlias(kUniverseAlias, kUniverse);

// Circle : Marker, Shape puts the Shape sub-object at a non-zero offset.
struct Shape {
    int32_t m_colour = 0;
};
struct Marker {
    uint16_t m_mark = 0;
};
// Marker comes first, so the Shape sub-object starts after it;
// AnObjectHeldThroughABaseSavesWholeAndLoadsAsThatBase asserts that the two addresses differ.
struct Circle : Marker, Shape {
    int32_t m_radius = 0;
};
struct Unrelated {
    int32_t m_value = 0;
};
const xtti::class_entry kShapeEntries[] = {Entry(OffsetOf(&Shape::m_colour), kInt, 10, u"m_colour")};
const xtti::class_layout kShapeLayout = {1, 0, kShapeEntries, 0, nullptr};
const xtti::class_entry kMarkerEntries[] = {Entry(OffsetOf(&Marker::m_mark), kShort, 11, u"m_mark")};
const xtti::class_layout kMarkerLayout = {1, 0, kMarkerEntries, 0, nullptr};
// Member entries come before base entries, and the save writes them in this order: m_radius, then
// the Marker payload, then the Shape payload, as kCircleTagged shows.
const xtti::class_entry kCircleEntries[] = {
    Entry(OffsetOf(&Circle::m_radius), kInt, 12, u"m_radius"),
    Entry(BaseOffset<Circle, Marker>(), kMarker, 13, u"Marker", 0, xtti::entry_flag::no_name),
    Entry(BaseOffset<Circle, Shape>(), kShape, 14, u"Shape", 0, xtti::entry_flag::no_name),
};
// One member entry and two base entries; the counts must agree with kCircleEntries or the walk
// would read past the array or skip entries.
const xtti::class_layout kCircleLayout = {1, 2, kCircleEntries, 0, nullptr};
const xtti::class_entry kUnrelatedEntries[] = {Entry(OffsetOf(&Unrelated::m_value), kInt, 15, u"m_value")};
const xtti::class_layout kUnrelatedLayout = {1, 0, kUnrelatedEntries, 0, nullptr};
xtti::type_reg g_shape = BinaryClass<Shape>(kShape, "Shape", kShapeLayout);
xtti::type_reg g_marker = BinaryClass<Marker>(kMarker, "Marker", kMarkerLayout);
xtti::type_reg g_circle = BinaryClass<Circle>(kCircle, "Circle", kCircleLayout);
xtti::type_reg g_unrelated = BinaryClass<Unrelated>(kUnrelated, "Unrelated", kUnrelatedLayout);

// Entries that depend on the stream's version and form.
struct Versioned {
    int32_t m_a = 0;
    int32_t m_b = 0;
    int32_t m_hidden = 0;
    int32_t m_untaggedOnly = 0;
    int32_t m_late = 0;
};
// The fifth Entry argument is a version: m_b is written only from version 4 and m_late from 25,
// though the save cases show version 19 writing m_late too. omitted entries are never written, and
// untagged_only entries only on untagged streams.
const xtti::class_entry kVersionedEntries[] = {
    Entry(OffsetOf(&Versioned::m_a), kInt, 20, u"m_a"),
    Entry(OffsetOf(&Versioned::m_b), kInt, 21, u"m_b", 4),
    Entry(OffsetOf(&Versioned::m_hidden), kInt, 22, u"m_hidden", 0, xtti::entry_flag::omitted),
    Entry(OffsetOf(&Versioned::m_untaggedOnly), kInt, 23, u"m_untaggedOnly", 0, xtti::entry_flag::untagged_only),
    Entry(OffsetOf(&Versioned::m_late), kInt, 24, u"m_late", 25),
};
// Five member entries and no bases.
const xtti::class_layout kVersionedLayout = {5, 0, kVersionedEntries, 0, nullptr};

// m_a, m_b, m_hidden, m_untaggedOnly, m_late.
std::vector<int32_t> Values(const Versioned& v) { return {v.m_a, v.m_b, v.m_hidden, v.m_untaggedOnly, v.m_late}; }
// Values lists the members in the order of the entries, so case tables can compare a whole object
// in one expectation.
xtti::type_reg g_versioned = BinaryClass<Versioned>(kVersioned, "Versioned", kVersionedLayout);

// A level that older versions stored as an int ten times as large.
struct Converted {
    uint16_t m_level = 0;
};
// Fills the temporary for the old int forms (codes 31 and 35) with ten times the level, so level 5
// is written as 50; code 34 throws and any other code returns false, which the archive logs and
// leaves out.
bool ConvertTo(void* temporary, const xtti::type_reg&, uint16_t dataCode, const void* object)
{
    // The object is the Converted instance being saved; the temporary is already constructed as
    // the conversion entry's type, an int32_t for 31 and 35.
    const auto& converted = *static_cast<const Converted*>(object);
    switch (dataCode) {
    case 31:
    case 35:
        *static_cast<int32_t*>(temporary) = converted.m_level * 10;
        return true;
    case 34:
        throw kiv::runtime(u"no fragile form");
    default:
        return false;
    }
}
// Only code 31 is turned back into a level, dividing by ten with truncation: 70 gives 7, and 75
// would give 7 too.
bool ConvertFrom(void* temporary, const xtti::type_reg&, uint16_t dataCode, void* object)
{
    if (dataCode != 31)
        return false;
    // Narrows to 16 bits, so stored values above 655359 would wrap.
    static_cast<Converted*>(object)->m_level = static_cast<uint16_t>(*static_cast<int32_t*>(temporary) / 10);
    return true;
}
const xtti::class_entry kConvertedEntries[] = {Entry(OffsetOf(&Converted::m_level), kShort, 30, u"m_level")};
// Each row is type code, data code, first version and last version, both ends inclusive: code 31
// is written at versions 2 through 5 and code 35 at 10 through 30.
const xtti::conversion_entry kConversions[] = {
    {kInt, 31, 2, 5},      // the old int form
    {kLabel, 32, 3, 3},    // ConvertTo refuses it
    {kNoPCtor, 33, 7, 7},  // a type without PCtor
    {kFragile, 34, 9, 9},  // ConvertTo throws
    {kInt, 35, 10, 30},    // spans version 19
};
// The final 5 is the number of rows in kConversions.
const xtti::conversion_table kConversionTable = {kConversions, ConvertTo, ConvertFrom, 5};
// Hangs the conversion table on the class layout; blobs that match no entry of Converted are
// offered to ConvertFrom.
const xtti::class_layout kConvertedLayout = {1, 0, kConvertedEntries, 0, &kConversionTable};
xtti::type_reg g_converted = BinaryClass<Converted>(kConverted, "Converted", kConvertedLayout);

struct Trio {
    uint16_t m_a = 0;
    uint16_t m_b = 0;
    uint16_t m_c = 0;
};
// Three members of one type with distinct data codes, so the load tests can show matching by data
// code and by type separately.
const xtti::class_entry kTrioEntries[] = {
    Entry(OffsetOf(&Trio::m_a), kShort, 50, u"m_a"),
    Entry(OffsetOf(&Trio::m_b), kShort, 51, u"m_b"),
    Entry(OffsetOf(&Trio::m_c), kShort, 52, u"m_c"),
};
const xtti::class_layout kTrioLayout = {3, 0, kTrioEntries, 0, nullptr};
xtti::type_reg g_trio = BinaryClass<Trio>(kTrio, "Trio", kTrioLayout);

// A member whose type is not registered.
struct Broken {
    int32_t m_first = 0;
    int32_t m_lost = 0;
};
// m_lost names type 1600, which has no registration; saves and untagged loads stop at it, and
// tagged loads pass over its blob.
const xtti::class_entry kBrokenEntries[] = {
    Entry(OffsetOf(&Broken::m_first), kInt, 40, u"m_first"),
    Entry(OffsetOf(&Broken::m_lost), kUnregistered, 41, u"m_lost"),
};
const xtti::class_layout kBrokenLayout = {2, 0, kBrokenEntries, 0, nullptr};
xtti::type_reg g_broken = BinaryClass<Broken>(kBroken, "Broken", kBrokenLayout);

struct Empty {};
// No entries at all: a tagged save writes DELIMIT alone and an untagged save writes nothing.
const xtti::class_layout kEmptyLayout = {0, 0, nullptr, 0, nullptr};
xtti::type_reg g_empty = BinaryClass<Empty>(kEmpty, "Empty", kEmptyLayout);

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::initialised_registry);

// ---------------------------------------------------------------------------
// Helpers

Bytes Join(std::initializer_list<Bytes> parts)
{
    // Concatenates the parts in the order given.
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A member blob on the test streams: tag, codes, 4-byte skip, payload.
Bytes Blob(uint16_t typeCode, uint16_t dataCode, const Bytes& payload)
{
    const auto n = static_cast<uint32_t>(payload.size());
    // The tag 0xD7 0x31 comes first, then the type code, the data code and the skip field, each
    // most significant byte first. Blob(kShort, 50, Short(1)) is ten head bytes plus two payload
    // bytes, with a skip of 2.
    return Join({{0xD7, 0x31, uint8_t(typeCode >> 8), uint8_t(typeCode), uint8_t(dataCode >> 8), uint8_t(dataCode),
                  uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)},
                 payload});
}

Bytes Int(int32_t v)
{
    // The cast keeps the two's-complement bit pattern, so -2 gives FF FF FF FE and INT32_MIN gives
    // 80 00 00 00.
    const auto u = static_cast<uint32_t>(v);
    return {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
}

Bytes Short(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

// The DELIMIT tag that ends each tagged class payload, base payloads nested inside blobs included.
const Bytes kDelimit = {0xD7, 0x33};

// The data codes of the member blobs of a tagged class payload; the payload
// must end with its DELIMIT.
std::vector<uint16_t> DataCodes(const Bytes& payload)
{
    std::vector<uint16_t> codes;
    size_t at = 0;
    // Reads only the outer level: each step jumps by ten head bytes plus the skip, so the base
    // payloads nested inside Circle's blobs are never descended into.
    while (at + 10 <= payload.size() && payload[at] == 0xD7 && payload[at + 1] == 0x31) {
        codes.push_back(uint16_t(payload[at + 4] << 8 | payload[at + 5]));
        const uint32_t skip = uint32_t(payload[at + 6]) << 24 | uint32_t(payload[at + 7]) << 16 |
                              uint32_t(payload[at + 8]) << 8 | payload[at + 9];
        // Trusts the skip, so a wrong skip would land mid-blob and the loop would stop at bytes
        // that are not a tag.
        at += 10 + skip;
    }
    // The clamp keeps the iterator inside the vector if the last skip ran past the end; whatever
    // is left must be exactly DELIMIT.
    EXPECT_EQ(Bytes(payload.begin() + std::min(at, payload.size()), payload.end()), kDelimit);
    return codes;
}

Bytes SaveObject(const void* object, uint32_t dynamicCode, uint32_t staticCode, bool tagged, uint32_t version = 1)
{
    memory_ostream stream(tagged, version);
    xtti::save_object(stream, object, dynamicCode, staticCode);
    // Any failure reported to the stream fails the test, with the stream's message shown.
    EXPECT_EQ(stream.m_failures, 0) << std::string(stream.m_message.begin(), stream.m_message.end());
    // A save must also leave stream.m_open empty when it returns.
    EXPECT_TRUE(stream.m_open.empty());
    return stream.m_bytes;
}

Bytes SaveClass(const void* object, const xtti::type_reg& type, bool tagged, uint32_t version = 1)
{
    memory_ostream stream(tagged, version);
    // save_class writes only the class payload: no record tag or type code, and in tagged form a
    // DELIMIT at the end.
    xtti::save_class(stream, object, type);
    EXPECT_EQ(stream.m_failures, 0);
    return stream.m_bytes;
}

bool StartsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

// Captures the log lines of each test (Texts(): each line after its head).
class BinaryArchiveTest : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    // Records the count of live objects made by the test-support slots, so TearDown can check that
    // every object a test made was released.
    void SetUp() override { m_liveBefore = g_live; }
    // Covers loaded objects, temporaries and partly loaded objects freed on an exception; a test
    // that fails to delete what it loaded fails here.
    void TearDown() override { EXPECT_EQ(g_live, m_liveBefore) << "objects made and not released"; }

    int m_liveBefore = 0;
};

// ---------------------------------------------------------------------------
// The worked example

const Bytes kUniverseTagged = {
    0xD7, 0x31,             // blob tag
    0x04, 0x64,             // type code 1124
    0x00, 0x00, 0x00, 0x1A, // skip: 26 payload bytes
    0xD7, 0x31,             //   member blob tag
    0x00, 0x14,             //   type code 20
    0x09, 0x54,             //   data code 2388, m_subNetIndex
    0x00, 0x00, 0x00, 0x02, //   skip: 2
    0x00, 0x01,             //   sub-net 1
    0xD7, 0x31,             //   member blob tag
    0x00, 0x14,             //   type code 20
    0x09, 0x55,             //   data code 2389, m_universeIndex
    0x00, 0x00, 0x00, 0x02, //   skip: 2
    0x00, 0x02,             //   universe 2
    0xD7, 0x33,             //   DELIMIT
};

// The untagged record drops the skip fields, the member heads and the DELIMIT: tag, type code,
// then the two payloads back to back.
const Bytes kUniverseUntagged = {
    0xD7, 0x31, // blob tag
    0x04, 0x64, // type code 1124
    0x00, 0x01, // sub-net 1
    0x00, 0x02, // universe 2
};

TEST_F(BinaryArchiveTest, TheUniverseAddressExampleSavesByteForByte)
{
    UniverseAddress address;
    address.m_subNetIndex = 1;
    address.m_universeIndex = 2;
    // The dynamic and static codes are the same, so no base adjustment is needed.
    EXPECT_EQ(SaveObject(&address, kUniverse, kUniverse, true), kUniverseTagged);
    EXPECT_EQ(SaveObject(&address, kUniverse, kUniverse, false), kUniverseUntagged);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(BinaryArchiveTest, TheUniverseAddressExampleLoadsBack)
{
    for (bool tagged : {true, false}) {
        // The tagged stream reads the skip fields and member heads, and the untagged one reads the
        // members in entry order.
        memory_istream stream(tagged ? kUniverseTagged : kUniverseUntagged, tagged);
        auto* address = static_cast<UniverseAddress*>(xtti::load_object(stream, kUniverse));
        ASSERT_NE(address, nullptr) << tagged;
        EXPECT_EQ(address->m_subNetIndex, 1) << tagged;
        EXPECT_EQ(address->m_universeIndex, 2) << tagged;
        EXPECT_TRUE(stream.good());
        EXPECT_TRUE(stream.at_end());
        // Objects from load_object are released through the registration's Delete; without it
        // TearDown reports a leak.
        g_universe.Delete(address, g_universe);
    }
    EXPECT_TRUE(Texts().empty());
}

TEST_F(BinaryArchiveTest, AnAliasCodeIsRecordedAsPassedAndLoadsAsItsTarget)
{
    UniverseAddress address;
    // The alias code is written as passed, 0x04 0x6A, followed by the default members 16 and 16.
    const Bytes bytes = SaveObject(&address, kUniverseAlias, kUniverseAlias, false);
    EXPECT_EQ(bytes, Join({{0xD7, 0x31, 0x04, 0x6A}, Short(16), Short(16)}));
    memory_istream stream(bytes, false);
    void* loaded = xtti::load_object(stream, kUniverse);
    ASSERT_NE(loaded, nullptr);
    g_universe.Delete(loaded, g_universe);
}

// ---------------------------------------------------------------------------
// Object records

TEST_F(BinaryArchiveTest, ANullObjectIsTagAndCodeZeroAloneOnEitherStream)
{
    for (bool tagged : {true, false}) {
        // Unregistered codes: a null object looks nothing up.
        EXPECT_EQ(SaveObject(nullptr, kUnregistered, kUnregistered, tagged), Bytes({0xD7, 0x31, 0x00, 0x00}));
        // No skip field follows: reading one would fail at the end of the data.
        memory_istream stream({0xD7, 0x31, 0x00, 0x00}, tagged);
        // Code zero yields null without looking up kUnregistered, so unregistered codes throw only
        // for non-null objects.
        EXPECT_EQ(xtti::load_object(stream, kUnregistered), nullptr);
        EXPECT_TRUE(stream.good());
        EXPECT_TRUE(stream.at_end());
    }
}

// The skip of 66 is 14 for m_radius, 24 for the Marker blob (a 12-byte m_mark blob plus DELIMIT
// inside a 10-byte head), 26 for the Shape blob, and 2 for the final DELIMIT.
const Bytes kCircleTagged = Join({
    {0xD7, 0x31, 0x05, 0xDF, 0x00, 0x00, 0x00, 0x42}, // record: Circle 1503, skip 66
    Blob(kInt, 12, Int(9)),                           //   m_radius
    Blob(kMarker, 13, Join({                          //   base Marker, its own class payload
                          Blob(kShort, 11, Short(7)), //     m_mark
                          kDelimit})),
    Blob(kShape, 14, Join({                           //   base Shape
                         Blob(kInt, 10, Int(3)),      //     m_colour
                         kDelimit})),
    kDelimit,
});

// Untagged, the bases are flattened into the record with no delimiters: 4 + 2 + 4 payload bytes.
const Bytes kCircleUntagged = Join({
    {0xD7, 0x31, 0x05, 0xDF}, // record: Circle 1503
    Int(9),                   // m_radius
    Short(7),                 // Marker's m_mark
    Int(3),                   // Shape's m_colour
});

TEST_F(BinaryArchiveTest, AnObjectHeldThroughABaseSavesWholeAndLoadsAsThatBase)
{
    Circle circle;
    circle.m_mark = 7;
    circle.m_colour = 3;
    circle.m_radius = 9;
    const Shape* held = &circle;
    // Guards the point of the test: the static-type pointer must differ from the full object's
    // address, so the archive has to adjust it.
    ASSERT_NE(static_cast<const void*>(held), static_cast<const void*>(&circle));
    for (bool tagged : {true, false}) {
        // The static code is Shape, but the record carries Circle and the whole Circle, adjusted
        // from the Shape pointer.
        const Bytes bytes = SaveObject(held, kCircle, kShape, tagged);
        EXPECT_EQ(bytes, tagged ? kCircleTagged : kCircleUntagged) << tagged;

        memory_istream stream(bytes, tagged);
        // The result points at the Shape sub-object of a newly made Circle, which is why it is
        // cast back with static_cast.
        auto* shape = static_cast<Shape*>(xtti::load_object(stream, kShape));
        ASSERT_NE(shape, nullptr);
        Circle* loaded = static_cast<Circle*>(shape);
        EXPECT_EQ(shape->m_colour, 3);
        EXPECT_EQ(loaded->m_mark, 7);
        EXPECT_EQ(loaded->m_radius, 9);
        EXPECT_TRUE(stream.at_end());
        // Deleted as the Circle it is, through the full-object pointer.
        g_circle.Delete(loaded, g_circle);
    }
}

TEST_F(BinaryArchiveTest, SavingThroughATypeThatIsNoBaseWritesNothingAndFails)
{
    Circle circle;
    for (bool tagged : {true, false}) {
        ClearLines();
        memory_ostream stream(tagged);
        // Unrelated is no base of Circle, so the save fails before writing even the record tag.
        xtti::save_object(stream, &circle, kCircle, kUnrelated);
        EXPECT_TRUE(stream.m_bytes.empty());
        EXPECT_EQ(stream.m_message, u"Can't convert object of type Circle to type Unrelated");
        EXPECT_EQ(Texts(), TextList{"Can't convert object of type Circle to type Unrelated\n"});
    }
    // A stream whose fail throws: the exception passes, nothing is written.
    memory_ostream throwing(true);
    throwing.m_throwOnFail = true;
    // When fail throws, the exception leaves save_object and still nothing has been written.
    EXPECT_THROW(xtti::save_object(throwing, &circle, kCircle, kUnrelated), memory_failure);
    EXPECT_TRUE(throwing.m_bytes.empty());
}

TEST_F(BinaryArchiveTest, UnregisteredCodesOfANonNullObjectThrowUnknown)
{
    UniverseAddress address;
    memory_ostream out(true);
    // Either code being unregistered throws, and no bytes are written first.
    EXPECT_THROW(xtti::save_object(out, &address, kUnregistered, kUniverse), xtti::unknown);
    EXPECT_THROW(xtti::save_object(out, &address, kUniverse, kUnregistered), xtti::unknown);
    EXPECT_TRUE(out.m_bytes.empty());

    memory_istream in(kUniverseTagged, true);
    EXPECT_THROW(xtti::load_object(in, kUnregistered), xtti::unknown);
}

// Records that cannot be loaded as the static type: on a tagged stream each
// is passed over by its skip, so the record after it (a null one) still reads.
TEST_F(BinaryArchiveTest, RecordsThatCannotBeLoadedArePassedOverOnATaggedStream)
{
    // The records are an unregistered derived code (1600, skip 2), a Circle asked for as
    // Unrelated, a NoNew record whose type has no object constructor, and a Shape record (0x05DD,
    // skip 16 = 14 + 2) asked for as Circle.
    const struct {
        Bytes record;
        uint32_t staticCode;
        std::string line;
    } cases[] = {
        {Join({{0xD7, 0x31, 0x06, 0x40, 0x00, 0x00, 0x00, 0x02}, Short(0xAABB)}), kShape,
         "Unrecognised derived type code 1600 in class Shape\n"},
        {Bytes(kCircleTagged), kUnrelated, "Can't convert object of type Circle to type Unrelated\n"},
        {Join({{0xD7, 0x31, 0x05, 0xE8, 0x00, 0x00, 0x00, 0x04}, Int(5)}), kNoNew,
         "No constructor registered for type NoNew\n"},
        // The recorded type is the static type's base, not derived from it.
        {Join({{0xD7, 0x31, 0x05, 0xDD, 0x00, 0x00, 0x00, 0x10}, Blob(kInt, 10, Int(3)), kDelimit}), kCircle,
         "Can't convert object of type Shape to type Circle\n"},
    };
    for (const auto& c : cases) {
        ClearLines();
        // Each failing record is followed by a null record, which only reads correctly if the skip
        // put the stream just after the failed payload.
        memory_istream stream(Join({c.record, {0xD7, 0x31, 0x00, 0x00}}), true);
        EXPECT_EQ(xtti::load_object(stream, c.staticCode), nullptr) << c.line;
        EXPECT_EQ(Texts(), TextList{c.line});
        // The second call reads the null record; reaching the end with a good stream proves the
        // skip was honoured.
        EXPECT_EQ(xtti::load_object(stream, c.staticCode), nullptr);
        EXPECT_TRUE(stream.good()) << c.line;
        EXPECT_TRUE(stream.at_end()) << c.line;
    }
}

TEST_F(BinaryArchiveTest, OnAnUntaggedStreamAnUnloadableRecordLeavesItsPayloadInTheStream)
{
    // With no skip field there is no way to pass the two payload bytes 0xAA 0xBB.
    memory_istream stream(Join({{0xD7, 0x31, 0x06, 0x40}, Short(0xAABB)}), false);
    EXPECT_EQ(xtti::load_object(stream, kShape), nullptr);
    EXPECT_EQ(Texts(), TextList{"Unrecognised derived type code 1600 in class Shape\n"});
    // Only the tag and type code have been read; the payload is left for the caller.
    EXPECT_EQ(stream.m_position, 4u);
}

// The detail level that reports a bad skip value is off, so the load simply
// goes on.
TEST_F(BinaryArchiveTest, AnInvalidSkipValueDoesNotStopTheLoad)
{
    Bytes bytes = kUniverseTagged;
    // Byte 7 is the low byte of the record skip, 0x1A (26); byte 17 is the low byte of the first
    // member skip, 0x02.
    bytes[7] = 0x00; // the record's skip field reads 0
    bytes[17] = 0x00; // the first member's skip field reads 0
    memory_istream stream(bytes, true);
    // The load still follows the member heads and sizes, so both values arrive and the stream ends
    // cleanly.
    auto* address = static_cast<UniverseAddress*>(xtti::load_object(stream, kUniverse));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->m_subNetIndex, 1);
    EXPECT_EQ(address->m_universeIndex, 2);
    EXPECT_TRUE(stream.at_end());
    EXPECT_TRUE(Texts().empty());
    g_universe.Delete(address, g_universe);
}

TEST_F(BinaryArchiveTest, AnExceptionWhileLoadingARecordReleasesTheObjectAndPasses)
{
    // A record head of 8 bytes; the 4-byte Int after it is the Fragile payload, and its value
    // chooses the kind of throw in LoadFragile.
    const Bytes head = {0xD7, 0x31, 0x05, 0xE7, 0x00, 0x00, 0x00, 0x04}; // Fragile 1511, skip 4

    ClearLines();
    // Value 1 throws kiv::runtime; the log line holds the message, then the stack where the
    // exception was made.
    memory_istream ours(Join({head, Int(1)}), true);
    EXPECT_THROW(xtti::load_object(ours, kFragile), kiv::runtime);
    const TextList texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    // The message, a line break, then the stack where the exception was made.
    EXPECT_TRUE(StartsWith(texts[0], "Error loading object: fragile payload\n")) << texts[0];
    EXPECT_GT(texts[0].size(), std::string("Error loading object: fragile payload\n\n").size());

    ClearLines();
    memory_istream standard(Join({head, Int(2)}), true);
    // A standard exception logs only its what() text, with no stack.
    EXPECT_THROW(xtti::load_object(standard, kFragile), std::runtime_error);
    EXPECT_EQ(Texts(), TextList{"Error loading object: fragile standard\n"});

    ClearLines();
    memory_istream other(Join({head, Int(3)}), true);
    // A thrown int is rethrown without any log line; in each case TearDown confirms the object was
    // released.
    EXPECT_THROW(xtti::load_object(other, kFragile), int);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(BinaryArchiveTest, AStreamThatThrowsAtItsEndReleasesThePartlyLoadedObject)
{
    // The first 20 bytes are the 8-byte record head and the 12-byte first member blob, so reading
    // the second member hits the end.
    const Bytes cut(kUniverseTagged.begin(), kUniverseTagged.begin() + 20); // after the first member
    memory_istream stream(cut, true);
    stream.m_throwOnFail = true;
    // The throw from the stream's fail leaves load_object after the log line, and the partly
    // loaded object is freed, as TearDown checks.
    EXPECT_THROW(xtti::load_object(stream, kUniverse), memory_failure);
    const TextList texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(StartsWith(texts[0], "Error loading object: end of data\n")) << texts[0];
}

TEST_F(BinaryArchiveTest, AStreamThatFailsQuietlyEndsTheLoadWithWhatWasRead)
{
    // The same 20-byte cut, but this stream records the failure without throwing.
    const Bytes cut(kUniverseTagged.begin(), kUniverseTagged.begin() + 20);
    memory_istream stream(cut, true);
    auto* address = static_cast<UniverseAddress*>(xtti::load_object(stream, kUniverse));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->m_subNetIndex, 1);
    // The second member was never read, so it keeps its default of 16 and the object is still
    // returned.
    EXPECT_EQ(address->m_universeIndex, 16);
    EXPECT_FALSE(stream.good());
    EXPECT_EQ(stream.m_message, u"end of data");
    g_universe.Delete(address, g_universe);
}

// A record whose head fails its tag check gives no object, even when the code
// after the wrong tag names a registered type.
TEST_F(BinaryArchiveTest, ARecordWithTheWrongTagGivesNoObject)
{
    // 0x1234 replaces the 0xD7 0x31 tag.
    Bytes bytes = kUniverseUntagged;
    bytes[0] = 0x12;
    bytes[1] = 0x34;
    memory_istream stream(bytes, false);
    EXPECT_EQ(xtti::load_object(stream, kUniverse), nullptr);
    // 55089 is 0xD731, and 4660 is 0x1234.
    EXPECT_EQ(stream.m_message, u"expected tag 55089, got 4660");
    // The type code after the wrong tag is still read, putting the position at 4, but no object is
    // made.
    EXPECT_EQ(stream.m_position, 4u);
}

// ---------------------------------------------------------------------------
// Class payloads

TEST_F(BinaryArchiveTest, AClassWithoutEntriesIsDelimitAloneWhenTaggedAndNothingWhenNot)
{
    Empty empty;
    // The tagged payload of a class with no entries is the DELIMIT alone.
    EXPECT_EQ(SaveClass(&empty, g_empty, true), kDelimit);
    EXPECT_TRUE(SaveClass(&empty, g_empty, false).empty());
    memory_istream stream(kDelimit, true);
    xtti::load_class(stream, &empty, g_empty);
    EXPECT_TRUE(stream.good());
    EXPECT_TRUE(stream.at_end());
}

TEST_F(BinaryArchiveTest, WhichEntriesASaveWritesDependsOnVersionAndFlags)
{
    // The values 1 to 5 follow entry order, so the untagged bytes below show which members went
    // out.
    const Versioned versioned{1, 2, 3, 4, 5};
    const struct {
        uint32_t version;
        std::vector<uint16_t> codes;
    } cases[] = {
        {0, {20}},         {3, {20}},         {4, {20, 21}},         {18, {20, 21}},
        {19, {20, 21, 24}}, {24, {20, 21}},    {25, {20, 21, 24}},    {65536, {20, 21, 24}},
    };
    // Tagged saves never write m_hidden (22) or m_untaggedOnly (23); m_b needs version 4 or more,
    // and m_late needs 25 or more, or 19.
    for (const auto& c : cases)
        EXPECT_EQ(DataCodes(SaveClass(&versioned, g_versioned, true, c.version)), c.codes) << c.version;
    // Untagged: every entry but the omitted one, whatever the version.
    for (uint32_t version : {0u, 3u, 19u})
        EXPECT_EQ(SaveClass(&versioned, g_versioned, false, version), Join({Int(1), Int(2), Int(4), Int(5)}))
            << version;
}

TEST_F(BinaryArchiveTest, AnUntaggedLoadReadsTheEntriesTheUntaggedSaveWrote)
{
    // m_hidden starts at 77 so the test can show the untagged load leaving it alone.
    Versioned versioned{0, 0, 77, 0, 0};
    memory_istream stream(Join({Int(1), Int(2), Int(4), Int(5)}), false);
    xtti::load_class(stream, &versioned, g_versioned);
    // The four ints fill m_a, m_b, m_untaggedOnly and m_late in turn; m_hidden keeps 77.
    EXPECT_EQ(Values(versioned), std::vector<int32_t>({1, 2, 77, 4, 5}));
    EXPECT_TRUE(stream.at_end());
}

// Blobs for the entries a tagged stream leaves out arrive after the last
// entry the walk expects, and are passed over.
TEST_F(BinaryArchiveTest, ATaggedLoadLeavesTheEntriesTaggedStreamsOmit)
{
    Versioned versioned{0, 0, 77, 88, 0};
    // Blobs 22 and 23 come after 24, the last entry the tagged walk expects, and are read and
    // dropped.
    memory_istream stream(Join({Blob(kInt, 20, Int(1)), Blob(kInt, 21, Int(2)), Blob(kInt, 24, Int(5)),
                                Blob(kInt, 22, Int(3)), Blob(kInt, 23, Int(4)), kDelimit}),
                          true);
    xtti::load_class(stream, &versioned, g_versioned);
    // The entries tagged streams leave out keep their earlier values, 77 and 88.
    EXPECT_EQ(Values(versioned), std::vector<int32_t>({1, 2, 77, 88, 5}));
    EXPECT_TRUE(stream.at_end());
}

// Tagged payloads of the Trio class (members a 50, b 51, c 52) and what a load
// makes of them, starting from a = b = c = 0.
TEST_F(BinaryArchiveTest, ATaggedLoadMatchesBlobsByTypeAndDataCode)
{
    // Each case lists the payload, the Trio it should produce and whether the stream should be
    // fully read.
    const struct {
        const char* what;
        Bytes payload;
        Trio expected;
        bool atEnd;
    } cases[] = {
        {"in order", Join({Blob(kShort, 50, Short(1)), Blob(kShort, 51, Short(2)), Blob(kShort, 52, Short(3)),
                           kDelimit}),
         {1, 2, 3}, true},
        {"reversed", Join({Blob(kShort, 52, Short(3)), Blob(kShort, 51, Short(2)), Blob(kShort, 50, Short(1)),
                           kDelimit}),
         {1, 2, 3}, true},
        {"early DELIMIT", Join({Blob(kShort, 50, Short(1)), kDelimit, Blob(kShort, 51, Short(2))}), {1, 0, 0},
         false},
        // After the mismatch at b the search starts at b: a second a is not found.
        {"search from the mismatch on", Join({Blob(kShort, 50, Short(1)), Blob(kShort, 52, Short(3)),
                                              Blob(kShort, 50, Short(9)), Blob(kShort, 51, Short(2)), kDelimit}),
         {1, 2, 3}, true},
        {"unregistered blob passed over", Join({Blob(kUnregistered, 50, Short(9)), Blob(kShort, 50, Short(1)),
                                                Blob(kShort, 51, Short(2)), Blob(kShort, 52, Short(3)), kDelimit}),
         {1, 2, 3}, true},
        {"surplus blob passed over", Join({Blob(kShort, 50, Short(1)), Blob(kShort, 51, Short(2)),
                                           Blob(kShort, 52, Short(3)), Blob(kInt, 53, Int(4)), kDelimit}),
         {1, 2, 3}, true},
        {"same data code, other type", Join({Blob(kInt, 50, Int(8)), Blob(kShort, 51, Short(2)), kDelimit}),
         {0, 2, 0}, true},
        {"unmatched blob of a registered type", Join({Blob(kShort, 50, Short(1)), Blob(kInt, 99, Int(5)),
                                                    Blob(kShort, 51, Short(2)), kDelimit}),
         {1, 2, 0}, true},
    };
    for (const auto& c : cases) {
        Trio trio;
        memory_istream stream(c.payload, true);
        // Matching needs both the data code and the type code: "same data code, other type" leaves
        // m_a at 0, and blobs with no match are passed over by their skip.
        xtti::load_class(stream, &trio, g_trio);
        EXPECT_EQ(trio.m_a, c.expected.m_a) << c.what;
        EXPECT_EQ(trio.m_b, c.expected.m_b) << c.what;
        EXPECT_EQ(trio.m_c, c.expected.m_c) << c.what;
        EXPECT_TRUE(stream.good()) << c.what;
        EXPECT_EQ(stream.at_end(), c.atEnd) << c.what;
    }
    // Every step over happened at the detail level, which is off.
    EXPECT_TRUE(Texts().empty());
}

TEST_F(BinaryArchiveTest, AValueThatIsNeitherTagNorDelimitEndsTheLoad)
{
    // After the first blob, 0x1234 sits where a tag or DELIMIT must be; the later blob for m_b is
    // never reached.
    const Bytes payload = Join({Blob(kShort, 50, Short(1)), Short(0x1234), Blob(kShort, 51, Short(2)), kDelimit});
    Trio trio;
    memory_istream stream(payload, true);
    xtti::load_class(stream, &trio, g_trio);
    EXPECT_EQ(trio.m_a, 1);
    EXPECT_EQ(trio.m_b, 0);
    // The message gives both expected values and the one found, in decimal: 55089 and 4660.
    EXPECT_EQ(stream.m_message, u"expected tag 55089 or DELIMIT, got 4660");
    EXPECT_EQ(stream.m_failures, 1);

    // The same input with a throwing fail ends in memory_failure instead of a recorded failure.
    memory_istream throwing(payload, true);
    throwing.m_throwOnFail = true;
    EXPECT_THROW(xtti::load_class(throwing, &trio, g_trio), memory_failure);
}

TEST_F(BinaryArchiveTest, AStreamThatEndsInsideAClassStopsTheLoad)
{
    Trio trio;
    // No DELIMIT follows the second blob, so the next read runs off the end.
    memory_istream stream(Join({Blob(kShort, 50, Short(1)), Blob(kShort, 52, Short(3))}), true);
    xtti::load_class(stream, &trio, g_trio);
    EXPECT_EQ(trio.m_a, 1);
    EXPECT_EQ(trio.m_c, 3);
    EXPECT_FALSE(stream.good());
    EXPECT_EQ(stream.m_message, u"end of data");
}

TEST_F(BinaryArchiveTest, AMemberOfAnUnregisteredType)
{
    // m_first is written or read before the walk reaches m_lost.
    Broken broken{5, 6};

    // Saving stops at it: no DELIMIT after the members written so far.
    const struct {
        bool tagged;
        uint32_t version;
        Bytes bytes;
        std::u16string message;
        TextList lines;
    } saves[] = {
        {false, 1, Int(5), u"Unrecognised type code 1600 in class Broken",
         {"Unrecognised type code 1600 in class Broken\n"}},
        {true, 1, Blob(kInt, 40, Int(5)), u"Unrecognised type code 1600 in class Broken",
         {"Unrecognised type code 1600 in class Broken\n"}},
        {true, 19, Blob(kInt, 40, Int(5)), u"unrecognised type code 1600 in class Broken", {}},
    };
    // The first blob is written before the failure, and no DELIMIT follows. At version 19 the
    // message starts in lower case and nothing is logged.
    for (const auto& c : saves) {
        ClearLines();
        memory_ostream stream(c.tagged, c.version);
        xtti::save_class(stream, &broken, g_broken);
        EXPECT_EQ(stream.m_bytes, c.bytes) << c.version;
        EXPECT_EQ(stream.m_message, c.message) << c.version;
        EXPECT_EQ(Texts(), c.lines) << c.version;
    }

    // An untagged load stops at it.
    ClearLines();
    Broken loaded{0, 0};
    // The second int is never read, because the walk stops at the unregistered member.
    memory_istream untagged(Join({Int(7), Int(8)}), false);
    xtti::load_class(untagged, &loaded, g_broken);
    EXPECT_EQ(loaded.m_first, 7);
    EXPECT_EQ(loaded.m_lost, 0);
    EXPECT_EQ(untagged.m_message, u"Unrecognised type code 1600 in class Broken");
    EXPECT_EQ(Texts(), TextList{"Unrecognised type code 1600 in class Broken\n"});

    // A tagged load passes over the matching blob.
    ClearLines();
    // The blob with type 1600 matches the m_lost entry by data code; it is logged, passed over by
    // its skip, and the walk goes on to the DELIMIT.
    memory_istream tagged(Join({Blob(kInt, 40, Int(7)), Blob(kUnregistered, 41, Int(8)), kDelimit}), true);
    xtti::load_class(tagged, &loaded, g_broken);
    EXPECT_TRUE(tagged.good());
    EXPECT_TRUE(tagged.at_end());
    EXPECT_EQ(loaded.m_lost, 0);
    EXPECT_EQ(Texts(), TextList{"Unrecognised type code 1600 in class Broken\n"});
}

// ---------------------------------------------------------------------------
// Conversions

TEST_F(BinaryArchiveTest, ConversionBlobsAreWrittenForTheVersionsTheirEntriesSpan)
{
    // Level 5; each version case lists the data codes a tagged save writes.
    const Converted converted{5};
    const struct {
        uint32_t version;
        std::vector<uint16_t> codes;
    } cases[] = {
        {1, {30}}, {2, {30, 31}}, {4, {30, 31}}, {5, {30, 31}}, {6, {30}}, {10, {30, 35}}, {30, {30, 35}},
        {31, {30}},
        // Version 19 writes no conversion blobs, though entry 35 spans it.
        {19, {30}},
    };
    // Code 30 is m_level itself and is always written. 31 and 35 appear only inside their version
    // ranges, except at version 19.
    for (const auto& c : cases)
        EXPECT_EQ(DataCodes(SaveClass(&converted, g_converted, true, c.version)), c.codes) << c.version;
    // The blob carries the temporary object that ConvertTo filled.
    EXPECT_EQ(SaveClass(&converted, g_converted, true, 2), Join({
                                                               Blob(kShort, 30, Short(5)), // m_level
                                                               Blob(kInt, 31, Int(50)),    // the old form
                                                               kDelimit,
                                                           }));
    EXPECT_TRUE(Texts().empty());
}

TEST_F(BinaryArchiveTest, AConversionThatCannotBeMadeIsLoggedAndLeftOut)
{
    // Versions 3 and 7 fall only in the ranges of 32 and 33, so each makes one conversion fail.
    const Converted converted{5};
    const struct {
        uint32_t version;
        std::string line;
    } cases[] = {
        {3, "ConvertTo conversion function couldn't generate object of type Label in class Converted\n"},
        {7, "Missing PCtor function for type NoPCtor in class Converted\n"},
    };
    for (const auto& c : cases) {
        ClearLines();
        // At version 7 the NoPCtor temporary cannot be made, and the log line names the missing
        // slot rather than ConvertTo.
        const Bytes bytes = SaveClass(&converted, g_converted, true, c.version);
        // Entry 31 (versions 2 to 5) still writes at version 3.
        const std::vector<uint16_t> expected = c.version == 3 ? std::vector<uint16_t>{30, 31} : std::vector<uint16_t>{30};
        // A failed conversion writes no blob at all; only the entries that succeeded appear.
        EXPECT_EQ(DataCodes(bytes), expected);
        EXPECT_EQ(Texts(), TextList{c.line});
    }
}

TEST_F(BinaryArchiveTest, AnExceptionDuringAConversionOnSaveIsLoggedAndPasses)
{
    const Converted converted{5};
    // Version 9 falls only in the range of code 34, whose ConvertTo call throws.
    memory_ostream stream(true, 9);
    // The exception leaves save_class after the log line "Error saving object:" and the message.
    EXPECT_THROW(xtti::save_class(stream, &converted, g_converted), kiv::runtime);
    const TextList texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(StartsWith(texts[0], "Error saving object: no fragile form\n")) << texts[0];
}

TEST_F(BinaryArchiveTest, BlobsThatMatchNoEntryGoThroughConvertFrom)
{
    // Sixty-four characters is beyond the in-object buffer of common std::string implementations,
    // so the temporary's heap memory must be freed.
    const std::string longText(64, 'x'); // held on the heap: a leak would show
    const struct {
        const char* what;
        Bytes payload;
        uint16_t level;
        TextList lines;
    } cases[] = {
        {"the old form", Join({Blob(kInt, 31, Int(70)), kDelimit}), 7, {}},
        {"a conversion that fails", Join({Blob(kLabel, 32, Join({Int(64), Bytes(longText.begin(), longText.end())})),
                                          kDelimit}),
         1, {"ConvertFrom conversion function couldn't convert object of type Label in class Converted\n"}},
        {"no PCtor", Join({Blob(kNoPCtor, 33, Int(4)), Blob(kShort, 30, Short(8)), kDelimit}), 8,
         {"Missing PCtor function for type NoPCtor in class Converted\n"}},
    };
    for (const auto& c : cases) {
        ClearLines();
        // Each case starts from level 1, so a blob that changes nothing shows as 1.
        Converted converted{1};
        memory_istream stream(c.payload, true);
        xtti::load_class(stream, &converted, g_converted);
        // Code 31 with 70 gives 7 through ConvertFrom. The Label blob is loaded into a temporary,
        // refused and dropped. The NoPCtor blob is passed over, and the m_level blob then gives 8.
        EXPECT_EQ(converted.m_level, c.level) << c.what;
        EXPECT_TRUE(stream.good()) << c.what;
        EXPECT_TRUE(stream.at_end()) << c.what;
        EXPECT_EQ(Texts(), c.lines) << c.what;
    }
}

TEST_F(BinaryArchiveTest, AnExceptionWhileLoadingATemporaryObjectDestroysIt)
{
    Converted converted{1};
    // The Fragile blob for code 34 holds 1, so loading the temporary throws before ConvertFrom is
    // reached.
    memory_istream stream(Join({Blob(kFragile, 34, Int(1)), kDelimit}), true);
    EXPECT_THROW(xtti::load_class(stream, &converted, g_converted), kiv::runtime);
    // The member is untouched, and TearDown confirms the temporary was destroyed.
    EXPECT_EQ(converted.m_level, 1);
}

TEST_F(BinaryArchiveTest, ATemporaryObjectIsConstructedAndDestroyedInItsOwnBlock)
{
    {
        // temp_object constructs the type in place through its construct slot, here as an empty
        // std::string.
        xtti::temp_object temporary(g_label);
        // The live count rises by exactly one for the temporary.
        EXPECT_EQ(g_live, m_liveBefore + 1);
        auto* label = static_cast<std::string*>(temporary.get());
        EXPECT_TRUE(label->empty());
        // Makes the string own heap memory, so the destructor at the end of the block has
        // something to release.
        label->assign(100, 'y');
    }
    // Leaving the block destroys the temporary and brings the count back.
    EXPECT_EQ(g_live, m_liveBefore);
}

// ---------------------------------------------------------------------------
// Enums and 32-bit values

TEST_F(BinaryArchiveTest, AnEnumOutsideItsRangeTakesItsDefault)
{
    const struct {
        uint32_t stored;
        uint32_t loaded;
    } cases[] = {{1, 1}, {12, 12}, {13, 1}, {0, 1}, {0xFFFFFFFF, 1}, {0x80000005, 1}};
    // 0x80000005 covers a value that is negative as an int; the log prints it as unsigned decimal,
    // 2147483653.
    for (const auto& c : cases) {
        ClearLines();
        // Starts at 7 so a load that left the value alone would show.
        uint32_t month = 7;
        // The enum is stored as a 4-byte value with no tag.
        memory_istream stream(Int(static_cast<int32_t>(c.stored)), false);
        xtti::load_enum(stream, &month, g_month);
        EXPECT_EQ(month, c.loaded) << c.stored;
        const TextList expected = c.stored == c.loaded ? TextList{}
                                                    : TextList{"Out of range value " + std::to_string(c.stored) +
                                                            " for Month, using default value\n"};
        EXPECT_EQ(Texts(), expected);
    }
}

TEST_F(BinaryArchiveTest, ThirtyTwoBitValuesAreFourBytesMostSignificantFirst)
{
    // -2 and INT32_MIN check that negatives keep their two's-complement bytes.
    const int32_t values[] = {0, -2, 0x01020304, INT32_MIN};
    for (int32_t value : values) {
        memory_ostream stream(true);
        xtti::save_int32(stream, &value, g_int);
        EXPECT_EQ(stream.m_bytes, Int(value)) << value;
    }
    const uint32_t month = 12;
    memory_ostream stream(false);
    // The month goes through its registration's save slot, the same 32-bit saver.
    g_month.SaveBinary(stream, &month, g_month);
    EXPECT_EQ(stream.m_bytes, Bytes({0x00, 0x00, 0x00, 0x0C}));
}

// ---------------------------------------------------------------------------
// The stream contract

// Streams that break the skip-field contract.
class positionless_ostream : public memory_ostream {
public:
    positionless_ostream() : memory_ostream(true) {}
    // A tagged stream must return a positive position from begin_skip; 0 trips the 'fpos <= 0'
    // trap.
    int32_t begin_skip() override { return 0; }
};

class positioned_ostream : public memory_ostream {
public:
    positioned_ostream() : memory_ostream(false) {}
    // An untagged stream must return 0 from begin_skip; 4 trips the 'fpos != 0' trap.
    int32_t begin_skip() override { return 4; }
};

class skipping_istream : public memory_istream {
public:
    explicit skipping_istream(Bytes bytes) : memory_istream(std::move(bytes), false) {}
    // An untagged stream must read a skip of 0; 3 trips the 'skip != 0' trap.
    int32_t read_skip() override { return 3; }
};

// A suite name ending in DeathTest makes googletest run it before the other suites. Each
// EXPECT_DEATH runs its block in a child process and matches the trap text.
TEST(BinaryArchiveDeathTest, AStreamThatBreaksTheSkipContractTraps)
{
    UniverseAddress address;
    EXPECT_DEATH(
        {
            positionless_ostream stream;
            xtti::save_object(stream, &address, kUniverse, kUniverse);
        },
        "Trap: 'fpos <= 0' is TRUE");
    // save_class checks the same contract as save_object.
    EXPECT_DEATH(
        {
            positionless_ostream stream;
            xtti::save_class(stream, &address, g_universe);
        },
        "Trap: 'fpos <= 0' is TRUE");
    EXPECT_DEATH(
        {
            positioned_ostream stream;
            xtti::save_object(stream, &address, kUniverse, kUniverse);
        },
        "Trap: 'fpos != 0' is TRUE");
    // The untagged record makes load_object read a skip, and the overridden read_skip returns 3.
    EXPECT_DEATH(
        {
            skipping_istream stream(kUniverseUntagged);
            xtti::load_object(stream, kUniverse);
        },
        "Trap: 'skip != 0' is TRUE");
}

} // namespace
