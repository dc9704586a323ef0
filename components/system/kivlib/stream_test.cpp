#include "kivlib/stream.h"

#include "kivlib/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using kiv::test_support::memory_istream;
using kiv::test_support::memory_ostream;

TEST(Stream, NumbersAreWrittenMostSignificantByteFirst)
{
    memory_ostream out;
    out << uint16_t(0x1234) << uint32_t(0x01020304) << 0x1A0B0C0D0EUL << -2 << -1L;
    const Bytes expected = {
        0x12, 0x34,             // unsigned short 0x1234
        0x01, 0x02, 0x03, 0x04, // unsigned int 0x01020304
        0x0B, 0x0C, 0x0D, 0x0E, // unsigned long: its low 32 bits
        0xFF, 0xFF, 0xFF, 0xFE, // int -2
        0xFF, 0xFF, 0xFF, 0xFF, // long -1
    };
    EXPECT_EQ(out.m_bytes, expected);
}

TEST(Stream, NumbersAreReadMostSignificantByteFirst)
{
    memory_istream in({
        0x00, 0x00, 0x01, 0x00, // unsigned int 256
        0xAB, 0xCD,             // unsigned short 0xABCD
        0x7F,                   // too short for an unsigned int
    });
    uint32_t u = 0;
    uint16_t s = 0;
    in >> u >> s;
    EXPECT_EQ(u, 256u);
    EXPECT_EQ(s, 0xABCD);
    EXPECT_TRUE(in.good());

    uint32_t past = 99;
    in >> past;
    EXPECT_FALSE(in.good());
    EXPECT_EQ(past, 0u); // a failed read gives no stale value
}

} // namespace
