// The container operations when an element or container type is not
// registered: this program registers kiv::vector<int> and the standard
// vector of unsigned int without their element types, and kiv::vector<short>
// not at all.

#include "xtti/container_ops.h"

#include "kivlib/exception.h"
#include "kivlib/vector.h"
#include "xtti/binary_test_support.h"
#include "xtti/generic.h"
#include "xtti/text_archive.h"
#include "xtti/text_test_support.h"
#include "xtti/type_test_support.h"
#include "xtti/unknown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using xtti::test_support::memory_istream;
using xtti::test_support::memory_ostream;
using Bytes = std::vector<uint8_t>;
namespace ts = kiv::test_support;

using int_ops = xtti::vector_ops<int>;
// The int element type has no registration, so these operations compile and register but throw
// xtti::unknown once they need the element's type. The tests below show the binary save getting
// past the count first and the text save throwing before it writes anything.
const xtti::type_reg kVectorInt(491, "kiv::vector<int>", sizeof(kiv::vector<int>), 0, nullptr, nullptr,
                                int_ops::SaveBinary, int_ops::LoadBinary, int_ops::SaveText, int_ops::LoadText,
                                int_ops::PCtor, int_ops::Destruct, int_ops::New, int_ops::Delete, int_ops::Clone,
                                int_ops::Assign, int_ops::CopyConstruct, xtti::CompareContainer, int_ops::ToText,
                                int_ops::FromText, int_ops::Element, 21);

using uint_vector = std::vector<unsigned int>;
using uint_vector_ops = xtti::container_ops<uint_vector>;
// Only the four archive operations are given and every other slot is null, so the tests use this
// registration only to save.
const xtti::type_reg kUintVector(1313, "std::vector< unsigned int >", sizeof(uint_vector), 0, nullptr, nullptr,
                                 uint_vector_ops::SaveBinary, uint_vector_ops::LoadBinary,
                                 uint_vector_ops::SaveText, uint_vector_ops::LoadText, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 22);

// gtest owns the environment and runs its SetUp before any test. The pointer is kept only so the
// call runs during static initialisation.
const ::testing::Environment* const kRegistry =
    ::testing::AddGlobalTestEnvironment(new xtti::test_support::initialised_registry);

// Copying what() into a std::u16string makes EXPECT_EQ compare characters rather than pointers.
std::u16string MessageOf(const kiv::exception& e) { return e.what(); }

TEST(ContainerUnknown, LookupTypeNamesTheCode)
{
    try {
        xtti::LookupType<kiv::vector<short>>();
        // This is reached only when the lookup returns instead of throwing.
        FAIL() << "no exception";
    } catch (const xtti::unknown& e) {
        // The message gives the numeric type code, not a type name.
        EXPECT_EQ(MessageOf(e), u"type code 368 is not registered");
    }
}

// The binary forms of a kiv::vector meet the element type after the count.
TEST(ContainerUnknown, VectorBinaryThrowsAfterTheCount)
{
    kiv::vector<int> v(2, 5);
    memory_ostream out(true);
    // The save throws on reaching the first element. By then the four-byte big-endian count has
    // already gone to the stream.
    EXPECT_THROW(kVectorInt.SaveBinary(out, &v, kVectorInt), xtti::unknown);
    // A failed save leaves a partial record: the count 2 and no element.
    EXPECT_EQ(out.m_bytes, Bytes({0x00, 0x00, 0x00, 0x02}));

    const Bytes stored = {
        0x00, 0x00, 0x00, 0x02, // count
        0x00, 0x00, 0x00, 0x01, // an element nobody can read
    };
    memory_istream in(stored, true);
    // The stored count and element bytes are read, then the load throws at the element, whose type
    // is unknown.
    EXPECT_THROW(kVectorInt.LoadBinary(in, &v, kVectorInt), xtti::unknown);
    // v held two elements before the load, so an empty v shows the load cleared its target before
    // it reached the element.
    EXPECT_EQ(v.size(), 0u);
}

TEST(ContainerUnknown, StandardBinaryThrowsAtTheFirstElement)
{
    const uint_vector v = {1};
    memory_ostream out(false);
    EXPECT_THROW(kUintVector.SaveBinary(out, &v, kUintVector), xtti::unknown);
    // As with kiv::vector, the count 1 is written before the first element throws.
    EXPECT_EQ(out.m_bytes, Bytes({0x00, 0x00, 0x00, 0x01}));
}

class ContainerUnknownText : public ::testing::Test {
protected:
    // The assertion stops the test when the temporary directory could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.ok()); }

    // What a save that throws xtti::unknown left in the file.
    template <typename Save>
    std::u16string Written(Save save)
    {
        // EXPECT_THROW catches the exception inside the callback, so SavedText can still finish
        // and return the file's contents.
        return ts::SavedText(m_dir, "saved.txt",
                             [&save](kiv::file_ostream& out) { EXPECT_THROW(save(out), xtti::unknown); });
    }

    ts::temp_dir m_dir;
};

// The text save looks its types up before it writes anything.
TEST_F(ContainerUnknownText, SaveWritesNothing)
{
    const kiv::vector<short> shorts(1, 7);
    // No registration exists for this type, so its container_ops save is called directly.
    EXPECT_EQ(Written([&](kiv::file_ostream& out) { xtti::container_ops<kiv::vector<short>>::save_text(out, shorts); }),
              u"");
    const kiv::vector<int> ints(1, 7);
    EXPECT_EQ(Written([&](kiv::file_ostream& out) { kVectorInt.SaveText(out, &ints, kVectorInt); }), u"");
    const uint_vector v = {1};
    // All three files stay empty, unlike the binary saves, which wrote the count before throwing.
    EXPECT_EQ(Written([&](kiv::file_ostream& out) { kUintVector.SaveText(out, &v, kUintVector); }), u"");
}

} // namespace
