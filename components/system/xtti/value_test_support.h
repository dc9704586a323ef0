#pragma once
// Test support for the value types: bit vectors written as strings of "0"
// and "1", bit 0 first.

#include "xtti/value_bitvec.h"

#include <cstdint>
#include <string>

namespace xtti {
namespace test_support {

inline std::string Bits(const kiv::bitvec& b)
{
    std::string s;
    for (uint32_t i = 0; i < b.size(); ++i)
        s += b.test(i) ? '1' : '0';
    return s;
}

inline kiv::bitvec MakeBits(const std::string& bits)
{
    kiv::bitvec b(static_cast<uint32_t>(bits.size()));
    for (uint32_t i = 0; i < bits.size(); ++i)
        b.set(i, bits[i] == '1');
    return b;
}

} // namespace test_support
} // namespace xtti
