// Vek::DeviceId and its type operations, called through its descriptor as
// the archives and containers call them.

#include "messaging/device_id.h"

#include "kivlib/text.h"
#include "messaging/identifier_test_support.h"
#include "xtti/binary_test_support.h"
#include "xtti/stream_failure.h"
#include "xtti/text_archive.h"
#include "xtti/text_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using kiv::file_istream;
using kiv::file_ostream;
using kiv::test_support::Str;
using kiv::test_support::temp_dir;
using Vek::DeviceId;
using Vek::test_support::kDeviceId;
using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using Bytes = std::array<uint8_t, DeviceId::Length>;
namespace ts = kiv::test_support;

// Every byte is written through the writable operator[], so building an id also passes each index
// through the bounds trap.
DeviceId Make(const Bytes& bytes)
{
    DeviceId id;
    for (uint32_t i = 0; i < DeviceId::Length; ++i)
        id[i] = bytes[i];
    return id;
}

// The bytes are copied out through the const operator[] into a std::array, so expectations can
// compare whole ids with one EXPECT_EQ.
Bytes BytesOf(const DeviceId& id)
{
    Bytes bytes{};
    for (uint32_t i = 0; i < DeviceId::Length; ++i)
        bytes[i] = id[i];
    return bytes;
}

const Bytes kSample = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
// Targets are filled with ones before a load, so a byte the load does not write shows up as 1
// instead of passing for a written 0.
const Bytes kOnes = {1, 1, 1, 1, 1, 1};

// ---- The class ---------------------------------------------------------------------

TEST(DeviceId, StartsAtZeroAndCopiesItsBytes)
{
    const DeviceId zero;
    EXPECT_EQ(BytesOf(zero), Bytes{});

    DeviceId original = Make(kSample);
    const DeviceId copy(original);
    DeviceId assigned;
    assigned = original;
    // The original is changed only after copying and assigning, so the two checks below show that
    // both took their own bytes.
    original[0] = 0xFF;
    EXPECT_EQ(BytesOf(copy), kSample);
    EXPECT_EQ(BytesOf(assigned), kSample);
}

TEST(DeviceId, GivesItsRegisteredCode)
{
    const std::unique_ptr<DeviceId> id(new DeviceId());
    // The call goes through a base pointer, so the registered code is reached by virtual dispatch.
    EXPECT_EQ(id->GetTypeCode(), 1177u);
}

TEST(DeviceIdDeathTest, AnIndexPastTheLastByteTraps)
{
    DeviceId id;
    const DeviceId& constant = id;
    // Index 6 equals Length, the first index that traps. Both overloads are checked, and
    // 0xFFFFFFFF checks the largest unsigned index.
    EXPECT_DEATH(id[6] = 1, "Trap: 'index >= Length' is TRUE");
    EXPECT_DEATH((void)constant[6], "Trap: 'index >= Length' is TRUE");
    EXPECT_DEATH((void)constant[0xFFFFFFFFu], "Trap: 'index >= Length' is TRUE");
}

// ---- Compare, ToText, FromText -------------------------------------------------------

TEST(DeviceIdOperations, CompareGoesByteByByteAsUnsignedNumbers)
{
    const struct {
        Bytes left;
        Bytes right;
        int32_t expected;
    } cases[] = {
        {{0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 2}, -1},
        {{0x80, 0, 0, 0, 0, 0}, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1}, // unsigned, not signed bytes
        {{1, 0, 0, 0, 0, 0}, {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1},       // the first difference decides
        {{0, 0, 0, 0, 0, 0x00}, {0, 0, 0, 0, 0, 0xFF}, -1},             // -1, not the difference
        {kSample, kSample, 0},
    };
    for (const auto& c : cases) {
        const DeviceId left = Make(c.left);
        const DeviceId right = Make(c.right);
        EXPECT_EQ(kDeviceId.Compare(&left, &right, kDeviceId), c.expected) << int(c.left[0]) << " " << int(c.left[5]);
        // Each pair is also compared with its operands swapped, and the result must change sign.
        EXPECT_EQ(kDeviceId.Compare(&right, &left, kDeviceId), -c.expected);
    }
}

TEST(DeviceIdOperations, ToTextAppendsTwelveLowerCaseDigits)
{
    const struct {
        Bytes bytes;
        const char16_t* expected;
    } cases[] = {
        {{}, u"000000000000"},
        {kSample, u"001a2b3c4d5e"},
        {{0xFF, 0x0A, 0xF0, 0x01, 0x10, 0xAB}, u"ff0af00110ab"},
    };
    for (const auto& c : cases) {
        const DeviceId id = Make(c.bytes);
        // The text starts non-empty to show that ToText appends after the existing characters
        // instead of replacing them.
        kiv::text<char16_t> text(u"id ");
        kDeviceId.ToText(text, &id, kDeviceId);
        EXPECT_EQ(Str(text), std::u16string(u"id ") + c.expected);
    }
}

TEST(DeviceIdOperations, FromTextReadsTwoDigitsPerByte)
{
    const struct {
        const char16_t* text;
        Bytes expected;
        const char16_t* left; // what stays unread
    } cases[] = {
        {u"001A2B3C4D5E", kSample, u""},
        {u"001a2b3c4d5e", kSample, u""},
        {u"0102", {0x01, 0x02, 0, 0, 0, 0}, u""},        // a short text zeroes the rest
        {u"", {}, u""},
        {u"0a1", {0x0A, 0x01, 0, 0, 0, 0}, u""},         // an odd last digit reads alone
        {u"ffeeddccbbaa99", {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}, u"99"},
        {u"g1zz2x000000", {0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, u""}, // a non-digit ends its pair's number
    };
    for (const auto& c : cases) {
        // Traced for "g1zz2x000000": "g1", "zz" and "2x" each use up their two characters and give
        // 0x00, 0x00 and 0x02. The three "00" pairs then fill the remaining bytes.
        SCOPED_TRACE(kiv::text<char>(c.text).c_str());
        // Starting from ones makes the zeroing of bytes past the end of a short text visible.
        DeviceId id = Make(kOnes);
        kiv::text<char16_t> text(c.text);
        kDeviceId.FromText(text, &id, kDeviceId);
        EXPECT_EQ(BytesOf(id), c.expected);
        // Str gives what the read position has not reached, so the fourteen-digit case leaves its
        // last pair, "99", unread.
        EXPECT_EQ(Str(text), c.left);
    }
}

TEST(DeviceIdOperations, TextFormRoundTrips)
{
    // 0x80 and 0x7F straddle the signed boundary, and 0x09 and 0x90 differ only in digit order, so
    // the round trip covers both.
    const DeviceId original = Make({0x80, 0x7F, 0x00, 0xFF, 0x09, 0x90});
    kiv::text<char16_t> text(32);
    kDeviceId.ToText(text, &original, kDeviceId);
    DeviceId parsed;
    // The text was empty before ToText, so FromText starts reading at the first appended digit.
    kDeviceId.FromText(text, &parsed, kDeviceId);
    EXPECT_EQ(BytesOf(parsed), BytesOf(original));
}

// ---- Object operations -------------------------------------------------------------

TEST(DeviceIdOperations, InPlaceConstructionCopyAndDestruction)
{
    alignas(DeviceId) unsigned char storage[sizeof(DeviceId)];
    // The storage is filled with 0xEE, so zero bytes after PCtor can only come from the
    // constructor.
    std::fill(std::begin(storage), std::end(storage), 0xEE);
    kDeviceId.PCtor(storage, kDeviceId);
    DeviceId& built = *reinterpret_cast<DeviceId*>(storage);
    EXPECT_EQ(BytesOf(built), Bytes{});
    // GetTypeCode is virtual, so the right answer shows PCtor built a real object in the storage
    // rather than just writing bytes.
    EXPECT_EQ(built.GetTypeCode(), 1177u); // a real object, dispatch included
    // Destruct ends the first object's lifetime before the same storage is reused for the copy
    // construction.
    kDeviceId.Destruct(storage, kDeviceId);

    const DeviceId source = Make(kSample);
    kDeviceId.CopyConstruct(storage, &source, kDeviceId);
    EXPECT_EQ(BytesOf(*reinterpret_cast<DeviceId*>(storage)), kSample);
    EXPECT_EQ(reinterpret_cast<DeviceId*>(storage)->GetTypeCode(), 1177u);
    kDeviceId.Destruct(storage, kDeviceId);
}

TEST(DeviceIdOperations, AssignCopiesAllSixBytesAndSurvivesSelfAssignment)
{
    const DeviceId source = Make(kSample);
    DeviceId destination = Make(kOnes);
    kDeviceId.Assign(&destination, &source, kDeviceId);
    EXPECT_EQ(BytesOf(destination), kSample);
    // Assigning an id to itself through the registry must leave its bytes unchanged.
    kDeviceId.Assign(&destination, &destination, kDeviceId);
    EXPECT_EQ(BytesOf(destination), kSample);
}

TEST(DeviceIdOperations, NewCloneAndDeleteOnTheHeap)
{
    void* made = kDeviceId.New(kDeviceId);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(BytesOf(*static_cast<DeviceId*>(made)), Bytes{});

    (*static_cast<DeviceId*>(made))[5] = 0x42;
    void* clone = kDeviceId.Clone(made, kDeviceId);
    (*static_cast<DeviceId*>(made))[5] = 0x43;
    EXPECT_EQ(BytesOf(*static_cast<DeviceId*>(clone)), (Bytes{0, 0, 0, 0, 0, 0x42}));

    kDeviceId.Delete(made, kDeviceId);
    kDeviceId.Delete(clone, kDeviceId);
    // Delete is also given nullptr and must return normally.
    kDeviceId.Delete(nullptr, kDeviceId);
}

// ---- Binary form -------------------------------------------------------------------

TEST(DeviceIdBinary, SixBytesInIndexOrderOnEitherStream)
{
    const DeviceId id = Make({0x80, 0x01, 0xFF, 0x00, 0x7F, 0x10});
    const std::vector<uint8_t> expected = {
        0x80, // byte 0
        0x01, // byte 1
        0xFF, // byte 2
        0x00, // byte 3
        0x7F, // byte 4
        0x10, // byte 5
    };
    // The same six raw bytes are expected on both untagged and tagged streams, because DeviceId
    // writes no per-member tags of its own.
    for (bool tagged : {false, true}) {
        memory_ostream out(tagged);
        kDeviceId.SaveBinary(out, &id, kDeviceId);
        EXPECT_EQ(out.m_bytes, expected) << tagged;
        EXPECT_EQ(out.m_failures, 0);

        memory_istream in(out.m_bytes, tagged);
        DeviceId loaded = Make(kOnes);
        kDeviceId.LoadBinary(in, &loaded, kDeviceId);
        EXPECT_EQ(BytesOf(loaded), BytesOf(id));
        EXPECT_TRUE(in.good());
        // good together with at_end shows the load took exactly the six bytes that were written,
        // no more and no fewer.
        EXPECT_TRUE(in.at_end());
    }
}

TEST(DeviceIdBinary, AShortStreamFailsAndReadsNoFurther)
{
    // Only two of the six bytes are present, so the third read hits the end of the data.
    memory_istream in({0xAB, 0xCD}, false);
    DeviceId loaded = Make(kOnes);
    kDeviceId.LoadBinary(in, &loaded, kDeviceId);
    EXPECT_FALSE(in.good());
    EXPECT_EQ(in.m_message, u"end of data");
    EXPECT_EQ(loaded[0], 0xAB);
    // The two bytes that were present land in place before the stream runs out.
    EXPECT_EQ(loaded[1], 0xCD);
    EXPECT_TRUE(in.at_end());
}

// ---- Text element ------------------------------------------------------------------

class DeviceIdText : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.ok()); }

    std::u16string Save(const DeviceId& id)
    {
        // The id is saved into id.txt in the temporary directory, and the function returns what
        // that file holds.
        return ts::WrittenText(m_dir, "id.txt", [&id](file_ostream& out) { kDeviceId.SaveText(out, &id, kDeviceId); });
    }

    // Loads from a file holding `units`; gives the reader's first failure text.
    std::u16string Load(const std::u16string& units, DeviceId& id, int32_t* depth = nullptr)
    {
        std::u16string failure;
        ts::ReadText(m_dir, "in.txt", units, [&](file_istream& in) {
            kDeviceId.LoadText(in, &id, kDeviceId);
            if (depth != nullptr)
                *depth = in.m_tagDepth;
            // The failure text is read inside the callback, while the stream is still open.
            failure = Str(in.core().failure_text_for_testing());
        });
        return failure;
    }

    temp_dir m_dir;
};

TEST_F(DeviceIdText, AnElementWithTheAddressAndNoContent)
{
    // Each expected element has the type code, lower-case digits and nothing between its tags, and
    // an all-zero id still writes all twelve digits.
    EXPECT_EQ(Save(Make(kSample)), u"<Vek_DeviceId type=\"1177\" address=\"001a2b3c4d5e\"></Vek_DeviceId>\n");
    EXPECT_EQ(Save(DeviceId()), u"<Vek_DeviceId type=\"1177\" address=\"000000000000\"></Vek_DeviceId>\n");
}

TEST_F(DeviceIdText, ReadsBackWhatItWrote)
{
    const DeviceId original = Make({0xFF, 0x80, 0x7F, 0x00, 0x01, 0xFE});
    DeviceId loaded = Make(kOnes);
    int32_t depth = -1;
    // An empty failure text means the reader recorded no fault.
    EXPECT_EQ(Load(Save(original), loaded, &depth), u"");
    EXPECT_EQ(BytesOf(loaded), BytesOf(original));
    // A depth of 0 shows the end tag was consumed along with the start tag.
    EXPECT_EQ(depth, 0);
}

TEST_F(DeviceIdText, UpperCaseAndShortAddressesRead)
{
    DeviceId loaded = Make(kOnes);
    // The four upper-case digits fill bytes 0 and 1. ReadHex then zeroes the four bytes that held
    // ones.
    EXPECT_EQ(Load(u"<Vek_DeviceId type=\"1177\" address=\"AB0C\"></Vek_DeviceId>\n", loaded), u"");
    EXPECT_EQ(BytesOf(loaded), (Bytes{0xAB, 0x0C, 0, 0, 0, 0}));
}

TEST_F(DeviceIdText, AStartTagOfAnotherTypeIsAMismatch)
{
    DeviceId loaded = Make(kOnes);
    try {
        // The start tag names another type, so read_start_tag throws kiv::tag_mismatch, and Load
        // lets it propagate.
        Load(u"<unsigned_int type=\"22\">5</unsigned_int>\n", loaded);
        FAIL() << "no kiv::tag_mismatch";
    } catch (const kiv::tag_mismatch& e) {
        EXPECT_EQ(e.depth(), 1);
    }
    // The ones are untouched, because the throw comes before any byte is written.
    EXPECT_EQ(BytesOf(loaded), kOnes);
}

TEST_F(DeviceIdText, AMissingAddressFailsTheStream)
{
    DeviceId loaded = Make(kOnes);
    // Without the attribute, the stream records the failure as its first failure text.
    EXPECT_EQ(Load(u"<Vek_DeviceId type=\"1177\"></Vek_DeviceId>\n", loaded), u"attribute address not found");
}

TEST_F(DeviceIdText, AnEndTagOfAnotherElementFailsTheStream)
{
    DeviceId loaded;
    EXPECT_EQ(Load(u"<Vek_DeviceId type=\"1177\" address=\"001a2b3c4d5e\"></Vek_Guid>\n", loaded),
              u"missing end tag for Vek_DeviceId");
    // ReadHex runs before read_end_tag, so the address is already stored when the wrong end tag
    // fails the stream.
    EXPECT_EQ(BytesOf(loaded), kSample);
}

} // namespace
