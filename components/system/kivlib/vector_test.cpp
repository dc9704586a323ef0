/*
 * Tests kiv::vector: exact blocks from construction and copying, assignment, when resize keeps or
 * replaces the block, and the traps for a size above the capacity and for blocks beyond
 * MAX_VECTOR_BYTES. Counted builds vectors whose contents are known, so a test can check which
 * leading elements survive a resize. The death tests check that each trap reports its own
 * expression.
 */
#include "kivlib/vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

// A vector of the given capacity holding 0, 1, 2, ... up to size.
kiv::vector<int32_t> Counted(uint32_t size, uint32_t capacity)
{
    // Fills all capacity elements first, then lowers the size without force, which keeps the same
    // block. So Counted(7, 100) has size 7, capacity 100, and values beyond the size are still in
    // place.
    kiv::vector<int32_t> v(capacity);
    for (uint32_t i = 0; i < capacity; ++i)
        v[i] = static_cast<int32_t>(i);
    v.resize(size, capacity, false);
    return v;
}

std::vector<int32_t> Elements(const kiv::vector<int32_t>& v) { return std::vector<int32_t>(v.begin(), v.end()); }

TEST(KivVector, ConstructionGivesExactBlocks)
{
    const kiv::vector<int32_t> empty;
    EXPECT_EQ(empty.begin(), nullptr);
    EXPECT_EQ(empty.end(), nullptr);
    EXPECT_EQ(empty.capacity(), 0u);

    const kiv::vector<int32_t> none(0u);
    EXPECT_EQ(none.begin(), nullptr);
    EXPECT_EQ(none.capacity(), 0u);

    const kiv::vector<int16_t> filled(3, -2);
    EXPECT_EQ(filled.size(), 3u);
    EXPECT_EQ(filled.capacity(), 3u);
    EXPECT_EQ(std::vector<int16_t>(filled.begin(), filled.end()), (std::vector<int16_t>{-2, -2, -2}));

    // The copy's capacity is the source's size, 7, not its capacity of 100, and it has a block of
    // its own.
    const kiv::vector<int32_t> source = Counted(7, 100);
    const kiv::vector<int32_t> copy(source);
    EXPECT_EQ(copy.capacity(), 7u);
    EXPECT_EQ(Elements(copy), Elements(source));
    EXPECT_NE(copy.begin(), source.begin());

    const kiv::vector<int32_t> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.begin(), nullptr);
    EXPECT_EQ(emptyCopy.capacity(), 0u);
}

TEST(KivVector, AssignmentCopiesExactlyAndSelfAssignmentChangesNothing)
{
    kiv::vector<int32_t> v = Counted(3, 16);
    const int32_t* block = v.begin();
    const kiv::vector<int32_t>& self = v;
    // operator= returns early on self-assignment, so the block pointer and the capacity of 16 are
    // unchanged.
    v = self;
    EXPECT_EQ(v.begin(), block);
    EXPECT_EQ(v.capacity(), 16u);
    EXPECT_EQ(Elements(v), (std::vector<int32_t>{0, 1, 2}));

    // The assigned vector takes the source's size, 5, as its capacity, not the source's 9.
    v = Counted(5, 9);
    EXPECT_EQ(v.capacity(), 5u);
    EXPECT_EQ(Elements(v), (std::vector<int32_t>{0, 1, 2, 3, 4}));

    v = kiv::vector<int32_t>();
    EXPECT_EQ(v.begin(), nullptr);
    EXPECT_EQ(v.end(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);
}

TEST(KivVector, ResizeKeepsOrReplacesTheBlock)
{
    struct Case {
        const char* what;
        uint32_t size, capacity; // before
        uint32_t ns, newCapacity;
        bool force;
        bool sameBlock;
        uint32_t capacityAfter;
        uint32_t kept; // leading elements that must still be 0, 1, 2, ...
    };
    // Without force the block is kept whenever newCapacity fits the old capacity; for 10 against
    // 16 the capacity stays 16. Force or a larger capacity always gives a new block holding
    // min(ns, size) old elements. "A larger capacity" keeps min(6, 3) = 3.
    const Case cases[] = {
        {"grow within the capacity", 3, 16, 5, 10, false, true, 16, 3},
        {"shrink within the capacity", 3, 16, 1, 4, false, true, 16, 1},
        {"capacity exactly enough", 3, 10, 8, 10, false, true, 10, 3},
        {"forced to a smaller block", 3, 16, 5, 10, true, false, 10, 3},
        {"forced, fewer elements kept", 3, 16, 2, 10, true, false, 10, 2},
        {"forced to the same capacity", 3, 16, 3, 16, true, false, 16, 3},
        {"a larger capacity", 3, 4, 6, 32, false, false, 32, 3},
        {"from no block", 0, 0, 2, 2, false, false, 2, 0},
    };
    for (const Case& c : cases) {
        kiv::vector<int32_t> v = Counted(c.size, c.capacity);
        const int32_t* block = v.begin();
        v.resize(c.ns, c.newCapacity, c.force);
        EXPECT_EQ(v.size(), c.ns) << c.what;
        EXPECT_EQ(v.capacity(), c.capacityAfter) << c.what;
        // Pointer identity shows whether the block was replaced.
        EXPECT_EQ(v.begin() == block, c.sameBlock) << c.what;
        for (uint32_t i = 0; i < c.kept; ++i)
            EXPECT_EQ(v[i], static_cast<int32_t>(i)) << c.what << " element " << i;
    }
}

TEST(KivVector, ForcedResizeToNothingFreesTheBlock)
{
    kiv::vector<int32_t> v = Counted(3, 16);
    // A forced resize to capacity 0 asks for a zero-element block, which is null, so begin and end
    // both become null.
    v.resize(0, 0, true);
    EXPECT_EQ(v.begin(), nullptr);
    EXPECT_EQ(v.end(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);
}

// 4096 bytes, so 4096 of them are exactly the 16777216-byte limit.
struct Page {
    unsigned char bytes[4096];
};

// Blocks at the limit can be made; one element more traps, also where the
// byte count would wrap to a small number in 32 bits.
TEST(KivVectorDeathTest, BlocksBeyondTheLimitTrap)
{
    // A regular expression, so *, ( and ) are escaped.
    const char* const kTrap = "Trap: 'nobjs\\*sizeof\\(T\\)>MAX_VECTOR_BYTES' is TRUE";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool traps;
    };
    // The limit is 16777216 bytes, so 4194304 ints and 8388608 shorts fit exactly. 0x40000000 * 4
    // is 2^32, 0 in 32 bits; 0x40000001 * 4 wraps to 4; 0x100000 pages wrap to 0. The 64-bit
    // product traps on all of these.
    const Case cases[] = {
        {"int at the limit", [] { kiv::vector<int32_t> v(4194304u); }, false},
        {"int past the limit", [] { kiv::vector<int32_t> v(4194305u); }, true},
        {"short at the limit", [] { kiv::vector<int16_t> v(8388608u, int16_t(1)); }, false},
        {"short past the limit", [] { kiv::vector<int16_t> v(8388609u, int16_t(1)); }, true},
        {"page-sized elements at the limit", [] { kiv::vector<Page> v(4096u); }, false},
        {"page-sized elements past the limit", [] { kiv::vector<Page> v(4097u); }, true},
        {"4 GiB of int, 0 in 32 bits", [] { kiv::vector<int32_t> v(0x40000000u); }, true},
        {"int count wrapping to 4 bytes", [] { kiv::vector<int32_t> v(0x40000001u, 0); }, true},
        {"pages wrapping to 0", [] { kiv::vector<Page> v(0x100000u); }, true},
        {"largest count", [] { kiv::vector<int16_t> v(0xFFFFFFFFu); }, true},
        {"resize to the limit", [] { kiv::vector<int32_t> v; v.resize(4194304u, 4194304u, false); }, false},
        {"resize past the limit", [] { kiv::vector<int32_t> v; v.resize(1, 4194305u, false); }, true},
        {"resize wrapping", [] { kiv::vector<int32_t> v; v.resize(0, 0x40000000u, true); }, true},
    };
    for (const Case& c : cases) {
        // Each trapping case runs in a child process. The others run here and allocate up to 16
        // MiB.
        if (c.traps)
            EXPECT_DEATH(c.make(), kTrap) << c.what;
        else
            c.make();
    }
}

TEST(KivVectorDeathTest, ASizeAboveTheCapacityTraps)
{
    kiv::vector<int32_t> v = Counted(3, 16);
    // ns above newCapacity traps whether or not force is set; resize(1, 0) traps as well.
    EXPECT_DEATH(v.resize(11, 10, false), "Trap: 'ns > newCapacity' is TRUE");
    EXPECT_DEATH(v.resize(11, 10, true), "Trap: 'ns > newCapacity' is TRUE");
    EXPECT_DEATH(v.resize(1, 0, false), "Trap: 'ns > newCapacity' is TRUE");
}

} // namespace
