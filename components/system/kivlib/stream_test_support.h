#pragma once
// Test support: binary streams in memory. The output collects the bytes
// written to it; the input hands out the bytes it was given and fails at their
// end. Neither has skip fields (an untagged stream).

#include "kivlib/stream.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kiv {
namespace test_support {

class memory_ostream : public kiv::ostream {
public:
    void fail(const char16_t* message) override
    {
        m_failed = true;
        m_message = message;
    }
    void write(const void* source, uint32_t n) override
    {
        const auto* bytes = static_cast<const uint8_t*>(source);
        m_bytes.insert(m_bytes.end(), bytes, bytes + n);
    }
    int32_t begin_skip() override { return 0; }
    void end_skip(int32_t) override {}

    std::vector<uint8_t> m_bytes;
    bool m_failed = false;
    std::u16string m_message;
};

class memory_istream : public kiv::istream {
public:
    explicit memory_istream(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }

    bool good() const override { return !m_failed; }
    void fail(const char16_t* message) override
    {
        m_failed = true;
        m_message = message;
    }
    // A read past the end, or after a failure, copies nothing and fails.
    void read(void* destination, uint32_t n) override
    {
        ++m_reads;
        if (m_failed || m_bytes.size() - m_position < n) {
            fail(u"end of data");
            return;
        }
        std::memcpy(destination, m_bytes.data() + m_position, n);
        m_position += n;
    }
    int32_t read_skip() override { return 0; }
    void skip(int32_t n) override { m_position += static_cast<size_t>(n); }

    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
    bool m_failed = false;
    // Calls of read, failing ones included.
    int m_reads = 0;
    std::u16string m_message;
};

} // namespace test_support
} // namespace kiv
