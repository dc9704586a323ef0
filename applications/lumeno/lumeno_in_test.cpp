// The DMX input store, driven by calling Process with crafted datagrams as the
// receive thread would; no sockets (the transceiver is never started).

#include "lumeno_in.h"

#include "artnet/message_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using ArtNet::Message;
using namespace ArtNet::test_support;

// Process is handed one of these two sender addresses, and GetConsoleAddressForTesting is compared
// against them to see whose frame was kept.
constexpr uint32_t kConsole = 0x0A000009; // 10.0.0.9
constexpr uint32_t kOther = 0x0A000007;   // 10.0.0.7
// A start value without the always-report mode.
constexpr unsigned kPlain = 5;

// An ArtDmx datagram as the transceiver hands it on: a 1472-byte message,
// zero beyond what the console sent. Channel i holds fill + i.
Message Frame(uint8_t sequence, uint8_t subUni, uint8_t fill, uint16_t length = ArtNet::ArtDmx::kMaxChannels,
              uint8_t net = 0)
{
    // Channel i holds fill + i, wrapping at 256, so row[0] names the frame it came from. With fill
    // 0x80, channel 511 is 0x80 + 511 = 639, which reads 0x7F.
    std::vector<uint8_t> channels(length);
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i] = static_cast<uint8_t>(fill + i);
    // Received places each field at its offset and leaves the rest of the 1472-byte buffer zero,
    // so channels past Length read 0.
    return Received({
        Id(),
        {8, {0x00, 0x50}, "OpCode 0x5000, little-endian"},
        {10, {0x00, 0x0E}, "ProtVer 14"},
        {12, {sequence}, "Sequence"},
        {13, {0x00}, "Physical"},
        {14, {subUni}, "SubUni"},
        {15, {net}, "Net"},
        {16, {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}, "Length, big-endian"},
        {18, channels, "Data"},
    });
}

// The row GetDMXBuffer hands out, read at once.
struct Read {
    int result;
    std::vector<uint8_t> row;
};

// The row is copied at once because the pointer leads into a buffer the store keeps writing. An
// empty row means GetDMXBuffer left data null.
Read ReadUniverse(LumenoIn& in, int index)
{
    unsigned char* data = nullptr;
    const int result = in.GetDMXBuffer(index, &data);
    if (data == nullptr)
        return {result, {}};
    return {result, std::vector<uint8_t>(data, data + LumenoIn::kChannels)};
}

using LumenoInTest = LogTest;

TEST_F(LumenoInTest, IsItsOwnMetaObjectClassOnTheNode)
{
    LumenoIn in(nullptr, kPlain);
    EXPECT_STREQ(in.metaObject()->className(), "LumenoIn");
    EXPECT_EQ(qobject_cast<LumenoNet::Node*>(&in), &in);
    EXPECT_EQ(in.GetOemCode(), kPlain);
    EXPECT_EQ(in.GetConsoleAddressForTesting(), 0u);
}

TEST_F(LumenoInTest, SequenceRuleDropsOnlyARepeatOfTheStoredSequence)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> sequences;
        std::vector<bool> stored;
    };
    // SubUni 0x23 is index 35 (sub-net 2 × 16 + universe 3), and each case starts on a fresh
    // store. A new slot counts as holding Sequence 1, so a first 1 is dropped. Sequence 0 is
    // always stored and becomes the compared value, which is why 7 after 0 is stored again.
    const Case cases[] = {
        {"the same sequence twice", {7, 7}, {true, false}},
        {"sequence 0 is always stored", {0, 0, 0}, {true, true, true}},
        {"a slot starts at sequence 1", {1, 2}, {false, true}},
        {"wrap from 255 to 1", {254, 255, 1, 2}, {true, true, true, true}},
        {"only the stored sequence counts", {7, 8, 7, 7}, {true, true, true, false}},
        {"0 after 7, then 7 again", {7, 0, 7}, {true, true, true}},
    };
    for (const Case& c : cases) {
        LumenoIn in(nullptr, kPlain);
        for (size_t i = 0; i < c.sequences.size(); ++i) {
            const uint8_t fill = static_cast<uint8_t>(0x10 * (i + 1));
            // Reading first clears any earlier freshness, so after.result speaks for this frame
            // alone.
            const Read before = ReadUniverse(in, 35);
            in.Process(Frame(c.sequences[i], 0x23, fill), kConsole);
            const Read after = ReadUniverse(in, 35);
            EXPECT_EQ(after.result, c.stored[i] ? 1 : 0) << c.name << ", frame " << i;
            // A dropped frame leaves the row with the last stored channels.
            EXPECT_EQ(after.row[0], c.stored[i] ? fill : before.row[0]) << c.name << ", frame " << i;
        }
    }
}

TEST_F(LumenoInTest, ADroppedFrameLeavesTheConsoleAddress)
{
    LumenoIn in(nullptr, kPlain);
    // Slot 0 starts at Sequence 1, so this frame is dropped and no console is named.
    in.Process(Frame(1, 0x00, 1), kConsole); // the slot's starting sequence: dropped
    EXPECT_EQ(in.GetConsoleAddressForTesting(), 0u);
    in.Process(Frame(7, 0x01, 1), kConsole);
    EXPECT_EQ(in.GetConsoleAddressForTesting(), kConsole);
    // A repeat of Sequence 7 is dropped whoever sent it, so the address stays kConsole.
    in.Process(Frame(7, 0x01, 2), kOther);
    EXPECT_EQ(in.GetConsoleAddressForTesting(), kConsole);
    in.Process(Frame(8, 0x01, 3), kOther);
    EXPECT_EQ(in.GetConsoleAddressForTesting(), kOther);
}

TEST_F(LumenoInTest, SubUniPicksTheSlotAndTheNetBytePlaysNoPart)
{
    LumenoIn in(nullptr, kPlain);
    // SubUni 0x21 is index 2 × 16 + 1 = 33.
    in.Process(Frame(0, 0x21, 0x11, ArtNet::ArtDmx::kMaxChannels, 0), kConsole);
    Read read = ReadUniverse(in, 33);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(read.row[0], 0x11);

    // With Net 1 the frame still lands in index 33, overwriting the Net 0 frame.
    in.Process(Frame(0, 0x21, 0x22, ArtNet::ArtDmx::kMaxChannels, 1), kConsole);
    read = ReadUniverse(in, 33);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(read.row[0], 0x22);
    // Sub-net 2, universe 1 is index 33 and no other.
    EXPECT_EQ(ReadUniverse(in, 18).result, 0); // SubUni 0x12 read the other way round
    // 0x21 + 256 = 289 lies outside the 256 slots and is not where Net 1 went.
    EXPECT_EQ(ReadUniverse(in, 0x21 + 256).result, 0);

    // SubUni 0xFF is the last slot, 255.
    in.Process(Frame(0, 0xFF, 0x33), kConsole);
    read = ReadUniverse(in, 255);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(read.row[0], 0x33);
}

TEST_F(LumenoInTest, AllFiveHundredTwelveChannelsAreCopiedWhateverTheLength)
{
    LumenoIn in(nullptr, kPlain);
    in.Process(Frame(0, 0x05, 0x80), kConsole);
    // 0x80 + 511 wraps to 0x7F.
    EXPECT_EQ(ReadUniverse(in, 5).row[511], static_cast<uint8_t>(0x80 + 511));

    // Length 24, and the console sent bytes past it in the same datagram.
    Message frame = Frame(0, 0x05, 0x40, 24);
    // The byte at channel 300 lies past Length 24, yet the store copies all 512 channels of the
    // buffer regardless of Length.
    frame.GetBuffer()[18 + 300] = 0x5A;
    in.Process(frame, kConsole);
    const Read read = ReadUniverse(in, 5);
    ASSERT_EQ(read.result, 1);
    ASSERT_EQ(read.row.size(), LumenoIn::kChannels);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ(read.row[i], static_cast<uint8_t>(0x40 + i)) << i;
    for (size_t i = 24; i < LumenoIn::kChannels; ++i)
        EXPECT_EQ(read.row[i], i == 300 ? 0x5A : 0x00) << i;
}

// A message shorter than the buffer (not what the transceiver hands on) must
// not leave the slot with the channels of an earlier, longer frame.
TEST_F(LumenoInTest, BytesBeyondAShortMessageReadAsZero)
{
    LumenoIn in(nullptr, kPlain);
    in.Process(Frame(0, 0x06, 0x01), kConsole);
    // Reading once clears freshness, so the result checked below comes from the short frame.
    ReadUniverse(in, 6);

    Message shorter = Frame(0, 0x06, 0x90, 4);
    // A packet of 22 bytes carries only channels 0 to 3.
    shorter.SetPacketLength(18 + 4);
    in.Process(shorter, kConsole);
    const Read read = ReadUniverse(in, 6);
    ASSERT_EQ(read.result, 1);
    // 0x90 + 3 = 0x93.
    EXPECT_EQ(read.row[3], 0x93);
    for (size_t i = 4; i < LumenoIn::kChannels; ++i)
        EXPECT_EQ(read.row[i], 0x00) << i;
}

TEST_F(LumenoInTest, IndexOutsideTheStoreIsRefusedAndTheOutParameterLeftAlone)
{
    LumenoIn in(nullptr, 11);
    unsigned char sentinel = 0;
    // Each index here is 256 or more once taken as 16 bits: -1 becomes 0xFFFF, and 0x7FFFFFFF
    // keeps 0xFFFF.
    for (int index : {256, -1, 65535, 0x7FFFFFFF}) {
        unsigned char* data = &sentinel;
        EXPECT_EQ(in.GetDMXBuffer(index, &data), 0) << index;
        EXPECT_EQ(data, &sentinel) << index;
    }
    // A null out-parameter yields 0 without being written.
    EXPECT_EQ(in.GetDMXBuffer(3, nullptr), 0);
}

TEST_F(LumenoInTest, IndexIsTakenAsSixteenBits)
{
    LumenoIn in(nullptr, kPlain);
    in.Process(Frame(0, 0x03, 0x70), kConsole);
    unsigned char* wrapped = nullptr;
    // 65536 + 3 keeps its low 16 bits, 3, so this reads slot 3 and takes its freshness.
    EXPECT_EQ(in.GetDMXBuffer(65536 + 3, &wrapped), 1);
    unsigned char* direct = nullptr;
    EXPECT_EQ(in.GetDMXBuffer(3, &direct), 0); // the wrapped call took the fresh frame
    EXPECT_EQ(wrapped, direct);
    EXPECT_EQ(direct[0], 0x70);
}

TEST_F(LumenoInTest, RowsAreOneProcessWideBufferThatOutlivesTheStore)
{
    unsigned char* first = nullptr;
    unsigned char* row = nullptr;
    {
        LumenoIn in(nullptr, kPlain);
        in.Process(Frame(0, 0x42, 0xA0), kConsole);
        EXPECT_EQ(in.GetDMXBuffer(0x42, &row), 1);
        EXPECT_EQ(in.GetDMXBuffer(1, &first), 0);
    }
    // The rows lie 512 bytes apart in index order, so slot 0x42 sits 0x41 rows past slot 1, 33280
    // bytes on.
    EXPECT_EQ(row - first, std::ptrdiff_t(0x41 * LumenoIn::kChannels));
    EXPECT_EQ(row[0], 0xA0);
    EXPECT_EQ(row[511], static_cast<uint8_t>(0xA0 + 511));

    LumenoIn next(nullptr, kPlain);
    unsigned char* again = nullptr;
    // A new store finds the destroyed store's row in the shared buffer but does not report it
    // fresh.
    EXPECT_EQ(next.GetDMXBuffer(0x42, &again), 0);
    EXPECT_EQ(again, row);
    EXPECT_EQ(again[0], 0xA0); // the last refresh stays
}

TEST_F(LumenoInTest, StartValuesZeroAndElevenAlwaysReport)
{
    for (unsigned startValue : {0u, 11u}) {
        LumenoIn in(nullptr, startValue);
        // No test of this program writes row 0: it is as loaded.
        const Read empty = ReadUniverse(in, 0);
        EXPECT_EQ(empty.result, 1) << startValue;
        EXPECT_EQ(empty.row, std::vector<uint8_t>(LumenoIn::kChannels, 0)) << startValue;

        in.Process(Frame(0, 0x09, 0x21), kConsole);
        EXPECT_EQ(ReadUniverse(in, 9).result, 1) << startValue;
        const Read again = ReadUniverse(in, 9);
        EXPECT_EQ(again.result, 1) << startValue;
        EXPECT_EQ(again.row[0], 0x21) << startValue;
    }
}

TEST_F(LumenoInTest, OtherStartValuesReportAFreshFrameOnce)
{
    // 0x1000B has the same low 16 bits as 11 yet reports only once, so the whole start value
    // decides the mode.
    for (unsigned startValue : {5u, 1u, 12u, 0x1000Bu}) {
        LumenoIn in(nullptr, startValue);
        in.Process(Frame(7, 0x23, 0x31), kConsole);
        in.Process(Frame(7, 0x23, 0x32), kConsole); // dropped
        EXPECT_EQ(ReadUniverse(in, 35).result, 1) << startValue;
        unsigned char* data = nullptr;
        EXPECT_EQ(in.GetDMXBuffer(35, &data), 0) << startValue;
        // The row is handed out all the same, with the last refresh.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data[0], 0x31) << startValue;
    }
}

TEST_F(LumenoInTest, OtherOpCodesAreTracedAndGoToTheNode)
{
    LumenoIn in(nullptr, kPlain);
    // The records logged so far are taken and thrown away, so the two Process calls alone are
    // compared below.
    Take();
    const Message poll = Received({Id(), {8, {0x00, 0x20}, "OpCode 0x2000"}, {12, {0x00}, "TalkToMe"}});
    in.Process(poll, 0x0A000005);
    // Looks like an ArtDmx beyond the OpCode, but the OpCode alone decides.
    Message command = Frame(0, 0x07, 0x01);
    command.GetBuffer()[8] = 0x00;
    command.GetBuffer()[9] = 0x24;
    in.Process(command, 0x0A000006);

    const std::vector<Record> records = Take();
    // The OpCodes appear in decimal: 0x2000 is 8192 and 0x2400 is 9216. The sender follows in
    // dotted form.
    EXPECT_EQ(records, (std::vector<Record>{{"Lumeno", Os::Log::kDetail, "Message 8192 10.0.0.5"},
                                            {"Lumeno", Os::Log::kDetail, "Message 9216 10.0.0.6"}}));
    EXPECT_EQ(ReadUniverse(in, 7).result, 0);
    EXPECT_EQ(in.GetConsoleAddressForTesting(), 0u);
}

TEST_F(LumenoInTest, TheOpCodeAloneMakesAFrame)
{
    LumenoIn in(nullptr, kPlain);
    Message odd = Frame(0, 0x08, 0x55);
    std::memcpy(odd.GetBuffer(), "Junk-ID", 8);
    // 0x07D0 is 2000, beyond 512, yet the frame is still stored.
    odd.GetBuffer()[16] = 0x07; // Length 2000
    odd.GetBuffer()[17] = 0xD0;
    odd.GetBuffer()[10] = 0x00; // ProtVer 0
    odd.GetBuffer()[11] = 0x00;
    in.Process(odd, kConsole);
    const Read read = ReadUniverse(in, 8);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(read.row[0], 0x55);
}

TEST_F(LumenoInTest, SendCommandRefusesWithoutConsoleOrWhenTooLong)
{
    LumenoIn in(nullptr, kPlain);
    const std::vector<uint8_t> bytes(1457, 0x42);
    EXPECT_FALSE(in.SendCommand(bytes.data(), 3));
    EXPECT_FALSE(in.SendCommand(bytes.data(), 0));

    in.Process(Frame(0, 0x10, 0x01), kConsole);
    ASSERT_EQ(in.GetConsoleAddressForTesting(), kConsole);
    // 1457 is one byte more than the 1456-byte data area (1472 − 16 header bytes).
    EXPECT_FALSE(in.SendCommand(bytes.data(), 1457));
    // -1 taken as 16 bits is 65535.
    EXPECT_FALSE(in.SendCommand(bytes.data(), -1)); // 65535
    EXPECT_FALSE(in.SendCommand(nullptr, 3));
    // Within the data area, but the transceiver does not run.
    EXPECT_FALSE(in.SendCommand(bytes.data(), 1456));
}

// The receive thread stores while a host thread reads: a row is always one
// whole frame.
TEST_F(LumenoInTest, ConcurrentStoreAndReadNeverTearARow)
{
    LumenoIn in(nullptr, kPlain);
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        // Every frame has Sequence 0, so all 3000 are stored. Each fills all 512 channels with k
        // mod 256.
        for (int k = 1; k <= 3000; ++k) {
            const uint8_t value = static_cast<uint8_t>(k);
            in.Process(Received({Id(),
                                 {8, {0x00, 0x50}, "OpCode"},
                                 {12, {0x00}, "Sequence"},
                                 {14, {0x4D}, "SubUni"},
                                 {16, {0x02, 0x00}, "Length 512"},
                                 {18, std::vector<uint8_t>(512, value), "Data"}}),
                       kConsole);
        }
        done = true;
    });
    int torn = 0;
    int fresh = 0;
    for (;;) {
        // done is read before the row, so the last pass runs after the final store and the check
        // below sees it.
        const bool last = done.load();
        unsigned char* data = nullptr;
        fresh += in.GetDMXBuffer(0x4D, &data);
        // Any channel that differs from channel 0 means the row mixed two frames.
        for (uint32_t i = 1; i < LumenoIn::kChannels; ++i)
            torn += data[i] != data[0];
        if (last)
            break;
    }
    receiver.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GE(fresh, 1);
    unsigned char* data = nullptr;
    in.GetDMXBuffer(0x4D, &data);
    // 3000 mod 256 = 184.
    EXPECT_EQ(data[0], static_cast<uint8_t>(3000));
}

} // namespace
