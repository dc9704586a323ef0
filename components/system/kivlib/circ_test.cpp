#include "kivlib/circ.h"

#include "kivlib/stream.h"
#include "kivlib/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct WrapCase {
    uint32_t a;
    uint32_t b;
    bool wrapped;
};

TEST(Circ, IsWrappedOnlyWhenTheValuesStraddleTheWrap)
{
    const WrapCase cases[] = {
        {0x0000FFFF, 0xFFFF0000, true},
        {0xFFFF0000, 0x0000FFFF, true},
        {0x00000000, 0xFFFFFFFF, true},
        {0x00010000, 0xFFFF0000, false}, // a just above the low band
        {0x0000FFFF, 0xFFFEFFFF, false}, // b just below the high band
        {0xFFFF0000, 0xFFFF0000, false}, // both high
        {0x00000001, 0x0000FFFF, false}, // both low
        {5, 7, false},
    };
    for (const circ& self : {circ(), circ(0xFFFFFFFF)}) {
        for (const WrapCase& c : cases)
            EXPECT_EQ(self.IsWrapped(c.a, c.b), c.wrapped) << std::hex << c.a << " " << c.b;
    }
}

class MemoryOut : public kiv::ostream {
public:
    void fail(const char16_t*) override {}
    void write(const void* source, uint32_t n) override
    {
        const auto* p = static_cast<const uint8_t*>(source);
        bytes.insert(bytes.end(), p, p + n);
    }
    int32_t begin_skip() override { return 0; }
    void end_skip(int32_t) override {}

    std::vector<uint8_t> bytes;
};

class MemoryIn : public kiv::istream {
public:
    explicit MemoryIn(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    bool good() const override { return ok; }
    void fail(const char16_t*) override { ok = false; }
    void read(void* destination, uint32_t n) override
    {
        if (position + n > bytes.size()) {
            ok = false;
            return;
        }
        std::memcpy(destination, bytes.data() + position, n);
        position += n;
    }
    int32_t read_skip() override { return 0; }
    void skip(int32_t n) override { position += n; }

    std::vector<uint8_t> bytes;
    size_t position = 0;
    bool ok = true;
};

TEST(Circ, BinaryFormIsFourBytesMostSignificantFirst)
{
    MemoryOut out;
    out << circ(0x01020304) << circ(0xFFFFFFFE);
    const std::vector<uint8_t> expected = {
        0x01, 0x02, 0x03, 0x04, // first value
        0xFF, 0xFF, 0xFF, 0xFE, // second value
    };
    EXPECT_EQ(out.bytes, expected);

    MemoryIn in(expected);
    circ first;
    circ second;
    in >> first >> second;
    EXPECT_TRUE(in.good());
    EXPECT_EQ(first.value(), 0x01020304u);
    EXPECT_EQ(second.value(), 0xFFFFFFFEu);
    EXPECT_EQ(in.position, 8u);
}

TEST(Circ, TextFormIsUnsignedDecimalAndParsesBack)
{
    kiv::text<char16_t> t(40);
    t << circ(0) << u" " << circ(4294967295u);
    EXPECT_EQ(std::u16string(t.c_str()), u"0 4294967295");

    circ first(7);
    circ second;
    t >> first >> second;
    EXPECT_EQ(first.value(), 0u);
    EXPECT_EQ(second.value(), 4294967295u);
    EXPECT_EQ(t.size(), 0u);
}

TEST(Circ, ParsingSkipsBlanksTabsAndLineBreaksAndConsumesOnlyTheNumber)
{
    kiv::text<char16_t> t(u" \t\r\n123456x 9");
    circ value;
    t >> value;
    EXPECT_EQ(value.value(), 123456u);
    EXPECT_EQ(std::u16string(t.c_str()), u"x 9");
}

} // namespace
