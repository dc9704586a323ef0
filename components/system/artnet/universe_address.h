#pragma once
// Places in the Art-Net address space: a sub-net with a universe, and a node
// with a universe address. Both are persistent types; the type registry
// reaches their members by offset, so the members are public.

#include <cstdint>

namespace ArtNet {

class UniverseAddress {
public:
    // Either field holds this when it is not set.
    static constexpr uint16_t kUnset = 16;

    UniverseAddress() = default;
    // The SubUni byte of an ArtDmx: sub-net in the high nibble, universe in the low.
    explicit UniverseAddress(uint8_t subUni) : m_subNetIndex(subUni >> 4), m_universeIndex(subUni & 0x0F) {}
    UniverseAddress(const UniverseAddress&) = default;
    UniverseAddress& operator=(const UniverseAddress&) = default;
    virtual ~UniverseAddress();

    uint16_t GetSubNetIndex() const { return m_subNetIndex; }
    uint16_t GetUniverseIndex() const { return m_universeIndex; }

    uint16_t m_subNetIndex = kUnset;
    uint16_t m_universeIndex = kUnset;
};

class Address {
public:
    Address() = default;
    Address(const Address&) = default;
    Address& operator=(const Address&) = default;
    virtual ~Address();

    // 0 when not set.
    uint32_t m_nodeAddress = 0;
    UniverseAddress m_universeAddress;
};

} // namespace ArtNet
