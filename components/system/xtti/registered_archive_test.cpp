// Registered types of the production table through both archives: the
// binary memory streams of binary_test_support.h (on a tagged stream the skip
// field is 4 bytes, big-endian, counting the payload bytes after it) and text
// files written and read through element_files.

#include "xtti/registered_types.h"

#include "artnet/artnet_types.h"
#include "artnet/universe_address.h"
#include "kivlib/string.h"
#include "kivlib/vector.h"
#include "messaging/device_id.h"
#include "messaging/messaging_types.h"
#include "os/debug_output_test_support.h"
#include "os/os_types.h"
#include "xtti/binary_archive.h"
#include "xtti/binary_test_support.h"
#include "xtti/generic.h"
#include "xtti/scalar_test_support.h"
#include "xtti/text_forms.h"
#include "xtti/registered_types_test_support.h"
#include "xtti/type_reg.h"
#include "xtti/value_byte_buffer.h"
#include "xtti/value_fixed.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using xtti::test_support::element_files;
using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using Bytes = std::vector<uint8_t>;
using TextList = std::vector<std::string>;

// A class that holds a Date, as stored files hold dates: a Date is never an
// object record of its own.
constexpr uint32_t kAppointment = 1700;

// A stored class whose first member is a Date. The Date reaches the archive only through this
// class's member entry, with declared type 40 and data code 1.
struct Appointment {
    Date when;
    uint32_t room = 0;
};

// load_object needs a New slot to make the object it fills. Without this slot a record of this
// class would be passed over, as the Date test shows for type 40.
void* NewAppointment(const xtti::type_reg&) { return new Appointment(); }
void DeleteAppointment(void* object, const xtti::type_reg&) { delete static_cast<Appointment*>(object); }

// Each entry gives offset, flags, declared type code, data code, name and starting version. "room"
// is declared directly as unsigned int (22).
const xtti::class_entry kAppointmentEntries[] = {
    {offsetof(Appointment, when), 0, 40, 1, u"when", 0},
    {offsetof(Appointment, room), 0, 22, 2, u"room", 0},
};
// Two members, no bases and no conversions.
const xtti::class_layout kAppointmentLayout = {2, 0, kAppointmentEntries, 0, nullptr};
// Only the class archive forms plus New and Delete are set; every other slot is null. So the tests
// compare loaded objects with ExpectSame rather than through Compare.
const xtti::type_reg g_appointment(kAppointment, "Appointment", sizeof(Appointment), 0, &kAppointmentLayout, nullptr,
                                   xtti::save_class, xtti::load_class, xtti::save_class_text, xtti::load_class_text,
                                   nullptr, nullptr, NewAppointment, DeleteAppointment, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, 0);

::testing::Environment* const g_registrations =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::registered_system_types);

// Saves one object as a record under the given code. It expects the stream to report no failures
// and to have nothing left in m_open, and prints the stream's message when it fails.
Bytes SavedRecord(bool tagged, const void* object, uint32_t code)
{
    memory_ostream out(tagged, 3);
    xtti::save_object(out, object, code, code);
    EXPECT_EQ(out.m_failures, 0) << std::string(out.m_message.begin(), out.m_message.end());
    EXPECT_TRUE(out.m_open.empty());
    return out.m_bytes;
}

// 14 March 2021 in room 7. The year 2021 is the 0x07E5 in the expected bytes.
Appointment SampleAppointment()
{
    Appointment appointment;
    appointment.when.day = 14;
    appointment.when.month = March;
    appointment.when.year = 2021;
    appointment.room = 7;
    return appointment;
}

void ExpectSame(const Appointment& actual, const Appointment& expected)
{
    EXPECT_EQ(actual.when.day, expected.when.day);
    EXPECT_EQ(actual.when.month, expected.when.month);
    EXPECT_EQ(actual.when.year, expected.when.year);
    EXPECT_EQ(actual.room, expected.room);
}

// ---- Date ----------------------------------------------------------------------------

class DateRecord : public ::testing::Test, protected Os::test_support::DebugCapture {};

// Type 40 has class archive forms but no New, so it writes a record that load_object cannot build
// an object from.
TEST_F(DateRecord, IsWrittenWithTheDeclaredMemberCodesButCannotBeLoadedOnItsOwn)
{
    const Appointment sample = SampleAppointment();
    const Bytes record = SavedRecord(true, &sample.when, 40);
    // The skip of 44 counts three members of 14 bytes each: a 6-byte tag with its data code, a
    // 4-byte skip and a 4-byte payload. A 2-byte DELIMIT follows them. Day and year carry the
    // alias codes 37 and 38 from Date's layout, not 22.
    const Bytes expected = {
        0xD7, 0x31, 0x00, 0x28,             // blob tag, type 40 (Date)
        0x00, 0x00, 0x00, 0x2C,             // skip: 44 bytes
        0xD7, 0x31, 0x00, 0x25, 0x00, 0x11, // blob tag, type 37, data 17
        0x00, 0x00, 0x00, 0x04,             // skip
        0x00, 0x00, 0x00, 0x0E,             // day 14
        0xD7, 0x31, 0x00, 0x27, 0x00, 0x12, // blob tag, type 39 (Month), data 18
        0x00, 0x00, 0x00, 0x04,             // skip
        0x00, 0x00, 0x00, 0x03,             // month March
        0xD7, 0x31, 0x00, 0x26, 0x00, 0x13, // blob tag, type 38, data 19
        0x00, 0x00, 0x00, 0x04,             // skip
        0x00, 0x00, 0x07, 0xE5,             // year 2021
        0xD7, 0x33,                         // DELIMIT
    };
    EXPECT_EQ(record, expected);

    // No New: the record is passed over.
    memory_istream in(record, true);
    // Null comes back, yet the stream stays good and ends exactly after the record. The tagged
    // skip field lets the loader pass over the whole record.
    EXPECT_EQ(xtti::load_object(in, 40), nullptr);
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(in.at_end());
    // The missing constructor is reported once through the debug output captured by DebugCapture.
    EXPECT_EQ(Texts(), TextList{"No constructor registered for type Date\n"});
}

TEST_F(DateRecord, AsAClassMemberLoadsFromEitherStream)
{
    const Appointment sample = SampleAppointment();
    // Both forms load back, since the Appointment's New makes the object and the Date members are
    // filled in place.
    for (const bool tagged : {false, true}) {
        SCOPED_TRACE(tagged);
        memory_istream in(SavedRecord(tagged, &sample, kAppointment), tagged);
        auto* loaded = static_cast<Appointment*>(xtti::load_object(in, kAppointment));
        ASSERT_NE(loaded, nullptr);
        ExpectSame(*loaded, sample);
        EXPECT_TRUE(in.good());
        EXPECT_TRUE(in.at_end());
        // The object came from the descriptor's New, so it is freed through the descriptor's
        // Delete.
        g_appointment.Delete(loaded, g_appointment);
    }
    // A successful load writes no debug output.
    EXPECT_TRUE(Texts().empty());
}

TEST_F(DateRecord, UntaggedMemberIsTheBarePayloads)
{
    const Appointment sample = SampleAppointment();
    // Untagged, only the outer blob tag and its code (0x06A4 is 1700) appear. The four 4-byte
    // payloads follow back to back, with no member tags, skip fields or DELIMIT, so their order
    // alone identifies them.
    const Bytes expected = {
        0xD7, 0x31, 0x06, 0xA4, // blob tag, type 1700
        0x00, 0x00, 0x00, 0x0E, // day
        0x00, 0x00, 0x00, 0x03, // month
        0x00, 0x00, 0x07, 0xE5, // year
        0x00, 0x00, 0x00, 0x07, // room
    };
    EXPECT_EQ(SavedRecord(false, &sample, kAppointment), expected);
}

TEST(DateText, AsAClassMemberRoundTrips)
{
    element_files files;
    ASSERT_TRUE(files.ok());
    const Appointment sample = SampleAppointment();
    const std::u16string text = files.save(g_appointment, &sample);
    // The members declared through aliases carry the final type's code.
    EXPECT_EQ(text, u"<Appointment type=\"1700\">\n"
                    u"    <Date data=\"1\" name=\"when\" type=\"40\">\n"
                    u"        <unsigned_int data=\"17\" name=\"day\" type=\"22\">14</unsigned_int>\n"
                    u"        <Month data=\"18\" name=\"month\" type=\"39\" val=\"3\">March</Month>\n"
                    u"        <unsigned_int data=\"19\" name=\"year\" type=\"22\">2021</unsigned_int>\n"
                    u"    </Date>\n"
                    u"    <unsigned_int data=\"2\" name=\"room\" type=\"22\">7</unsigned_int>\n"
                    u"</Appointment>\n");

    // The load expects a result of 0 on success and fills this default-constructed Appointment in
    // place.
    Appointment loaded;
    EXPECT_EQ(files.load(g_appointment, text, &loaded), 0u);
    ExpectSame(loaded, sample);
}

// ---- ArtNet::Address -----------------------------------------------------------------

ArtNet::Address SampleAddress()
{
    // The text form shows 0x0A000102 in decimal as 167772418.
    ArtNet::Address address;
    address.m_nodeAddress = 0x0A000102;
    address.m_universeAddress.m_subNetIndex = 1;
    address.m_universeAddress.m_universeIndex = 2;
    return address;
}

void ExpectSame(const ArtNet::Address& actual, const ArtNet::Address& expected)
{
    EXPECT_EQ(actual.m_nodeAddress, expected.m_nodeAddress);
    EXPECT_EQ(actual.m_universeAddress.m_subNetIndex, expected.m_universeAddress.m_subNetIndex);
    EXPECT_EQ(actual.m_universeAddress.m_universeIndex, expected.m_universeAddress.m_universeIndex);
}

TEST(AddressBinary, TaggedRecordNestsTheUniverseAddressAndKeepsTheAliasCode)
{
    const ArtNet::Address address = SampleAddress();
    const Bytes record = SavedRecord(true, &address, 1125);
    // The 52 counts the m_nodeAddress member at 14 bytes (6 + 4 + 4), the nested universe address
    // at 36 bytes (6-byte tag, 4-byte skip, 26-byte payload) and the final 2-byte DELIMIT. The 26
    // is two 12-byte members (6 + 4 + 2) plus their own DELIMIT.
    const Bytes expected = {
        0xD7, 0x31, 0x04, 0x65,             // blob tag, type 1125
        0x00, 0x00, 0x00, 0x34,             // skip: 52 bytes
        0xD7, 0x31, 0x04, 0x63, 0x09, 0x56, // blob tag, type 1123 (alias), data 2390
        0x00, 0x00, 0x00, 0x04,             // skip
        0x0A, 0x00, 0x01, 0x02,             // m_nodeAddress
        0xD7, 0x31, 0x04, 0x64, 0x09, 0x57, // blob tag, type 1124, data 2391
        0x00, 0x00, 0x00, 0x1A,             // skip: 26 bytes
        0xD7, 0x31, 0x00, 0x14, 0x09, 0x54, //   blob tag, type 20, data 2388
        0x00, 0x00, 0x00, 0x02,             //   skip
        0x00, 0x01,                         //   m_subNetIndex
        0xD7, 0x31, 0x00, 0x14, 0x09, 0x55, //   blob tag, type 20, data 2389
        0x00, 0x00, 0x00, 0x02,             //   skip
        0x00, 0x02,                         //   m_universeIndex
        0xD7, 0x33,                         //   DELIMIT of the universe address
        0xD7, 0x33,                         // DELIMIT
    };
    EXPECT_EQ(record, expected);

    memory_istream in(record, true);
    auto* loaded = static_cast<ArtNet::Address*>(xtti::load_object(in, 1125));
    ASSERT_NE(loaded, nullptr);
    ExpectSame(*loaded, address);
    EXPECT_TRUE(in.at_end());
    // The object was made by this descriptor's New, so its Delete frees it.
    const xtti::type_reg& type = xtti::Lookup(1125);
    type.Delete(loaded, type);
}

TEST(AddressBinary, UntaggedRecordIsTheBareMembers)
{
    const ArtNet::Address address = SampleAddress();
    const Bytes record = SavedRecord(false, &address, 1125);
    // Untagged, the record is the 4-byte tag followed by 4 + 2 + 2 payload bytes, in member order,
    // with the nested class flattened.
    const Bytes expected = {
        0xD7, 0x31, 0x04, 0x65, // blob tag, type 1125
        0x0A, 0x00, 0x01, 0x02, // m_nodeAddress
        0x00, 0x01,             // m_subNetIndex
        0x00, 0x02,             // m_universeIndex
    };
    EXPECT_EQ(record, expected);

    memory_istream in(record, false);
    auto* loaded = static_cast<ArtNet::Address*>(xtti::load_object(in, 1125));
    ASSERT_NE(loaded, nullptr);
    ExpectSame(*loaded, address);
    EXPECT_TRUE(in.at_end());
    const xtti::type_reg& type = xtti::Lookup(1125);
    type.Delete(loaded, type);
}

TEST(AddressText, RoundTripsAsNestedElements)
{
    element_files files;
    ASSERT_TRUE(files.ok());
    const xtti::type_reg& type = xtti::Lookup(1125);
    const ArtNet::Address address = SampleAddress();
    const std::u16string text = files.save(type, &address);
    // m_nodeAddress is declared as 1123 and written as the final type, 22.
    EXPECT_EQ(text, u"<ArtNet_Address type=\"1125\">\n"
                    u"    <unsigned_int data=\"2390\" name=\"m_nodeAddress\" type=\"22\">167772418</unsigned_int>\n"
                    u"    <ArtNet_UniverseAddress data=\"2391\" name=\"m_universeAddress\" type=\"1124\">\n"
                    u"        <unsigned_short data=\"2388\" name=\"m_subNetIndex\" type=\"20\">1</unsigned_short>\n"
                    u"        <unsigned_short data=\"2389\" name=\"m_universeIndex\" type=\"20\">2</unsigned_short>\n"
                    u"    </ArtNet_UniverseAddress>\n"
                    u"</ArtNet_Address>\n");

    // The text load fills an existing object rather than making one.
    ArtNet::Address loaded;
    EXPECT_EQ(files.load(type, text, &loaded), 0u);
    ExpectSame(loaded, address);
}

// ---- Types compared through the registry ---------------------------------------------

// An object of a registered type that offers Compare.
struct Sample {
    // The registered code to look the descriptor up by.
    uint32_t code;
    // The object the descriptor's slots act on, which must be of the type that code registers.
    const void* object;
};

// Three elements, each -2, so the sign survives every form.
const kiv::vector<short> kShorts(3, -2);
// 0xFFFFFFFF checks that the top unsigned value is kept; the set stores its elements sorted.
const std::set<unsigned int> kSet = {7, 1, 0xFFFFFFFF};
// Bytes from 0x80 on come back from text as 0xFF, so the text round trip keeps below.
const ByteBuffer kBuffer = {0x00, 0x41, 0x7F};
// Non-ASCII characters check that the wide string keeps code points beyond one byte.
const kiv::wstring kWide(u"line \u00e9\u20ac");
const uint32_t kMonth = October;
// The upper 16 bits are 75 and the lower are 0x1234, giving 0x004B1234.
const Percentage kPercent(75u << 16 | 0x1234);
const double kDouble = -2.5;

// Each byte is 0xA0 plus its index, so a shifted or reordered byte fails the comparison.
Vek::DeviceId Device()
{
    Vek::DeviceId id;
    for (uint32_t i = 0; i < Vek::DeviceId::Length; ++i)
        id[i] = static_cast<uint8_t>(0xA0 + i);
    return id;
}
const Vek::DeviceId kDevice = Device();

// Each code matches the object beside it: 368 kiv::vector<short>, 1311 the unsigned set, 1350
// ByteBuffer, 42 kiv::wstring, 39 Month, 41 Percentage, 1650 double and 1177 the device id.
const Sample kSamples[] = {
    {368, &kShorts}, {1311, &kSet}, {1350, &kBuffer}, {42, &kWide},
    {39, &kMonth},   {41, &kPercent}, {1650, &kDouble}, {1177, &kDevice},
};

TEST(RegisteredValues, RoundTripThroughBothBinaryForms)
{
    for (const Sample& sample : kSamples) {
        const xtti::type_reg& type = xtti::Lookup(sample.code);
        for (const bool tagged : {false, true}) {
            SCOPED_TRACE(std::string(type.m_name) + (tagged ? " tagged" : " untagged"));
            memory_istream in(SavedRecord(tagged, sample.object, sample.code), tagged);
            void* loaded = xtti::load_object(in, sample.code);
            ASSERT_NE(loaded, nullptr);
            // Every sample type offers Compare, and 0 means the loaded object equals the saved
            // one.
            EXPECT_EQ(type.Compare(loaded, sample.object, type), 0);
            EXPECT_TRUE(in.good());
            EXPECT_TRUE(in.at_end());
            type.Delete(loaded, type);
        }
    }
}

TEST(RegisteredValues, RoundTripThroughTheTextArchive)
{
    element_files files;
    ASSERT_TRUE(files.ok());
    for (const Sample& sample : kSamples) {
        const xtti::type_reg& type = xtti::Lookup(sample.code);
        SCOPED_TRACE(type.m_name);
        // A Percentage's lower 16 bits have no text form.
        if (sample.code == 41)
            continue;
        const std::u16string text = files.save(type, sample.object);
        // The text archive fills an existing object, so one is made through New first and freed
        // through Delete.
        void* loaded = type.New(type);
        EXPECT_EQ(files.load(type, text, loaded), 0u);
        EXPECT_EQ(type.Compare(loaded, sample.object, type), 0) << std::string(text.begin(), text.end());
        type.Delete(loaded, type);
    }
}

TEST(RegisteredValues, APercentageLosesItsLowerBitsOnlyThroughText)
{
    element_files files;
    ASSERT_TRUE(files.ok());
    const xtti::type_reg& type = xtti::Lookup(41);
    // Starting from all bits set shows that the load clears the lower bits rather than leaving
    // them. Only 75 << 16, which is 0x004B0000, remains.
    Percentage loaded(0xFFFFFFFF);
    EXPECT_EQ(files.load(type, files.save(type, &kPercent), &loaded), 0u);
    EXPECT_EQ(loaded.m_value, 75u << 16);
}

} // namespace
