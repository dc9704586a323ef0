/*
 * Checks the archive failure messages case by case: null name, null message, a line above the
 * signed 32-bit range, and markers inside the inserted texts. Then it checks that a tag mismatch
 * caught by its base keeps its depth, and that an archive failure is caught as a runtime failure
 * under its own type name.
 */
#include "xtti/stream_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MessageCase {
    const char* name;
    kiv::archive_failure failure;
    std::u16string expected;
};

TEST(StreamFailureTest, ArchiveFailureMessages)
{
    // 4000000000 is above INT32_MAX, so this case shows the line is printed as unsigned.
    const MessageCase cases[] = {
        {"name and message", {u"a.xml", u"cannot open"}, u"Error file 'a.xml': cannot open"},
        {"null name", {nullptr, u"cannot open"}, u"Error file '': cannot open"},
        {"null message", {u"a.xml", nullptr}, u"Error file 'a.xml': unknown"},
        {"with a line", {u"a.xml", 4000000000u, u"bad tag"}, u"Error file 'a.xml', line 4000000000: bad tag"},
        {"line, both null", {nullptr, 7u, nullptr}, u"Error file '', line 7: unknown"},
        // Markers inside the inserted texts stay as they are.
        {"markers in the texts", {u"%2.xml", 1u, u"%1"}, u"Error file '%2.xml', line 1: %1"},
    };
    for (const MessageCase& c : cases)
        EXPECT_EQ(c.failure.what(), c.expected) << c.name;
}

TEST(StreamFailureTest, TagMismatchKeepsItsDepthThroughACopy)
{
    try {
        throw kiv::tag_mismatch(-3);
    } catch (const kiv::stream_failure& failure) {
        EXPECT_EQ(failure.what(), u"runtime exception");
        // Catching by the base reference and casting back shows that the thrown object kept its
        // derived type and its own field.
        const auto* mismatch = dynamic_cast<const kiv::tag_mismatch*>(&failure);
        ASSERT_NE(mismatch, nullptr);
        EXPECT_EQ(mismatch->depth(), -3);
        EXPECT_GT(mismatch->frame_count_for_testing(), 0u);
    }
}

TEST(StreamFailureTest, AllAreRuntimeFailures)
{
    try {
        throw kiv::archive_failure(u"f", u"m");
    } catch (const kiv::runtime& failure) {
        EXPECT_EQ(failure.type_name(), u"kiv::archive_failure");
    }
}

} // namespace
