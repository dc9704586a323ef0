// Damaged archives against the production table of registered types: each
// load ends in a failed stream or a null object and reads on no further. A
// fault here shows as a hang (ctest's time-out) or a huge allocation.

#include "xtti/registered_types.h"

#include "artnet/artnet_types.h"
#include "messaging/messaging_types.h"
#include "os/debug_output_test_support.h"
#include "os/os_types.h"
#include "xtti/binary_archive.h"
#include "xtti/binary_test_support.h"
#include "xtti/text_forms.h"
#include "xtti/text_test_support.h"
#include "xtti/registered_types_test_support.h"
#include "xtti/type_reg.h"

#include <QString>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kiv::test_support::file_reader;
using kiv::test_support::temp_dir;
using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using Bytes = std::vector<uint8_t>;

// A class with a conversion table, as a host may register one: an unsigned
// int (data 1) and a QString (data 2); any other stored element goes to
// ConvertFrom, which counts what it was given.
constexpr uint32_t kConverted = 1700;

struct Converted {
    uint32_t count = 0;
    QString label;
    int conversions = 0;
};

bool ConvertFrom(void*, const xtti::type_reg&, uint16_t, void* object)
{
    ++static_cast<Converted*>(object)->conversions;
    return true;
}

void* NewConverted(const xtti::type_reg&) { return new Converted(); }
void DeleteConverted(void* object, const xtti::type_reg&) { delete static_cast<Converted*>(object); }

const xtti::class_entry kConvertedEntries[] = {
    {offsetof(Converted, count), 0, 22, 1, u"count", 0},
    {offsetof(Converted, label), 0, 1645, 2, u"label", 0},
};
const xtti::conversion_table kConversions = {nullptr, nullptr, ConvertFrom, 0};
const xtti::class_layout kConvertedLayout = {2, 0, kConvertedEntries, 0, &kConversions};
const xtti::type_reg g_converted(kConverted, "Converted", sizeof(Converted), 0, &kConvertedLayout, nullptr,
                                 xtti::save_class, xtti::load_class, xtti::save_class_text, xtti::load_class_text,
                                 nullptr, nullptr, NewConverted, DeleteConverted, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 0);

::testing::Environment* const g_registrations =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::registered_system_types);

// The logs of skipped elements go to the capture, not the test's output.
class DamagedText : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.ok()); }

    temp_dir m_dir;
    file_reader m_in{m_dir};
};

// ---- Text: an end tag where an element should start ----------------------------------

// A container whose stored count is far beyond its elements, and an end tag
// with a type attribute where the first element's start tag should be. The
// end tag used to stay pushed back, and each of the 4,294,967,295 element
// loads skipped it again.
struct pushed_back_end_tag {
    const char* what;
    uint32_t code;
    std::u16string text;
};

const pushed_back_end_tag kPushedBackEndTags[] = {
    {"set", 1311,
     u"<std_setTunsigned_intT type=\"1311\" size=\"4294967295\">" // a set of 2^32 - 1 elements
     u"</x type=\"5\">"},                                          // an end tag of an unregistered type
    {"list", 1312,
     u"<std_listTunsigned_intT type=\"1312\" size=\"4294967295\">"
     u"</x type=\"5\">"},
    {"vector of unsigned int", 1313,
     u"<std_vectorTunsigned_intT type=\"1313\" size=\"4294967295\">"
     u"</x type=\"5\">"},
    {"vector of unsigned char", 1349,
     u"<std_vectorTunsigned_charT type=\"1349\" size=\"4294967295\">"
     u"</x type=\"5\">"},
    {"of a registered type that is not the element's", 1313,
     u"<std_vectorTunsigned_intT type=\"1313\" size=\"4294967295\">"
     u"</x type=\"42\">"},                                         // kiv::wstring, not unsigned int
    {"byte buffer", 1350,
     u"<ByteBuffer type=\"1350\">"                                       // the class
     u"<std_vectorTunsigned_charT data=\"2851\" type=\"1349\" size=\"4294967295\">" // its base
     u"</x type=\"5\">"},
};

TEST_F(DamagedText, AnEndTagWithATypeWhereAnElementShouldStartFailsTheLoad)
{
    for (const pushed_back_end_tag& c : kPushedBackEndTags) {
        SCOPED_TRACE(c.what);
        kiv::file_istream& in = m_in.open(c.text);
        void* object = xtti::load_object_text(in, c.code);
        EXPECT_FALSE(in.good());
        const xtti::type_reg& type = xtti::Lookup(c.code);
        type.Delete(object, type);
    }
}

// ---- Text: a conversion of a type whose LoadText reads nothing ---------------------------

TEST_F(DamagedText, AConvertedElementThatReadsNothingIsSkipped)
{
    // A QString has no text element: its LoadText reads nothing, and the
    // search used to take its pushed-back start tag again for ever.
    kiv::file_istream& in = m_in.open(u"<Converted type=\"1700\">\n"
                                      u"    <QString data=\"9\" type=\"1645\">x</QString>\n" // no member has data 9
                                      u"    <unsigned_int data=\"1\" name=\"count\" type=\"22\">7</unsigned_int>\n"
                                      u"</Converted>\n");
    auto* object = static_cast<Converted*>(xtti::load_object_text(in, kConverted));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(object->conversions, 1);
    EXPECT_EQ(object->count, 7u);
    EXPECT_EQ(in.m_tagDepth, 0);
    g_converted.Delete(object, g_converted);
}

TEST_F(DamagedText, AMatchedMemberThatReadsNothingIsSkipped)
{
    // The QString member found by search reads nothing either.
    kiv::file_istream& in = m_in.open(u"<Converted type=\"1700\">\n"
                                      u"    <QString data=\"2\" name=\"label\" type=\"1645\">x</QString>\n"
                                      u"    <unsigned_int data=\"1\" name=\"count\" type=\"22\">7</unsigned_int>\n"
                                      u"</Converted>\n");
    auto* object = static_cast<Converted*>(xtti::load_object_text(in, kConverted));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(object->conversions, 0);
    EXPECT_EQ(object->count, 7u);
    EXPECT_EQ(in.m_tagDepth, 0);
    g_converted.Delete(object, g_converted);
}

// ---- Binary: a count beyond the units that follow ---------------------------------------

TEST(DamagedBinary, AQStringRecordWithAHugeCountFailsWithoutAskingForItsRoom)
{
    memory_istream in(
        {
            0xD7, 0x31,             // blob tag
            0x06, 0x6D,             // type 1645, QString
            0x00, 0x00, 0x00, 0x04, // skip: 4 bytes
            0x7F, 0xFF, 0xFF, 0xFE, // 2,147,483,646 units, none of which follow
        },
        true);
    auto* object = static_cast<QString*>(xtti::load_object(in, 1645));
    EXPECT_FALSE(in.good());
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isEmpty());
    const xtti::type_reg& type = xtti::Lookup(1645);
    type.Delete(object, type);
}

// A record that claims far more elements than it carries: the load fails the
// stream at the first element that is not there and holds those that came,
// so its cost is that of what it carries (the blocks grow as elements arrive;
// the time figure is in the archive load benchmark). `arrived` is the
// untagged record that the loaded object saves as.
struct short_record_case {
    const char* what;
    uint32_t code;
    Bytes record;
    Bytes arrived;
};

TEST(DamagedBinary, ShortRecordsClaimingLargeCountsFailAtOnce)
{
    const short_record_case cases[] = {
        {"kiv::vector<int>", 491,
         {
             0xD7, 0x31,             // blob tag
             0x01, 0xEB,             // type 491
             0x00, 0x00, 0x00, 0x08, // skip: 8 bytes
             0x00, 0x40, 0x00, 0x00, // 4,194,304 elements, the most that fit
             0x00, 0x00, 0x00, 0x2A, // 42, the only one
         },
         {
             0xD7, 0x31,             // blob tag
             0x01, 0xEB,             // type 491
             0x00, 0x00, 0x00, 0x01, // 1 element
             0x00, 0x00, 0x00, 0x2A, // 42
         }},
        {"std::vector< unsigned char>", 1349,
         {
             0xD7, 0x31,             // blob tag
             0x05, 0x45,             // type 1349
             0x00, 0x00, 0x00, 0x0D, // skip: 13 bytes
             0xFF, 0xFF, 0xFF, 0xFF, // 4,294,967,295 bytes
             0xD7, 0x31,             // element: blob tag
             0x00, 0x11,             // type 17, unsigned char
             0x00, 0x00, 0x00, 0x01, // skip: 1 byte
             0x41,                   // 'A', the only one
         },
         {
             0xD7, 0x31,             // blob tag
             0x05, 0x45,             // type 1349
             0x00, 0x00, 0x00, 0x01, // 1 byte
             0xD7, 0x31, 0x00, 0x11, // element record, type 17
             0x41,                   // 'A'
         }},
        {"std::list< unsigned int >", 1312,
         {
             0xD7, 0x31,             // blob tag
             0x05, 0x20,             // type 1312
             0x00, 0x00, 0x00, 0x10, // skip: 16 bytes
             0xFF, 0xFF, 0xFF, 0xFF, // 4,294,967,295 elements
             0xD7, 0x31,             // element: blob tag
             0x00, 0x16,             // type 22, unsigned int
             0x00, 0x00, 0x00, 0x04, // skip: 4 bytes
             0x00, 0x00, 0x00, 0x05, // 5, the only one
         },
         {
             0xD7, 0x31,             // blob tag
             0x05, 0x20,             // type 1312
             0x00, 0x00, 0x00, 0x01, // 1 element
             0xD7, 0x31, 0x00, 0x16, // element record, type 22
             0x00, 0x00, 0x00, 0x05, // 5
         }},
        {"std::set< unsigned int >", 1311,
         {
             0xD7, 0x31,             // blob tag
             0x05, 0x1F,             // type 1311
             0x00, 0x00, 0x00, 0x10, // skip: 16 bytes
             0xFF, 0xFF, 0xFF, 0xFF, // 4,294,967,295 elements
             0xD7, 0x31,             // element: blob tag
             0x00, 0x16,             // type 22, unsigned int
             0x00, 0x00, 0x00, 0x04, // skip: 4 bytes
             0x00, 0x00, 0x00, 0x05, // 5, the only one
         },
         {
             0xD7, 0x31,             // blob tag
             0x05, 0x1F,             // type 1311
             0x00, 0x00, 0x00, 0x01, // 1 element
             0xD7, 0x31, 0x00, 0x16, // element record, type 22
             0x00, 0x00, 0x00, 0x05, // 5
         }},
        {"std::vector< unsigned int >", 1313,
         {
             0xD7, 0x31,             // blob tag
             0x05, 0x21,             // type 1313
             0x00, 0x00, 0x00, 0x10, // skip: 16 bytes
             0xFF, 0xFF, 0xFF, 0xFF, // 4,294,967,295 elements
             0xD7, 0x31,             // element: blob tag
             0x00, 0x16,             // type 22, unsigned int
             0x00, 0x00, 0x00, 0x04, // skip: 4 bytes
             0x00, 0x00, 0x00, 0x05, // 5, the only one
         },
         {
             0xD7, 0x31,             // blob tag
             0x05, 0x21,             // type 1313
             0x00, 0x00, 0x00, 0x01, // 1 element
             0xD7, 0x31, 0x00, 0x16, // element record, type 22
             0x00, 0x00, 0x00, 0x05, // 5
         }},
        {"kiv::bitvec", 26,
         {
             0xD7, 0x31,             // blob tag
             0x00, 0x1A,             // type 26
             0x00, 0x00, 0x00, 0x08, // skip: 8 bytes
             0x07, 0xFF, 0xFF, 0xE0, // 134,217,696 bits, the most that fit
             0x00, 0x00, 0x00, 0x05, // bits 0 and 2, the only word
         },
         {
             0xD7, 0x31,             // blob tag
             0x00, 0x1A,             // type 26
             0x00, 0x00, 0x00, 0x20, // 32 bits
             0x00, 0x00, 0x00, 0x05, // bits 0 and 2
         }},
    };
    for (const short_record_case& c : cases) {
        SCOPED_TRACE(c.what);
        memory_istream in(c.record, true);
        void* object = xtti::load_object(in, c.code);
        ASSERT_NE(object, nullptr);
        const xtti::type_reg& type = xtti::Lookup(c.code);
        // One failure for the missing element; an element record past the
        // end fails in a few places, never once for each missing element.
        EXPECT_EQ(in.m_message, u"end of data");
        EXPECT_LT(in.m_failures, 10);
        EXPECT_TRUE(in.at_end());
        memory_ostream out(false);
        xtti::save_object(out, object, c.code, c.code);
        EXPECT_EQ(out.m_bytes, c.arrived);
        type.Delete(object, type);
    }
}

} // namespace
