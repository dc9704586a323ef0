/*
 * Checks how kiv::text sizes, grows, copies and empties its buffer. Buffer sizes include one unit
 * for the terminator and, with a start offset, the units before the read position. A copy keeps
 * start, size, indent and the exact buffer size of its source. Growth adds the larger of the
 * current buffer and the appended count, and the death tests expect a trap when a size would wrap
 * or a buffer has no terminator.
 */
#include "kivlib/text.h"

#include "kivlib/text_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kiv::test_support;

// ---- Room and growth ------------------------------------------------------

TEST(TextRoom, ConstructorsSizeTheirBuffers)
{
    struct Case {
        const char* what;
        wide made;
        uint32_t size, start, bufferSize;
    };
    const char16_t nine[] = u"abcdefghi";
    std::u16string long70(70, u'x');
    // Sources of up to nine units here get a buffer of 64, while a 70-unit source gets exactly 71.
    // Capacity 10 with start 5 needs 10 + 5 + 1 = 16.
    const Case cases[] = {
        {"capacity 127", wide(127), 0, 0, 128},
        {"capacity 1500", wide(1500), 0, 0, 1501},
        {"capacity 10 after start 5", wide(10, 5), 0, 5, 16},
        {"count 3 of 9", wide(nine, 3), 3, 0, 64},
        {"count 70 of 70", wide(long70.c_str(), 70), 70, 0, 71},
        {"count 9 stops at the terminator of \"ab\"", wide(u"ab", 9), 2, 0, 64},
        {"wide C string", wide(u"hello"), 5, 0, 64},
        {"wide C string of 70", wide(long70.c_str()), 70, 0, 71},
        {"narrow C string", wide("hello"), 5, 0, 64},
        {"null wide C string", wide(static_cast<const char16_t*>(nullptr)), 0, 0, 64},
        {"null narrow C string", wide(static_cast<const char*>(nullptr)), 0, 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.made.size(), c.size);
        EXPECT_EQ(c.made.start(), c.start);
        EXPECT_EQ(c.made.buffer_size(), c.bufferSize);
        EXPECT_EQ(c.made.indent(), 0);
        EXPECT_EQ(c.made.c_str()[c.size], u'\0');
    }
}

TEST(TextRoom, CountConstructorNeverTakesCharactersPastTheTerminator)
{
    const char source[] = {'a', 'b', '\0', 'X', 'Y', 'Z'};
    // The count 5 is only an upper bound; the copy stops at the NUL after ab.
    const narrow t(source, 5);
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(str(t), "ab");
}

TEST(TextRoom, GrowthFollowsTheRoomRule)
{
    struct Case {
        const char* what;
        uint32_t capacity; // 0: the empty state
        uint32_t consumed; // characters consumed from a full text before the append
        uint32_t first, second;
        uint32_t bufferAfterFirst, bufferAfterSecond;
    };
    // In the consumed row, capacity 4 gives a buffer of 5 and two reads set start to 2. Then 2 + 2
    // + 1 units and the terminator need 6, so the buffer grows to 5 + max(5, 1) = 10.
    const Case cases[] = {
        // 1500 characters fit a text made for 1500; the 1501st doubles it.
        {"log capacity", 1500, 0, 1500, 1, 1501, 3002},
        // The empty state counts as a buffer of 1: 1 + max(1, 3).
        {"empty state", 0, 0, 3, 0, 4, 4},
        // Growth gains at least the appended count: 4 + max(4, 10).
        {"large append", 0, 0, 3, 10, 4, 14},
        // Characters consumed from a full buffer still take room.
        {"consumed", 4, 2, 4, 1, 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wide t(c.capacity);
        if (c.capacity == 0)
            t.release();
        t.append_fill(u'a', c.first);
        EXPECT_EQ(t.buffer_size(), c.bufferAfterFirst);
        for (uint32_t i = 0; i < c.consumed; ++i) {
            char ch;
            t >> ch;
        }
        t.append_fill(u'b', c.second);
        EXPECT_EQ(t.buffer_size(), c.bufferAfterSecond);
        EXPECT_EQ(t.size(), c.first + c.second - c.consumed);
        // The terminator must still fit after the last unit.
        EXPECT_LT(t.start() + t.size(), t.buffer_size());
        EXPECT_EQ(t.c_str()[t.size()], u'\0');
        EXPECT_EQ(str(t), std::u16string(c.first - c.consumed, u'a') + std::u16string(c.second, u'b'));
    }
}

TEST(TextRoom, NarrowAppendsGrowTheSameWay)
{
    narrow t(1500);
    const std::string line(1500, 'x');
    t << line;
    // A narrow text made for 1500 and filled exactly uses its 1501 units; one more doubles it to
    // 3002, as for wide texts.
    EXPECT_EQ(t.buffer_size(), 1501u);
    t << "y";
    EXPECT_EQ(t.buffer_size(), 3002u);
    EXPECT_EQ(t.size(), 1501u);
    EXPECT_EQ(str(t), line + "y");
}

TEST(TextRoom, CopiesAreExactAndKeepTheReadPosition)
{
    wide source(u"  word rest");
    source.skip_whitespace();
    source.m_indent = 3;
    const wide copy(source);
    EXPECT_EQ(copy.start(), 2u);
    EXPECT_EQ(copy.size(), 9u);
    // 12 is the source's 11 units plus the terminator; the two skipped blanks stay before the read
    // position.
    EXPECT_EQ(copy.buffer_size(), 12u);
    EXPECT_EQ(copy.indent(), 3);
    EXPECT_EQ(str(copy), u"word rest");

    wide target(u"old contents");
    target = source;
    // The target's 64-unit buffer is replaced by one of the source's exact size.
    EXPECT_EQ(target.buffer_size(), 12u);
    EXPECT_EQ(target.start(), 2u);
    EXPECT_EQ(str(target), u"word rest");

    const wide* self = &target;
    // Self-assignment through a pointer must leave buffer and contents unchanged.
    target = *self;
    EXPECT_EQ(target.buffer_size(), 12u);
    EXPECT_EQ(str(target), u"word rest");
}

TEST(TextRoom, ReleaseAndClear)
{
    wide t(u"abc");
    t.skip_past(u"a");
    // clear resets size and read position but keeps the 64-unit buffer.
    t.clear();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.start(), 0u);
    EXPECT_EQ(t.buffer_size(), 64u);
    EXPECT_EQ(str(t), u"");

    t.release();
    EXPECT_EQ(t.buffer_size(), 0u);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.c_str()[0], u'\0');
    t.clear(); // must not write the shared empty buffer
    EXPECT_EQ(t.buffer_size(), 0u);

    const wide copy(t);
    // Copying the empty state gives a real one-unit buffer holding only the terminator.
    EXPECT_EQ(copy.buffer_size(), 1u);
}

TEST(TextRoom, SyncSizeTakesTheTextUpToItsTerminator)
{
    wide t(20);
    const char16_t written[] = u"outside";
    std::char_traits<char16_t>::copy(t.m_buffer, written, 8);
    // sync_size takes the size from the first terminator in the buffer, here 7, after m_buffer was
    // written directly.
    t.sync_size();
    EXPECT_EQ(t.size(), 7u);
    EXPECT_EQ(str(t), u"outside");
}

// ---- Traps ----------------------------------------------------------------

TEST(TextDeathTest, ImpossibleRoomTraps)
{
    // Capacity 0xFFFFFFFF plus the terminator wraps to 0, and start 0x20 with capacity 0xFFFFFFF0
    // wraps as well; both must trap.
    EXPECT_DEATH(wide(0xFFFFFFFFu), "Trap: 'start\\+size>=bufferSize' is TRUE");
    EXPECT_DEATH(narrow(0xFFFFFFF0u, 0x20), "Trap: 'start\\+size>=bufferSize' is TRUE");
    // wide(3) has a buffer of 4, so four units fill it with no terminator and sync_size traps.
    EXPECT_DEATH(
        {
            // An outside writer that leaves no terminator in the buffer.
            wide t(3);
            std::char_traits<char16_t>::copy(t.m_buffer, u"abcd", 4);
            t.sync_size();
        },
        "Trap: 'start\\+size>=bufferSize' is TRUE");
}

} // namespace
