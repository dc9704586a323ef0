// The class, enum and object text forms over small types registered by this
// program, with the registry initialised before the first test. Files are
// written and read in a temporary directory; the message hook and the debug
// output are captured per test.

#include "xtti/text_forms.h"

#include "kivlib/catalogue.h"
#include "kivlib/exception.h"
#include "os/debug_output_test_support.h"
#include "os/dialogue.h"
#include "xtti/generic.h"
#include "xtti/stream_failure.h"
#include "xtti/text_archive.h"
#include "xtti/text_test_support.h"
#include "xtti/type_test_support.h"
#include "xtti/unknown.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kiv::file_istream;
using kiv::file_ostream;
using kiv::test_support::file_reader;
using kiv::test_support::LoadUnsigned;
using kiv::test_support::SaveUnsigned;
using kiv::test_support::Str;
using kiv::test_support::temp_dir;
using xtti::test_support::BaseOffset;
using xtti::test_support::Construct;
using xtti::test_support::Create;
using xtti::test_support::Destroy;
using xtti::test_support::Entry;
using xtti::test_support::g_live;
using xtti::test_support::OffsetOf;
using xtti::test_support::Remove;
using xtti::test_support::Slots;
using xtti::test_support::TextClass;
using xtti::test_support::Type;
namespace ts = kiv::test_support;
using TextList = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Test types

// A value that owns memory, so that a temporary left undestroyed shows.
void SaveLabel(file_ostream& stream, const void* object, const xtti::type_reg& type)
{
    // Only the type attribute is written here. The data code and name that the header's example
    // shows on member elements come from the class writer around this call: the Label conversion
    // in VersionedDecidesTheEntriesWritten carries data="3" without SaveLabel writing it.
    stream.write_start_tag(type.m_name, type.m_code);
    stream.close_start_tag();
    stream.m_content << *static_cast<const std::u16string*>(object);
    stream.write_content(stream.m_content);
    stream.write_end_tag(type.m_name);
}

// The string is replaced whole by assignment, so a Label loaded over a default-constructed one
// keeps nothing of its previous content.
void LoadLabel(file_istream& stream, void* object, const xtti::type_reg& type)
{
    stream.read_start_tag(type.m_name, type.m_code);
    stream.read_content();
    *static_cast<std::u16string*>(object) = Str(stream.m_content);
    stream.read_end_tag(type.m_name);
}

// Throws one of ours once it has read the value 1.
void LoadFragile(file_istream& stream, void* object, const xtti::type_reg& type)
{
    // The value is stored before the check, so the object is fully constructed and holds 1 when
    // the exception leaves. ExceptionWhileAnObjectLoadsDeletesIt relies on this: load_object_text
    // must then delete an object it has already made.
    LoadUnsigned(stream, object, type);
    if (*static_cast<uint32_t*>(object) == 1)
        throw kiv::runtime(u"fragile payload");
}

// Codes 22, 39 and 40 are the ones in the header's example, so kDateText can be compared with it
// directly. No type is registered under kUnregistered (1600), so every lookup of it fails.
constexpr uint16_t kUnsigned = 22, kMonth = 39, kDate = 40, kShape = 1501, kMarker = 1502, kCircle = 1503;
constexpr uint16_t kUnrelated = 1504, kVersioned = 1505, kBroken = 1508, kLabel = 1510, kFragile = 1511;
constexpr uint16_t kNoNew = 1512, kNoPCtor = 1513, kCircleAlias = 1520, kPair = 1530, kHolder = 1531;
constexpr uint16_t kUnregistered = 1600;

// The type name "unsigned int" appears in elements as unsigned_int, as every expected text below
// shows.
xtti::type_reg g_unsigned = Type(kUnsigned, "unsigned int", 4, Slots<uint32_t>(SaveUnsigned, LoadUnsigned));
xtti::type_reg g_label = Type(kLabel, "Label", sizeof(std::u16string), Slots<std::u16string>(SaveLabel, LoadLabel));
xtti::type_reg g_fragile = Type(kFragile, "Fragile", 4, Slots<uint32_t>(SaveUnsigned, LoadFragile));
// The slot order is save, load, in-place construct, destroy, new, delete, as g_month shows. NoNew
// leaves the last two empty, so load_object_text cannot make one on the heap.
xtti::type_reg g_noNew = Type(kNoNew, "NoNew", 4,
                              {SaveUnsigned, LoadUnsigned, Construct<uint32_t>, Destroy<uint32_t>, nullptr, nullptr});
// NoPCtor has new and delete but no in-place construct or destroy, so no temporary of it can be
// built for ConvertFrom ("missing PCtor function").
xtti::type_reg g_noPCtor = Type(kNoPCtor, "NoPCtor", 4,
                                {SaveUnsigned, LoadUnsigned, nullptr, nullptr, Create<uint32_t>, Remove<uint32_t>});

// Each name is a pointer to a UTF-16 literal, stored as an integer in the form the enum descriptor
// takes.
const uintptr_t kMonthNames[] = {
    reinterpret_cast<uintptr_t>(u"January"),   reinterpret_cast<uintptr_t>(u"February"),
    reinterpret_cast<uintptr_t>(u"March"),     reinterpret_cast<uintptr_t>(u"April"),
    reinterpret_cast<uintptr_t>(u"May"),       reinterpret_cast<uintptr_t>(u"June"),
    reinterpret_cast<uintptr_t>(u"July"),      reinterpret_cast<uintptr_t>(u"August"),
    reinterpret_cast<uintptr_t>(u"September"), reinterpret_cast<uintptr_t>(u"October"),
    reinterpret_cast<uintptr_t>(u"November"),  reinterpret_cast<uintptr_t>(u"December"),
};
// The tests show what these fields do. Values 1 to 12 are named, 0 and 13 are out of range, and an
// out-of-range load gives 1.
const xtti::enum_desc kMonthDesc = {1, 13, 1, 12, 12, kMonthNames};
// The library's own enum text forms are plugged in, so these tests exercise save_enum_text and
// load_enum_text through the registry.
xtti::type_reg g_month = Type(kMonth, "Month", 4,
                              {xtti::save_enum_text, xtti::load_enum_text, xtti::ConstructEnum, xtti::EmptyOperation,
                               xtti::NewEnum, xtti::DeletePlain},
                              nullptr, &kMonthDesc);

// The member defaults differ from the 7s that the load tests start from. That lets each case tell
// a member left untouched from one that was loaded.
struct Date {
    uint32_t m_day = 0;
    uint32_t m_month = 1;
    uint32_t m_year = 0;
};
// Each entry gives an offset, a type code, a data code and a name. The data codes 17, 18 and 19
// are what the text form carries and what out-of-order loads match on.
const xtti::class_entry kDateEntries[] = {
    Entry(OffsetOf(&Date::m_day), kUnsigned, 17, u"day"),
    Entry(OffsetOf(&Date::m_month), kMonth, 18, u"month"),
    Entry(OffsetOf(&Date::m_year), kUnsigned, 19, u"year"),
};
// The first two counts are members and bases: Circle's layout below declares 1 and 2 for its one
// member followed by two base entries. The last field is the conversion table, which is empty for
// Date.
const xtti::class_layout kDateLayout = {3, 0, kDateEntries, 0, nullptr};
// TextClass registers Date with the class text forms, so g_date.SaveText and LoadText reach
// save_class_text and load_class_text.
xtti::type_reg g_date = TextClass<Date>(kDate, "Date", kDateLayout);

// Circle : Marker, Shape puts the Shape sub-object at a non-zero offset.
struct Shape {
    uint32_t m_colour = 0;
};
struct Marker {
    uint32_t m_size = 0;
};
// Marker comes first, so Shape sits after Marker's 4 bytes, which gives the non-zero base offset
// the polymorphic tests need.
struct Circle : Marker, Shape {
    uint32_t m_radius = 0;
};
// Unrelated is no base of Circle. It is the static type that neither save_object_text nor
// load_object_text can accept for a Circle.
struct Unrelated {
    uint32_t m_value = 0;
};

const xtti::class_entry kShapeEntries[] = {Entry(OffsetOf(&Shape::m_colour), kUnsigned, 50, u"m_colour")};
const xtti::class_layout kShapeLayout = {1, 0, kShapeEntries, 0, nullptr};
xtti::type_reg g_shape = TextClass<Shape>(kShape, "Shape", kShapeLayout);

const xtti::class_entry kMarkerEntries[] = {Entry(OffsetOf(&Marker::m_size), kUnsigned, 40, u"m_size")};
const xtti::class_layout kMarkerLayout = {1, 0, kMarkerEntries, 0, nullptr};
xtti::type_reg g_marker = TextClass<Marker>(kMarker, "Marker", kMarkerLayout);

// Base entries carry no_name, so their elements have no name attribute. They follow the member
// entry in the same array, and the file follows that order: m_radius, then Marker, then Shape.
const xtti::class_entry kCircleEntries[] = {
    Entry(OffsetOf(&Circle::m_radius), kUnsigned, 30, u"m_radius"),
    Entry(BaseOffset<Circle, Marker>(), kMarker, 31, u"Marker", 0, xtti::entry_flag::no_name),
    Entry(BaseOffset<Circle, Shape>(), kShape, 32, u"Shape", 0, xtti::entry_flag::no_name),
};
const xtti::class_layout kCircleLayout = {1, 2, kCircleEntries, 0, nullptr};
xtti::type_reg g_circle = TextClass<Circle>(kCircle, "Circle", kCircleLayout);
// The alias code resolves to Circle's registration, so an object saved under 1520 is written as a
// Circle element with type 1503.
xtti::RegisterAlias g_circleAlias(kCircleAlias, kCircle);

const xtti::class_entry kUnrelatedEntries[] = {Entry(OffsetOf(&Unrelated::m_value), kUnsigned, 60, u"m_value")};
const xtti::class_layout kUnrelatedLayout = {1, 0, kUnrelatedEntries, 0, nullptr};
xtti::type_reg g_unrelated = TextClass<Unrelated>(kUnrelated, "Unrelated", kUnrelatedLayout);

// A member carried from version 4 on, one never carried by the text archive,
// and a conversion to a Label for versions 1 to 10.
struct Versioned {
    // Drives VersionedToLabel: 0 refuses the conversion, 666 throws, and any other count n gives a
    // Label ending in n 'x's.
    uint32_t m_count = 0;
    // Written only from version 4 on, by the since version given in its entry.
    uint32_t m_extra = 0;
    // Flagged untagged_only, so no text save writes it at any version.
    uint32_t m_hidden = 0;
    // Set by ConvertFrom: the Label's length and the data code it came with.
    uint32_t m_converted = 0;
    uint32_t m_convertedData = 0;
};

// A Label long enough to live outside the string object. Count 0 cannot be
// converted; count 666 throws.
bool VersionedToLabel(void* temporary, const xtti::type_reg& type, uint16_t dataCode, const void* object)
{
    // The conversion passes the registered Label type and the conversion entry's data code 3. A
    // mismatch here means the class writer picked the wrong entry.
    EXPECT_EQ(&type, &g_label);
    EXPECT_EQ(dataCode, 3);
    const Versioned& v = *static_cast<const Versioned*>(object);
    if (v.m_count == 666)
        throw kiv::runtime(u"conversion broke");
    if (v.m_count == 0)
        return false;
    *static_cast<std::u16string*>(temporary) = u"count of a long enough label " + std::u16string(v.m_count, u'x');
    return true;
}

// Takes the Label's length; refuses the Label "refuse".
bool VersionedFromLabel(void* temporary, const xtti::type_reg& type, uint16_t dataCode, void* object)
{
    // Refusing makes the class loader show the "couldn't convert" message and go on. Accepting
    // records the length, for example 36 for "a label longer than the small buffer", along with
    // the data code the element carried.
    EXPECT_EQ(&type, &g_label);
    const std::u16string& label = *static_cast<const std::u16string*>(temporary);
    if (label == u"refuse")
        return false;
    Versioned& v = *static_cast<Versioned*>(object);
    v.m_converted = static_cast<uint32_t>(label.size());
    v.m_convertedData = dataCode;
    return true;
}

// m_extra's fifth argument, 4, is its since version. m_hidden's data code 4 is never seen in a
// file, because its flag keeps it out of the text form.
const xtti::class_entry kVersionedEntries[] = {
    Entry(OffsetOf(&Versioned::m_count), kUnsigned, 1, u"m_count"),
    Entry(OffsetOf(&Versioned::m_extra), kUnsigned, 2, u"m_extra", 4),
    Entry(OffsetOf(&Versioned::m_hidden), kUnsigned, 4, u"m_hidden", 0, xtti::entry_flag::untagged_only),
};
// Label with data code 3, for versions 1 to 10. Version 11 and the unversioned 19 write no Label.
const xtti::conversion_entry kVersionedConversions[] = {{kLabel, 3, 1, 10}};
// The table has one conversion entry, with ToLabel used when saving and FromLabel used when
// loading.
const xtti::conversion_table kVersionedTable = {kVersionedConversions, VersionedToLabel, VersionedFromLabel, 1};
const xtti::class_layout kVersionedLayout = {3, 0, kVersionedEntries, 0, &kVersionedTable};
xtti::type_reg g_versioned = TextClass<Versioned>(kVersioned, "Versioned", kVersionedLayout);

// A member whose type is not registered.
struct Broken {
    uint32_t m_lost = 0;
    uint32_t m_value = 0;
};
// The unregistered member comes first, so the save fails before m_value, and a load must step over
// it to reach m_value.
const xtti::class_entry kBrokenEntries[] = {
    Entry(OffsetOf(&Broken::m_lost), kUnregistered, 1, u"m_lost"),
    Entry(OffsetOf(&Broken::m_value), kUnsigned, 2, u"m_value"),
};
const xtti::class_layout kBrokenLayout = {2, 0, kBrokenEntries, 0, nullptr};
xtti::type_reg g_broken = TextClass<Broken>(kBroken, "Broken", kBrokenLayout);

// A value with a nested element of data code 5, read without the class
// reader: a mismatch inside it reaches whoever reads the Pair.
void LoadPair(file_istream& stream, void* object, const xtti::type_reg& type)
{
    // LoadPair reads its nested element directly rather than through load_class_text, expecting
    // data code 5. The tests feed data code 9, so the kiv::tag_mismatch is raised one level below
    // the Pair element itself.
    stream.read_start_tag(type.m_name, type.m_code);
    stream.m_expectedData = 5;
    g_unsigned.LoadText(stream, object, g_unsigned);
    stream.read_end_tag(type.m_name);
}
// No save slot: Pair is only ever read in these tests.
xtti::type_reg g_pair = Type(kPair, "Pair", 4, Slots<uint32_t>(nullptr, LoadPair));

struct Holder {
    uint32_t m_x = 0;
    uint32_t m_pair = 0;
};
// m_x comes first, so a Pair placed first in the file is reached only by the out-of-order search.
const xtti::class_entry kHolderEntries[] = {
    Entry(OffsetOf(&Holder::m_x), kUnsigned, 1, u"m_x"),
    Entry(OffsetOf(&Holder::m_pair), kPair, 2, u"m_pair"),
};
const xtti::class_layout kHolderLayout = {2, 0, kHolderEntries, 0, nullptr};
xtti::type_reg g_holder = TextClass<Holder>(kHolder, "Holder", kHolderLayout);

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::initialised_registry);

// ---------------------------------------------------------------------------
// Message hook capture

struct shown {
    // Holds the text as shown, or empty when the hook was given null.
    std::u16string text;
    // "(none)" for a null caption.
    std::u16string caption;

    // Both fields must match, so a save message (caption "(none)") never equals a Loading one with
    // the same text.
    bool operator==(const shown& other) const { return text == other.text && caption == other.caption; }
};

// Narrows UTF-16 text for gtest's failure output.
std::string Ascii(const std::u16string& s) { return std::string(kiv::text<char>(s.c_str()).c_str()); }

// Lets gtest print shown values when a ShownList comparison fails.
void PrintTo(const shown& s, std::ostream* os) { *os << "{\"" << Ascii(s.text) << "\", \"" << Ascii(s.caption) << "\"}"; }

std::vector<shown> g_shown;

// Installed as the message hook for every test. It only records the call, so no box appears and
// the load continues.
int CaptureMessage(const char16_t* text, const char16_t* caption)
{
    g_shown.push_back({text != nullptr ? text : u"", caption != nullptr ? caption : u"(none)"});
    return 0;
}

// Builds the entry a step-over load failure produces, using the header's caption "Loading".
shown Loading(const std::u16string& text) { return {text, u"Loading"}; }

using ShownList = std::vector<shown>;

// ---------------------------------------------------------------------------
// Fixture

// Files in a temporary directory; the message hook and the log lines
// (Texts(): each line after its head) captured.
class TextFormsTest : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    // The real hook is saved so it can be restored, and the live-object count is recorded. This
    // lets TearDown catch objects a test made through the registry but never released.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.ok());
        m_savedHook = Os::DialogueHooks.m_message;
        Os::DialogueHooks.m_message = &CaptureMessage;
        g_shown.clear();
        m_liveBefore = g_live;
    }

    // Restores the hook before checking the count, so a leak report does not leave the capture
    // hook installed for the next test.
    void TearDown() override
    {
        Os::DialogueHooks.m_message = m_savedHook;
        EXPECT_EQ(g_live, m_liveBefore) << "objects made and not released";
    }

    // What `write` leaves in a file written at `version`.
    std::u16string Save(uint32_t version, const std::function<void(file_ostream&)>& write)
    {
        // SavedText runs write on a stream opened at version and returns what the file holds
        // afterwards.
        return ts::SavedText(
            m_dir, "out.txt",
            [&](file_ostream& out) {
                write(out);
                // Taken inside the callback, while the stream that holds the failure text still
                // exists.
                m_saveFailure = Str(out.core().failure_text_for_testing());
            },
            version);
    }

    // A reader of a file holding `text`.
    file_istream& Reader(const std::u16string& text) { return m_in.open(text); }

    // The reader's failure text, which is empty while the stream is good.
    std::u16string LoadFailure() const { return m_in.failure_text(); }

    // Reads a trailing <unsigned_int type="22">N</unsigned_int> and gives N:
    // shows that a load left the reader where the next element starts.
    uint32_t NextUnsigned()
    {
        // Reads through the registered unsigned form, so a reader left inside an element or past
        // the trailer fails the good() and depth checks.
        uint32_t value = 0;
        g_unsigned.LoadText(*m_in, &value, g_unsigned);
        EXPECT_TRUE(m_in->good()) << Ascii(LoadFailure());
        EXPECT_EQ(m_in->m_tagDepth, 0);
        return value;
    }

    temp_dir m_dir;
    // Declared after m_dir because it is built from it. Reordering the two would hand the reader
    // an unconstructed directory.
    file_reader m_in{m_dir};
    std::u16string m_saveFailure;
    Os::DialogueHookTable::MessageFunction m_savedHook = nullptr;
    int m_liveBefore = 0;
};

// Appended after the element under test. NextUnsigned must then read 5, which proves the load
// consumed exactly one element.
const char16_t kTrailer[] = u"<unsigned_int type=\"22\">5</unsigned_int>\n";

// ---------------------------------------------------------------------------
// Saving classes

const char16_t kDateText[] = u"<Date type=\"40\">\n"
                             u"    <unsigned_int data=\"17\" name=\"day\" type=\"22\">14</unsigned_int>\n"
                             u"    <Month data=\"18\" name=\"month\" type=\"39\" val=\"3\">March</Month>\n"
                             u"    <unsigned_int data=\"19\" name=\"year\" type=\"22\">2021</unsigned_int>\n"
                             u"</Date>\n";

// Written at version 1 and read back. This shows the header's example is the exact output, and
// that loading it leaves depth 0 with no message.
TEST_F(TextFormsTest, DateIsWrittenAsTheExampleAndLoadsBack)
{
    const Date date{14, 3, 2021};
    EXPECT_EQ(Save(1, [&](file_ostream& out) { g_date.SaveText(out, &date, g_date); }), kDateText);
    EXPECT_TRUE(m_saveFailure.empty());

    file_istream& in = Reader(kDateText);
    Date loaded{};
    g_date.LoadText(in, &loaded, g_date);
    EXPECT_TRUE(in.good()) << Ascii(LoadFailure());
    EXPECT_EQ(loaded.m_day, 14u);
    EXPECT_EQ(loaded.m_month, 3u);
    EXPECT_EQ(loaded.m_year, 2021u);
    EXPECT_EQ(in.m_tagDepth, 0);
    EXPECT_TRUE(g_shown.empty());
}

// Each base is a nested class element with its data code but no name, and the load fills the
// sub-objects at their offsets.
TEST_F(TextFormsTest, BasesAreNestedClassElementsWithoutName)
{
    Circle circle;
    circle.m_radius = 5;
    circle.m_size = 2;
    circle.m_colour = 9;
    const std::u16string expected = u"<Circle type=\"1503\">\n"
                                    u"    <unsigned_int data=\"30\" name=\"m_radius\" type=\"22\">5</unsigned_int>\n"
                                    u"    <Marker data=\"31\" type=\"1502\">\n"
                                    u"        <unsigned_int data=\"40\" name=\"m_size\" type=\"22\">2</unsigned_int>\n"
                                    u"    </Marker>\n"
                                    u"    <Shape data=\"32\" type=\"1501\">\n"
                                    u"        <unsigned_int data=\"50\" name=\"m_colour\" type=\"22\">9</unsigned_int>\n"
                                    u"    </Shape>\n"
                                    u"</Circle>\n";
    EXPECT_EQ(Save(1, [&](file_ostream& out) { g_circle.SaveText(out, &circle, g_circle); }), expected);

    Reader(expected);
    Circle loaded;
    g_circle.LoadText(*m_in, &loaded, g_circle);
    EXPECT_TRUE(m_in->good()) << Ascii(LoadFailure());
    EXPECT_EQ(loaded.m_radius, 5u);
    EXPECT_EQ(loaded.m_size, 2u);
    EXPECT_EQ(loaded.m_colour, 9u);
}

// m_extra is carried from version 4 on, m_hidden never by the text archive,
// and the Label conversion for versions 1 to 10 only.
TEST_F(TextFormsTest, VersionDecidesTheEntriesWritten)
{
    // Version 3 drops m_extra (since 4) but writes the Label. Versions 4 and 10 write both.
    // Version 11 is past the conversion range. Version 19 writes every entry without the excluding
    // flags and no conversions. m_hidden never appears.
    const std::u16string head = u"<Versioned type=\"1505\">\n"
                                u"    <unsigned_int data=\"1\" name=\"m_count\" type=\"22\">2</unsigned_int>\n";
    const std::u16string extra = u"    <unsigned_int data=\"2\" name=\"m_extra\" type=\"22\">7</unsigned_int>\n";
    const std::u16string label = u"    <Label data=\"3\" type=\"1510\">count of a long enough label xx</Label>\n";
    const std::u16string tail = u"</Versioned>\n";
    struct version_case {
        uint32_t version;
        std::u16string expected;
    };
    const version_case cases[] = {
        {3, head + label + tail},
        {4, head + extra + label + tail},
        {10, head + extra + label + tail},
        {11, head + extra + tail},
        {19, head + extra + tail},
    };
    Versioned v;
    v.m_count = 2;
    v.m_extra = 7;
    v.m_hidden = 8;
    for (const version_case& c : cases) {
        EXPECT_EQ(Save(c.version, [&](file_ostream& out) { g_versioned.SaveText(out, &v, g_versioned); }),
                  c.expected)
            << "version " << c.version;
        EXPECT_TRUE(m_saveFailure.empty());
    }
    EXPECT_TRUE(g_shown.empty());
}

// With a refused conversion, no Label element is written, and the message goes out with a null
// caption, recorded as "(none)".
TEST_F(TextFormsTest, ConvertToRefusalIsShownWithoutCaptionAndWritesNothing)
{
    Versioned v; // count 0: VersionedToLabel refuses
    const std::u16string text = Save(3, [&](file_ostream& out) { g_versioned.SaveText(out, &v, g_versioned); });
    EXPECT_EQ(text, u"<Versioned type=\"1505\">\n"
                    u"    <unsigned_int data=\"1\" name=\"m_count\" type=\"22\">0</unsigned_int>\n"
                    u"</Versioned>\n");
    const ShownList expected = {{u"ConvertTo conversion function couldn't generate object of type Label", u"(none)"}};
    EXPECT_EQ(g_shown, expected);
}

// The exception leaves save_class_text after the temporary Label was built, so the temporary must
// be destroyed on the way out.
TEST_F(TextFormsTest, ExceptionInConvertToDestroysTheTemporaryAndPassesOn)
{
    Versioned v;
    v.m_count = 666;
    Save(3, [&](file_ostream& out) { EXPECT_THROW(g_versioned.SaveText(out, &v, g_versioned), kiv::runtime); });
    // The fixture checks that the temporary Label was destroyed.
}

// The save stops at the unregistered member: only the class start tag reaches the file, with no
// newline and no end tag.
TEST_F(TextFormsTest, UnregisteredMemberTypeFailsTheSaveAndLeavesTheElementOpen)
{
    const Broken broken;
    const std::u16string text = Save(1, [&](file_ostream& out) { g_broken.SaveText(out, &broken, g_broken); });
    EXPECT_EQ(text, u"<Broken type=\"1508\">");
    EXPECT_EQ(m_saveFailure, u"unrecognised type code 1600");
}

// ---------------------------------------------------------------------------
// Loading classes

struct date_case {
    const char* what;
    std::u16string body;
    Date expected;
    ShownList shown;
};

// Member elements with their data codes, combined in different orders by the cases below.
const std::u16string kDay = u"<unsigned_int data=\"17\" name=\"day\" type=\"22\">14</unsigned_int>\n";
const std::u16string kMarch = u"<Month data=\"18\" name=\"month\" type=\"39\" val=\"3\">March</Month>\n";
const std::u16string kYear = u"<unsigned_int data=\"19\" name=\"year\" type=\"22\">2021</unsigned_int>\n";

// Once an element does not fit the next layout member, elements are matched by type and data code
// from the failed member on. An element that matches nothing goes to ConvertFrom, which Date
// lacks, so "missing ConvertFrom" is shown. Unregistered elements are skipped together with their
// nested ones. In the last case, day (17) follows year where month was expected, so the search
// begins at month, and the day element is converted rather than stored.
TEST_F(TextFormsTest, ClassLoadMatchesMembersAfterTheFirstMismatch)
{
    const shown missing = Loading(u"missing ConvertFrom conversion function for type Date");
    const date_case cases[] = {
        {"in order", kDay + kMarch + kYear, {14, 3, 2021}, {}},
        // Both unsigned int: only the data codes tell them apart.
        {"day and year swapped", kYear + kMarch + kDay, {14, 3, 2021}, {}},
        {"month first", kMarch + kYear + kDay, {14, 3, 2021}, {}},
        {"fewer members", kDay, {14, 7, 7}, {}},
        {"no members", u"", {7, 7, 7}, {}},
        {"an element matching no member",
         kDay + u"<unsigned_int data=\"99\" type=\"22\">1</unsigned_int>\n" + kMarch + kYear,
         {14, 3, 2021},
         {missing}},
        {"type of one member, data code of another",
         kDay + u"<unsigned_int data=\"18\" type=\"22\">1</unsigned_int>\n" + kMarch + kYear,
         {14, 3, 2021},
         {missing}},
        {"unregistered element with nested ones",
         kDay + u"<Thing data=\"18\" type=\"1600\">\n" + kYear + u"<Thing type=\"1600\"></Thing>\n</Thing>\n" + kMarch +
             kYear,
         {14, 3, 2021},
         {Loading(u"unrecognised type code 1600")}},
        // The search starts at the member that failed: day comes too late.
        {"a member before the mismatch stored again", kDay + kYear + u"<unsigned_int data=\"17\" type=\"22\">99</unsigned_int>\n",
         {14, 7, 2021},
         {missing}},
    };
    for (const date_case& c : cases) {
        SCOPED_TRACE(c.what);
        g_shown.clear();
        Reader(u"<Date type=\"40\">\n" + c.body + u"</Date>\n" + kTrailer);
        // The 7s survive wherever the file supplies no member: "fewer members" keeps month and
        // year at 7.
        Date date{7, 7, 7};
        g_date.LoadText(*m_in, &date, g_date);
        EXPECT_TRUE(m_in->good()) << Ascii(LoadFailure());
        EXPECT_EQ(date.m_day, c.expected.m_day);
        EXPECT_EQ(date.m_month, c.expected.m_month);
        EXPECT_EQ(date.m_year, c.expected.m_year);
        EXPECT_EQ(m_in->m_tagDepth, 0);
        EXPECT_EQ(g_shown, c.shown);
        EXPECT_EQ(NextUnsigned(), 5u);
    }
}

// m_lost's type is unregistered, so its message is shown whether or not the file has an element
// for it. m_value is still loaded, and the trailer is still found next.
TEST_F(TextFormsTest, UnregisteredMemberTypeIsShownAndItsElementLeftForTheNext)
{
    struct broken_case {
        const char* what;
        std::u16string body;
        ShownList shown;
    };
    const std::u16string value = u"<unsigned_int data=\"2\" name=\"m_value\" type=\"22\">4</unsigned_int>\n";
    const broken_case cases[] = {
        {"element absent", value, {Loading(u"unrecognised type code 1600")}},
        // Its element is read by the next member, fails there and is skipped.
        {"element present", u"<Ghost data=\"1\" type=\"1600\">x</Ghost>\n" + value,
         {Loading(u"unrecognised type code 1600"), Loading(u"unrecognised type code 1600")}},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.what);
        g_shown.clear();
        Reader(u"<Broken type=\"1508\">\n" + c.body + u"</Broken>\n" + kTrailer);
        Broken broken;
        g_broken.LoadText(*m_in, &broken, g_broken);
        EXPECT_TRUE(m_in->good()) << Ascii(LoadFailure());
        EXPECT_EQ(broken.m_value, 4u);
        EXPECT_EQ(g_shown, c.shown);
        EXPECT_EQ(NextUnsigned(), 5u);
    }
}

// A Label with data code 3 where m_extra was expected starts the search. It matches no member, so
// it is loaded into a temporary and handed to VersionedFromLabel. m_extra is then found by its
// data code 2.
TEST_F(TextFormsTest, ElementMatchingNoMemberGoesThroughConvertFrom)
{
    struct conversion_case {
        const char* what;
        std::u16string element;
        uint32_t converted;
        ShownList shown;
    };
    const conversion_case cases[] = {
        {"taken", u"<Label data=\"3\" type=\"1510\">a label longer than the small buffer</Label>\n", 36, {}},
        {"refused", u"<Label data=\"3\" type=\"1510\">refuse</Label>\n", 0,
         {Loading(u"stream conversion function couldn't convert object of type Label")}},
        {"stored type without PCtor", u"<NoPCtor data=\"3\" type=\"1513\">1</NoPCtor>\n", 0,
         {Loading(u"missing PCtor function for type NoPCtor")}},
    };
    for (const conversion_case& c : cases) {
        SCOPED_TRACE(c.what);
        g_shown.clear();
        Reader(u"<Versioned type=\"1505\">\n"
               u"    <unsigned_int data=\"1\" name=\"m_count\" type=\"22\">2</unsigned_int>\n" +
               c.element + u"    <unsigned_int data=\"2\" name=\"m_extra\" type=\"22\">7</unsigned_int>\n" +
               u"</Versioned>\n" + kTrailer);
        Versioned v;
        g_versioned.LoadText(*m_in, &v, g_versioned);
        EXPECT_TRUE(m_in->good()) << Ascii(LoadFailure());
        EXPECT_EQ(v.m_count, 2u);
        EXPECT_EQ(v.m_extra, 7u);
        EXPECT_EQ(v.m_converted, c.converted);
        // Data code 3 is recorded only when the conversion was taken.
        EXPECT_EQ(v.m_convertedData, c.converted != 0 ? 3u : 0u);
        EXPECT_EQ(g_shown, c.shown);
        EXPECT_EQ(NextUnsigned(), 5u);
    }
}

// The mismatch comes from inside Pair, read in layout order, two calls below load_class_text. The
// class does not handle it: the stream fails with that message, and m_pair keeps 0.
TEST_F(TextFormsTest, MismatchDeeperThanTheMembersEndsTheLoad)
{
    Reader(u"<Holder type=\"1531\">\n"
           u"    <unsigned_int data=\"1\" name=\"m_x\" type=\"22\">3</unsigned_int>\n"
           u"    <Pair data=\"2\" name=\"m_pair\" type=\"1530\">\n"
           u"        <unsigned_int data=\"9\" type=\"22\">1</unsigned_int>\n"
           u"    </Pair>\n"
           u"</Holder>\n");
    Holder holder;
    g_holder.LoadText(*m_in, &holder, g_holder);
    EXPECT_EQ(holder.m_x, 3u);
    EXPECT_EQ(holder.m_pair, 0u);
    EXPECT_FALSE(m_in->good());
    EXPECT_EQ(LoadFailure(), u"Loading Holder.  Cannot handle type load mismatch that occured 2 calls below");
}

// Pair comes where m_x was expected, so it is reached by the search, and the mismatch raised
// inside it leaves load_class_text unhandled. That is the header's rule for mismatches raised
// while matching out of order.
TEST_F(TextFormsTest, MismatchWhileSearchingPassesToTheCaller)
{
    Reader(u"<Holder type=\"1531\">\n"
           u"    <Pair data=\"2\" name=\"m_pair\" type=\"1530\">\n"
           u"        <unsigned_int data=\"9\" type=\"22\">1</unsigned_int>\n"
           u"    </Pair>\n"
           u"    <unsigned_int data=\"1\" name=\"m_x\" type=\"22\">3</unsigned_int>\n"
           u"</Holder>\n");
    Holder holder;
    try {
        g_holder.LoadText(*m_in, &holder, g_holder);
        ADD_FAILURE() << "no kiv::tag_mismatch";
    } catch (const kiv::tag_mismatch& e) {
        EXPECT_EQ(e.depth(), 3);
    }
}

// The Date start tag does not fit Circle. That mismatch belongs to the class element itself, not
// to one of its members, so it reaches the caller.
TEST_F(TextFormsTest, MismatchOfTheClassItselfPassesToTheCaller)
{
    Reader(kDateText);
    Circle circle;
    EXPECT_THROW(g_circle.LoadText(*m_in, &circle, g_circle), kiv::tag_mismatch);
}

// ---------------------------------------------------------------------------
// Enums

TEST_F(TextFormsTest, EnumIsWrittenWithItsValueAndName)
{
    // One enum save: the value and the exact element expected.
    struct enum_case {
        uint32_t value;
        std::u16string expected;
    };
    // Out-of-range values such as 0 and 13 still write their number as val, with the catalogue's
    // invalid text as the content.
    const enum_case cases[] = {
        {3, u"<Month type=\"39\" val=\"3\">March</Month>\n"},
        {12, u"<Month type=\"39\" val=\"12\">December</Month>\n"},
        {13, u"<Month type=\"39\" val=\"13\">#Invalid#</Month>\n"},
        {0, u"<Month type=\"39\" val=\"0\">#Invalid#</Month>\n"},
    };
    for (const enum_case& c : cases) {
        EXPECT_EQ(Save(1, [&](file_ostream& out) { g_month.SaveText(out, &c.value, g_month); }), c.expected)
            << c.value;
    }
}

// Names in range come from the texts stored with the library; the name of a
// value out of range is the installed catalogue's.
TEST_F(TextFormsTest, EnumOutOfRangeNameComesFromTheInstalledCatalogue)
{
    // Copies every stored text and replaces only the invalid one. The copy is installed for the
    // save and the saved pointer put back afterwards.
    std::vector<const char16_t*> texts(kiv::stored_catalogue_size);
    for (uint32_t id = 0; id < kiv::stored_catalogue_size; ++id)
        texts[id] = kiv::stored_catalogue_text(id);
    texts[kiv::catalogue_id::invalid] = u"#Ungueltig#";
    const char16_t* const* saved = kiv::Catalogue;
    kiv::Catalogue = texts.data();
    const uint32_t values[] = {13, 3};
    const std::u16string text = Save(1, [&](file_ostream& out) {
        for (const uint32_t& value : values)
            g_month.SaveText(out, &value, g_month);
    });
    // Restored before the checks, so a failed expectation cannot leave the test catalogue
    // installed.
    kiv::Catalogue = saved;
    EXPECT_EQ(text, u"<Month type=\"39\" val=\"13\">#Ungueltig#</Month>\n"
                    u"<Month type=\"39\" val=\"3\">March</Month>\n");
}

// val, when present, decides the value even against the content (5 with "March"). Without it, the
// content is matched by name regardless of case. A name that does not match exactly, an empty one,
// or any out-of-range number loads as 1 with a message. The content is quoted literally, as <%1>
// shows.
TEST_F(TextFormsTest, EnumLoadsFromValOrName)
{
    struct enum_case {
        std::u16string element;
        uint32_t expected;
        ShownList shown;
    };
    const enum_case cases[] = {
        {u"<Month type=\"39\">march</Month>\n", 3, {}},
        {u"<Month type=\"39\">DECEMBER</Month>\n", 12, {}},
        {u"<Month type=\"39\" val=\"5\">March</Month>\n", 5, {}},
        {u"<Month type=\"39\" val=\"13\">March</Month>\n", 1,
         {Loading(u"Out of range value 13 for Month; using default")}},
        {u"<Month type=\"39\" val=\"0\"></Month>\n", 1, {Loading(u"Out of range value 0 for Month; using default")}},
        // The whole content is compared: no trimming.
        {u"<Month type=\"39\"> March</Month>\n", 1, {Loading(u"Out of range value  March for Month; using default")}},
        {u"<Month type=\"39\">Marc</Month>\n", 1, {Loading(u"Out of range value Marc for Month; using default")}},
        {u"<Month type=\"39\">&lt;%1&gt;</Month>\n", 1,
         {Loading(u"Out of range value <%1> for Month; using default")}},
    };
    for (const enum_case& c : cases) {
        SCOPED_TRACE(Ascii(c.element));
        g_shown.clear();
        Reader(c.element + kTrailer);
        // 99 is no month, so every case shows the value was overwritten.
        uint32_t value = 99;
        g_month.LoadText(*m_in, &value, g_month);
        EXPECT_TRUE(m_in->good()) << Ascii(LoadFailure());
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(g_shown, c.shown);
        EXPECT_EQ(NextUnsigned(), 5u);
    }
}

// ---------------------------------------------------------------------------
// Polymorphic objects

TEST_F(TextFormsTest, NullObjectIsANullElementAndLoadsAsNull)
{
    // A null object writes a null_element of type 0 whatever its static type, and reads back as a
    // null pointer.
    const std::u16string text = Save(1, [](file_ostream& out) { xtti::save_object_text(out, nullptr, kShape, kShape); });
    EXPECT_EQ(text, u"<null_element type=\"0\"></null_element>\n");

    Reader(text + kTrailer);
    EXPECT_EQ(xtti::load_object_text(*m_in, kShape), nullptr);
    EXPECT_TRUE(m_in->good()) << Ascii(LoadFailure());
    EXPECT_EQ(NextUnsigned(), 5u);
}

TEST_F(TextFormsTest, ObjectHeldThroughABaseIsWrittenWholeAndLoadsAsThatBase)
{
    Circle circle;
    circle.m_radius = 5;
    circle.m_size = 2;
    circle.m_colour = 9;
    const Shape* held = &circle;
    // Makes sure the Shape pointer is really offset from the Circle, so the test checks the
    // address adjustment both ways.
    ASSERT_NE(static_cast<const void*>(held), static_cast<const void*>(&circle));
    const std::u16string text =
        Save(1, [&](file_ostream& out) { xtti::save_object_text(out, held, kCircle, kShape); });
    std::u16string whole = Save(1, [&](file_ostream& out) { g_circle.SaveText(out, &circle, g_circle); });
    // Saving through the base pointer gives byte for byte the Circle's own class element.
    EXPECT_EQ(text, whole);

    Reader(text + kTrailer);
    void* loaded = xtti::load_object_text(*m_in, kShape);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(m_in->good()) << Ascii(LoadFailure());
    Shape* shape = static_cast<Shape*>(loaded);
    // The returned pointer is the Shape sub-object; static_cast back to Circle undoes the offset.
    Circle* made = static_cast<Circle*>(shape);
    EXPECT_EQ(made->m_colour, 9u);
    EXPECT_EQ(made->m_size, 2u);
    EXPECT_EQ(made->m_radius, 5u);
    // Released with the stored type's Delete on the whole object, as the header requires, so the
    // fixture's live count balances.
    g_circle.Delete(made, g_circle);
    EXPECT_EQ(NextUnsigned(), 5u);
}

TEST_F(TextFormsTest, ObjectSavedUnderAnAliasCodeIsItsTypesElement)
{
    Circle circle;
    circle.m_radius = 1;
    const std::u16string text =
        Save(1, [&](file_ostream& out) { xtti::save_object_text(out, &circle, kCircleAlias, kCircle); });
    // 21 characters is exactly the start tag and its newline: the element is the Circle's, not the
    // alias's.
    EXPECT_EQ(text.substr(0, 21), u"<Circle type=\"1503\">\n");
    EXPECT_TRUE(m_saveFailure.empty());
}

// Circle has no Unrelated base, so nothing is written. The stream fails, and exactly one log line
// is emitted, starting with the same text.
TEST_F(TextFormsTest, SaveOfAnUnrelatedStaticTypeLogsFailsAndWritesNothing)
{
    const Circle circle;
    const std::u16string text =
        Save(1, [&](file_ostream& out) { xtti::save_object_text(out, &circle, kCircle, kUnrelated); });
    EXPECT_EQ(text, u"");
    EXPECT_EQ(m_saveFailure, u"Can't convert object of type Circle to type Unrelated");
    ASSERT_EQ(Texts().size(), 1u);
    // An rfind from position 0 equal to 0 means the line begins with the text, whatever the log
    // adds after it.
    EXPECT_EQ(Texts()[0].rfind("Can't convert object of type Circle to type Unrelated", 0), 0u) << Texts()[0];
}

// Each element is skipped whole, including its nested elements, after one log line. Nothing goes
// to the message hook and the reader stays good. The cases are an unregistered stored type, a
// stored type that is not the static one or derived from it, and a type without a New slot.
TEST_F(TextFormsTest, UnloadableStoredObjectIsSkippedAfterALogLine)
{
    struct skip_case {
        const char* what;
        std::u16string element;
        uint32_t staticCode;
        std::string line;
    };
    const skip_case cases[] = {
        {"unregistered",
         u"<Thing type=\"1600\">\n    <Thing type=\"1600\">1</Thing>\n</Thing>\n",
         kShape,
         "Unrecognised derived type code 1600 in class Shape\n"},
        {"no base relation", u"<Circle type=\"1503\">\n" + kDay + u"</Circle>\n", kUnrelated,
         "Can't convert object of type Circle to type Unrelated\n"},
        {"no New", u"<NoNew type=\"1512\">1</NoNew>\n", kNoNew, "No constructor registered for type NoNew\n"},
    };
    for (const skip_case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLines();
        Reader(c.element + kTrailer);
        EXPECT_EQ(xtti::load_object_text(*m_in, c.staticCode), nullptr);
        EXPECT_TRUE(m_in->good()) << Ascii(LoadFailure());
        EXPECT_EQ(Texts(), TextList{c.line});
        EXPECT_EQ(NextUnsigned(), 5u);
    }
    EXPECT_TRUE(g_shown.empty());
}

// LoadFragile throws after the object was made with New, so load_object_text must delete it before
// the exception leaves.
TEST_F(TextFormsTest, ExceptionWhileAnObjectLoadsDeletesIt)
{
    Reader(u"<Fragile type=\"1511\">1</Fragile>\n");
    EXPECT_THROW(xtti::load_object_text(*m_in, kFragile), kiv::runtime);
    // The fixture checks that the object was deleted.
}

// An unregistered code throws xtti::unknown in either position of save_object_text, and as the
// static code of load_object_text.
TEST_F(TextFormsTest, UnregisteredCodesGivenToTheObjectOperationsThrow)
{
    const uint32_t value = 1;
    Save(1, [&](file_ostream& out) {
        EXPECT_THROW(xtti::save_object_text(out, &value, kUnregistered, kUnsigned), xtti::unknown);
        EXPECT_THROW(xtti::save_object_text(out, &value, kUnsigned, kUnregistered), xtti::unknown);
    });
    Reader(u"<unsigned_int type=\"22\">1</unsigned_int>\n");
    EXPECT_THROW(xtti::load_object_text(*m_in, kUnregistered), xtti::unknown);
}

// With no element to read, the load fails the stream and gives null rather than throwing.
TEST_F(TextFormsTest, ObjectLoadAtTheEndOfTheFileGivesNullAndAFailedStream)
{
    Reader(u"");
    EXPECT_EQ(xtti::load_object_text(*m_in, kShape), nullptr);
    EXPECT_FALSE(m_in->good());
}

} // namespace
