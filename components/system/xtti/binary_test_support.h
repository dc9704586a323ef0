#pragma once
// Test support: binary streams in memory, tagged or untagged, for the object
// archive's tests.
//
// Skip field (tagged streams only): 4 bytes, the number of payload bytes that
// follow the field up to the end of the blob, unsigned, most significant byte
// first. begin_skip() reserves the 4 bytes and returns their offset from the
// start of the written bytes (a blob's codes always come first, so it is at
// least 4); end_skip() fills them in. read_skip() reads the 4 bytes as a signed
// value and skip(n) passes over n bytes. An untagged stream has no skip field:
// begin_skip() and read_skip() give 0 and touch nothing.
//
// Failure: fail() keeps the first message, counts every call and, when
// m_throwOnFail is set, throws memory_failure with the message. A read past
// the end copies nothing and fails with "end of data"; so does a skip that is
// negative or passes the end ("bad skip"), and an end_skip() at a position
// that no begin_skip() returned ("bad skip position").

#include "kivlib/stream.h"
#include "xtti/stream_failure.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace xtti {
namespace test_support {

class memory_failure : public kiv::stream_failure {
public:
    explicit memory_failure(const char16_t* message) : kiv::stream_failure(message) {}
};

// What both directions keep of their failures.
struct failure_record {
    void record(const char16_t* message)
    {
        if (m_failures++ == 0)
            m_message = message != nullptr ? message : u"";
        if (m_throwOnFail)
            throw memory_failure(message);
    }

    bool m_throwOnFail = false;
    int m_failures = 0;
    std::u16string m_message;
};

class memory_ostream : public kiv::ostream, public failure_record {
public:
    explicit memory_ostream(bool tagged, uint32_t version = 1) : kiv::ostream(version, tagged) {}

    void fail(const char16_t* message) override { record(message); }
    void write(const void* source, uint32_t n) override
    {
        const auto* bytes = static_cast<const uint8_t*>(source);
        m_bytes.insert(m_bytes.end(), bytes, bytes + n);
    }
    int32_t begin_skip() override
    {
        if (!m_tagged)
            return 0;
        const auto position = static_cast<int32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), 4, 0);
        m_open.push_back(position);
        return position;
    }
    void end_skip(int32_t position) override
    {
        if (!m_tagged)
            return;
        if (m_open.empty() || m_open.back() != position) {
            fail(u"bad skip position");
            return;
        }
        m_open.pop_back();
        const auto at = static_cast<size_t>(position);
        const auto length = static_cast<uint32_t>(m_bytes.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    }

    std::vector<uint8_t> m_bytes;
    // Skip fields reserved and not yet filled, innermost last.
    std::vector<int32_t> m_open;
};

class memory_istream : public kiv::istream, public failure_record {
public:
    memory_istream(std::vector<uint8_t> bytes, bool tagged)
        : kiv::istream(1, tagged), m_bytes(std::move(bytes))
    {
    }

    bool good() const override { return m_failures == 0; }
    void fail(const char16_t* message) override { record(message); }
    void read(void* destination, uint32_t n) override
    {
        if (m_bytes.size() - m_position < n) {
            fail(u"end of data");
            return;
        }
        std::memcpy(destination, m_bytes.data() + m_position, n);
        m_position += n;
    }
    int32_t read_skip() override
    {
        if (!m_tagged)
            return 0;
        uint32_t value = 0;
        *this >> value;
        return static_cast<int32_t>(value);
    }
    void skip(int32_t n) override
    {
        if (n < 0 || m_bytes.size() - m_position < static_cast<size_t>(n)) {
            fail(u"bad skip");
            return;
        }
        m_position += static_cast<size_t>(n);
    }

    bool at_end() const { return m_position == m_bytes.size(); }

    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
};

} // namespace test_support
} // namespace xtti
