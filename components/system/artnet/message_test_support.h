#pragma once
// What the packet tests share: byte images written and checked one field at a
// time, and a recorder of the log messages that validity checks write.

#include "artnet/message.h"
#include "os/debug_output_test_support.h"
#include "os/log_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ArtNet {
namespace test_support {

// One field of a byte image.
struct Field {
    uint32_t offset;
    std::vector<uint8_t> bytes;
    const char* name;
};

using Image = std::vector<Field>;

// The Art-Net ID with its NUL.
inline Field Id()
{
    return {0, {'A', 'r', 't', '-', 'N', 'e', 't', 0}, "ID"};
}

// A datagram as it arrives: the image's fields in an otherwise zero buffer,
// with the packet length given.
inline ArtNet::Message Received(const Image& image, uint32_t length = ArtNet::Message::kBufferSize)
{
    ArtNet::Message message;
    std::memset(message.GetBuffer(), 0, ArtNet::Message::kBufferSize);
    for (const Field& field : image) {
        if (field.offset + field.bytes.size() > ArtNet::Message::kBufferSize) {
            ADD_FAILURE() << field.name << " does not fit the buffer";
            continue;
        }
        if (!field.bytes.empty())
            std::memcpy(message.GetBuffer() + field.offset, field.bytes.data(), field.bytes.size());
    }
    message.SetPacketLength(length);
    return message;
}

// Checks every field of the image, then that each byte below `through` that
// no field names is zero.
inline void ExpectImage(const ArtNet::Message& message, const Image& image, uint32_t through)
{
    std::vector<bool> named(ArtNet::Message::kBufferSize, false);
    const uint8_t* bytes = message.GetBuffer();
    for (const Field& field : image) {
        for (size_t i = 0; i < field.bytes.size(); ++i) {
            EXPECT_EQ(bytes[field.offset + i], field.bytes[i])
                << field.name << " byte " << i << " at offset " << field.offset + i;
            named[field.offset + i] = true;
        }
    }
    for (uint32_t i = 0; i < through; ++i) {
        if (!named[i]) {
            EXPECT_EQ(bytes[i], 0) << "unnamed byte at offset " << i;
        }
    }
}

using Record = Os::test_support::LogRecord;

// Records the log messages written during a test and keeps the debugger
// output quiet meanwhile.
class LogTest : public ::testing::Test, private Os::test_support::QuietDebugOutput {
protected:
    void SetUp() override { Os::test_support::LogRecorder::Shared().Take(); }

    static std::vector<Record> Take() { return Os::test_support::LogRecorder::Shared().Take(); }
};

} // namespace test_support
} // namespace ArtNet
