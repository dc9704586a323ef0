/*
 * Checks the stream form of kiv::text<char16_t> through memory streams. write puts a 32-bit
 * big-endian count followed by each unit from the read position on, and read rebuilds a text from
 * that form. The read tests cover a NUL among the units, a round trip into a small text, a damaged
 * count that must not reserve its whole size up front, growth past several reservations, a zero
 * count, counts a text cannot hold and a stream that ends early. After each failed read shown, the
 * text has size and buffer size 0.
 */
#include "kivlib/text.h"

#include "kivlib/stream.h"
#include "kivlib/stream_test_support.h"
#include "kivlib/text_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using namespace kiv::test_support;

TEST(TextStream, WideTextIsACountThenBigEndianUnits)
{
    struct Case {
        const char* what;
        std::u16string units;
        uint32_t consumed;
        Bytes expected;
    };
    const Case cases[] = {
        {"A and euro sign", u"A\u20AC", 0,
         {
             0x00, 0x00, 0x00, 0x02, // count
             0x00, 0x41,             // A
             0x20, 0xAC,             // U+20AC
         }},
        {"empty", u"", 0, {0x00, 0x00, 0x00, 0x00}},
        {"from the read position on", u"xyZ", 2,
         {
             0x00, 0x00, 0x00, 0x01, // count
             0x00, 0x5A,             // Z
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kiv::text<char16_t> t(c.units.c_str());
        // Reading chars moves the read position, so write sends only the units after it: xyZ after
        // two reads writes just Z with count 1.
        for (uint32_t i = 0; i < c.consumed; ++i) {
            char ch;
            t >> ch;
        }
        memory_ostream out;
        t.write(out);
        EXPECT_EQ(out.m_bytes, c.expected);
    }
}

TEST(TextStream, ReadingTakesCountUnitsAndEndsTheTextAtANul)
{
    memory_istream in({
        0x00, 0x00, 0x00, 0x03, // count 3
        0x00, 0x41,             // A
        0x00, 0x00,             // NUL
        0x00, 0x42,             // B
    });
    kiv::text<char16_t> t(u"previous");
    // All three units are read, leaving the stream at byte 10, but the text ends at the NUL; the
    // buffer still holds count + 1 = 4 units.
    t.read(in);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.m_position, 10u);
    EXPECT_EQ(str(t), u"A");
    EXPECT_EQ(t.buffer_size(), 4u);
    EXPECT_EQ(t.start(), 0u);
}

TEST(TextStream, RoundTrip)
{
    const std::u16string units = u"Loading \u00E9\uFFFF " + std::u16string(300, u'q');
    const kiv::text<char16_t> original(units.c_str());
    memory_ostream out;
    original.write(out);
    memory_istream in(out.m_bytes);
    // Capacity 127 is below the 311 units sent, so read must grow the buffer and keep every unit.
    kiv::text<char16_t> back(127);
    back.read(in);
    EXPECT_EQ(str(back), units);
    // The reader must consume exactly what the writer produced.
    EXPECT_EQ(in.m_position, in.m_bytes.size());
}

// Notes the buffer size of the text being read at each read, so that a test
// sees the room asked for before the units arrive.
class watching_istream : public memory_istream {
public:
    watching_istream(Bytes bytes, const kiv::text<char16_t>& watched)
        : memory_istream(std::move(bytes)), m_watched(watched)
    {
    }
    // Records the buffer size before each read of the count or a unit, so the test sees any room
    // reserved ahead of the data.
    void read(void* destination, uint32_t n) override
    {
        m_largestBuffer = std::max(m_largestBuffer, m_watched.buffer_size());
        memory_istream::read(destination, n);
    }

    uint32_t m_largestBuffer = 0;

private:
    const kiv::text<char16_t>& m_watched;
};

TEST(TextStream, ADamagedCountAsksOnlyForRoomTheArrivingUnitsFill)
{
    kiv::text<char16_t> t(u"previous");
    watching_istream in(
        {
            0x7F, 0xFF, 0xFF, 0xFE, // count 2147483646, the largest a text may hold
            0x00, 0x41,             // A
            0x00, 0x42,             // B, then the data ends
        },
        t);
    t.read(in);
    EXPECT_FALSE(in.good());
    // Only two units arrive, so despite a count near 2^31 the buffer may never pass the first
    // reservation plus its terminator.
    EXPECT_LE(in.m_largestBuffer, kiv::reserve_limit + 1);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.buffer_size(), 0u);
}

TEST(TextStream, ATextLongerThanTheFirstReservationGrowsAndKeepsEveryUnit)
{
    // Past two growths; a NUL past the first one still ends the text.
    const uint32_t count = 3 * kiv::reserve_limit;
    std::u16string units;
    for (uint32_t i = 0; i < count; ++i)
        units.push_back(static_cast<char16_t>(u'a' + i % 26));
    const uint32_t nulAt = 2 * kiv::reserve_limit + 5;
    // The count is written by hand, most significant byte first, as the stream form requires.
    Bytes bytes = {static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                   static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t unit = i == nulAt ? u'\0' : units[i];
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
        bytes.push_back(static_cast<uint8_t>(unit));
    }
    memory_istream in(bytes);
    kiv::text<char16_t> t(127);
    t.read(in);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.m_position, bytes.size());
    // Every byte is consumed, yet the text stops at the NUL.
    EXPECT_EQ(str(t), units.substr(0, nulAt));
}

TEST(TextStream, CountZeroLeavesTheSharedEmptyState)
{
    memory_istream in({0x00, 0x00, 0x00, 0x00});
    kiv::text<char16_t> t(u"previous");
    t.read(in);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.buffer_size(), 0u);
    // The shared empty state still reads as a terminated empty string.
    EXPECT_EQ(t.c_str()[0], u'\0');
}

TEST(TextStream, ACountATextCannotHoldFailsTheStream)
{
    const Bytes counts[] = {
        {0xFF, 0xFF, 0xFF, 0xFF}, // would wrap the buffer size to 0
        {0x80, 0x00, 0x00, 0x00},
        {0x7F, 0xFF, 0xFF, 0xFF}, // the first count past the limit
    };
    for (const Bytes& count : counts) {
        Bytes bytes = count;
        bytes.insert(bytes.end(), {0x00, 0x41});
        memory_istream in(bytes);
        kiv::text<char16_t> t(u"previous");
        t.read(in);
        EXPECT_FALSE(in.good());
        EXPECT_NE(in.m_message.find(u"too long"), std::u16string::npos);
        EXPECT_EQ(t.size(), 0u);
        EXPECT_EQ(t.buffer_size(), 0u);
        // One read shows the count is rejected before any unit is asked for, and m_message carries
        // the too long report.
        EXPECT_EQ(in.m_reads, 1); // no unit is read
    }
}

TEST(TextStream, ReadingStopsWhenTheStreamFails)
{
    memory_istream in({
        0x00, 0x00, 0x00, 0x05, // count 5
        0x00, 0x41,             // A
        0x00, 0x42,             // B, then the data ends
    });
    kiv::text<char16_t> t(u"previous");
    t.read(in);
    EXPECT_FALSE(in.good());
    // Reading stops at the first failing unit instead of trying the rest of the count.
    EXPECT_EQ(in.m_reads, 1 + 3); // the count, two units, the failing one
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.buffer_size(), 0u);

    memory_istream truncated({0x00, 0x00}); // not even a count
    kiv::text<char16_t> u(u"previous");
    u.read(truncated);
    EXPECT_FALSE(truncated.good());
    EXPECT_EQ(u.size(), 0u);
    // A short count fails the first read, and the text still ends up empty.
    EXPECT_EQ(truncated.m_reads, 1);
}

} // namespace
