// Universe addresses from SubUni bytes, the unset defaults and copies.

#include "artnet/universe_address.h"

#include <gtest/gtest.h>

namespace {

using ArtNet::Address;
using ArtNet::UniverseAddress;

// Each SubUni byte splits into nibbles: 0x3A gives sub-net 3 (0x3A >> 4) and universe 10 (0x3A &
// 0x0F). The bytes 0x00, 0xFF, 0x0F and 0xF0 check that neither nibble leaks into the other.
TEST(UniverseAddressTest, SubUniGivesSubNetFromTheHighNibbleAndUniverseFromTheLow)
{
    const struct {
        uint8_t subUni;
        uint16_t subNet;
        uint16_t universe;
    } cases[] = {{0x00, 0, 0}, {0xFF, 15, 15}, {0x3A, 3, 10}, {0x21, 2, 1}, {0x0F, 0, 15}, {0xF0, 15, 0}};
    for (const auto& c : cases) {
        const UniverseAddress address(c.subUni);
        // The byte is streamed as an int so that a failure prints it as a number; a bare uint8_t
        // would print as a character.
        EXPECT_EQ(address.GetSubNetIndex(), c.subNet) << int(c.subUni);
        EXPECT_EQ(address.GetUniverseIndex(), c.universe) << int(c.subUni);
    }
}

// 16 is UniverseAddress::kUnset, one past the largest value a nibble can hold, so an unset field
// cannot be taken for a real index.
TEST(UniverseAddressTest, DefaultsAreUnset)
{
    const UniverseAddress universe;
    EXPECT_EQ(universe.GetSubNetIndex(), 16);
    EXPECT_EQ(universe.GetUniverseIndex(), 16);

    const Address address;
    EXPECT_EQ(address.m_nodeAddress, 0u);
    EXPECT_EQ(address.m_universeAddress.GetSubNetIndex(), 16);
    EXPECT_EQ(address.m_universeAddress.GetUniverseIndex(), 16);
}

TEST(UniverseAddressTest, CopiesCarryEveryField)
{
    Address original;
    original.m_nodeAddress = 1;
    // 0x27 gives sub-net 2 and universe 7, both unlike the unset 16, so the checks below fail if a
    // copy left any nested field at its default.
    original.m_universeAddress = UniverseAddress(0x27);

    const Address copy(original);
    EXPECT_EQ(copy.m_nodeAddress, 1u);
    EXPECT_EQ(copy.m_universeAddress.GetSubNetIndex(), 2);
    EXPECT_EQ(copy.m_universeAddress.GetUniverseIndex(), 7);

    Address assigned;
    // The defaulted assignment is checked through the public fields rather than the getters.
    assigned = original;
    EXPECT_EQ(assigned.m_nodeAddress, 1u);
    EXPECT_EQ(assigned.m_universeAddress.m_subNetIndex, 2);
    EXPECT_EQ(assigned.m_universeAddress.m_universeIndex, 7);
}

} // namespace
