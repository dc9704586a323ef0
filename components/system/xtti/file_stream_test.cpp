/*
 * Tests file_stream, the core under the text archive's streams: little-endian UTF-16 writing,
 * state bits with their throw mask and failure messages, buffered byte reads, unit refills,
 * scanning for tags and content while counting lines, and memory-backed reading and writing that
 * must behave as the file does. FileStreamTest builds readers over files in a temporary directory.
 * FailedWriteTest swaps the file that the stream's descriptor number refers to, so one write fails
 * while the stream keeps the same descriptor. The worked numbers below rest on what the tests
 * show: the first refill takes exactly 2048 bytes, or 1024 units.
 */
#include "xtti/file_stream.h"

#include "xtti/file_stream_internal.h"
#include "xtti/stream_failure.h"
#include "xtti/text_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kiv::file_stream;
using kiv::test_support::file_handle;
using kiv::test_support::temp_dir;

using kiv::test_support::ArchiveFailureOf;
using kiv::test_support::Str;

// Mask bits and line of a reader's core (lines counted from 1) and of a
// writer's (no line).
constexpr int32_t kFirstLine = 1;
constexpr int32_t kNoLine = -1;

class FileStreamTest : public ::testing::Test {
protected:
    // Every fixture test makes files in the directory, so the test stops before any file is
    // written if the directory could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.ok()); }

    // A core reading a file that holds `bytes`.
    file_stream& Reader(const std::vector<uint8_t>& bytes, uint32_t mask = 0)
    {
        // Each call replaces the previous descriptor and core, so a test holds one reader at a
        // time; m_fd keeps the descriptor open while the core reads it.
        m_fd.reset(kiv::test_support::OpenForReading(m_dir.write_file("in.txt", bytes)));
        EXPECT_GE(m_fd.get(), 0);
        m_core.reset(new file_stream(m_fd.get(), u"in.txt", mask, kFirstLine));
        return *m_core;
    }

    // Members are destroyed in reverse order: the core goes first, then its descriptor is closed,
    // then the directory is removed.
    temp_dir m_dir;
    file_handle m_fd;
    std::unique_ptr<file_stream> m_core;
};

// Byte i is (7i + i/251) mod 256. On its own, 7i repeats every 256 bytes, and the i/251 step
// breaks that: byte 0 is 0 but byte 256 is (1792 + 1) mod 256 = 1. A piece delivered at the wrong
// offset, or twice, then shows in the comparison.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// ---- Writing ------------------------------------------------------------------

TEST_F(FileStreamTest, WritesUnitsLittleEndianWithoutTerminatorOrMark)
{
    const std::string path = m_dir.path("out.txt");
    file_handle fd(kiv::test_support::OpenForWriting(path));
    ASSERT_GE(fd.get(), 0);
    file_stream core(fd.get(), u"out.txt", 0, kNoLine);
    // The text overload and the pointer-and-count overload write alike: each unit becomes two
    // bytes and nothing is added after it.
    core.write_text(kiv::text<char16_t>(u"A\u20AC"));
    core.write_text(u"\n", 1);
    // An empty write adds no bytes and sets no bit.
    core.write_text(u"", 0);

    const std::vector<uint8_t> expected = {
        0x41, 0x00, // A
        0xAC, 0x20, // U+20AC, low byte first
        0x0A, 0x00, // line feed, no carriage return
    };
    EXPECT_EQ(temp_dir::read_file(path), expected);
    EXPECT_EQ(core.state(), 0u);
}

// The stream writes through descriptor `m_fd`; making it read-only for one
// write and writable again afterwards shows whether later writes are held back.
class FailedWriteTest : public FileStreamTest {
protected:
    void SetUp() override
    {
        FileStreamTest::SetUp();
        m_path = m_dir.path("out.txt");
        m_writable.reset(kiv::test_support::OpenForWriting(m_path));
        m_readOnly.reset(kiv::test_support::OpenForReading(m_path));
        // The stream holds m_fd's number. dup2 can later change the file that number refers to
        // without the stream seeing it.
        m_fd.reset(::dup(m_writable.get()));
        ASSERT_GE(m_writable.get(), 0);
        ASSERT_GE(m_readOnly.get(), 0);
        ASSERT_GE(m_fd.get(), 0);
    }
    // Writes once through a read-only descriptor, then restores the writable one.
    void FailOneWrite(file_stream& core)
    {
        // The stream's descriptor number now refers to the read-only open, so the write of "lost"
        // fails at the system call.
        ASSERT_GE(::dup2(m_readOnly.get(), m_fd.get()), 0);
        core.write_text(u"lost", 4);
    }
    void Restore() { ASSERT_GE(::dup2(m_writable.get(), m_fd.get()), 0); }

    std::string m_path;
    file_handle m_writable;
    file_handle m_readOnly;
};

TEST_F(FailedWriteTest, OutsideTheMaskStopsWritingSilently)
{
    file_stream core(m_fd.get(), u"out.txt", 0, kNoLine);
    core.write_text(u"ab", 2);
    FailOneWrite(core);
    Restore();
    // The failure is recorded without a throw, because the mask is empty.
    EXPECT_EQ(core.state(), file_stream::failed);
    EXPECT_EQ(Str(core.failure_text_for_testing()), u"write error");

    // The descriptor is writable again, yet "cd" is not written: once a bit is set the stream
    // writes nothing, so only the "ab" from before the failure remains.
    core.write_text(u"cd", 2);
    EXPECT_EQ(temp_dir::read_text_file(m_path), u"ab");
}

TEST_F(FailedWriteTest, InTheMaskThrowsWriteErrorThenBadBufferState)
{
    file_stream core(m_fd.get(), u"out.txt", file_stream::failed, kNoLine);
    // With failed in the mask, the failing write throws at once. The message has no line because
    // the core is a writer.
    EXPECT_EQ(ArchiveFailureOf([&] { FailOneWrite(core); }), u"Error file 'out.txt': write error");
    Restore();
    // Each later write throws the bad buffer state message and writes nothing; the second attempt
    // shows the refusal repeats and the state is not cleared.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(ArchiveFailureOf([&] { core.write_text(u"cd", 2); }),
                  u"Error file 'out.txt': bad buffer state detected");
    }
    EXPECT_TRUE(temp_dir::read_file(m_path).empty());
}

// ---- setstate -------------------------------------------------------------------

TEST(FileStreamState, BitsAccumulateAndThrowOnlyWhenInTheMask)
{
    file_stream core(-1, u"f.txt", file_stream::end_of_file, 7);
    core.setstate(file_stream::partial_unit, false, u"first");
    EXPECT_EQ(core.state(), file_stream::partial_unit);
    // true suppresses the throw even though end_of_file is in the mask. Bits already set stay set,
    // so the state is the union of both calls.
    core.setstate(file_stream::partial_unit | file_stream::end_of_file, true, u"not thrown");
    EXPECT_EQ(core.state(), file_stream::partial_unit | file_stream::end_of_file);
    // With false and a bit in the mask, setstate throws a message built from the name, the line
    // and the given text.
    EXPECT_EQ(ArchiveFailureOf([&] { core.setstate(file_stream::end_of_file, false, u"end of file"); }),
              u"Error file 'f.txt', line 7: end of file");
    // The stored text is the first one given; neither later call replaced it.
    EXPECT_EQ(Str(core.failure_text_for_testing()), u"first");
}

TEST(FileStreamState, MessageWithoutLineAndMissingText)
{
    file_stream core(-1, u"f.txt", file_stream::failed, kNoLine);
    // A null text is reported as "unknown".
    EXPECT_EQ(ArchiveFailureOf([&] { core.setstate(file_stream::failed, false, nullptr); }),
              u"Error file 'f.txt': unknown");
}

// ---- Reading bytes ------------------------------------------------------------------

TEST_F(FileStreamTest, ReadsAcrossBufferRefillsThenReportsTheEnd)
{
    const std::vector<uint8_t> bytes = Pattern(5000);
    file_stream& core = Reader(bytes);
    std::vector<uint8_t> got(5000);
    // Worked through: the first read fills bytes 0-2047 and takes 100. The second takes the 1948
    // left plus 1052 of the next refill. The third takes the remaining 996 plus the 904-byte last
    // refill, 1900 in all: short, and with no bit set.
    EXPECT_EQ(core.read(got.data(), 100), 100);      // first refill
    EXPECT_EQ(core.read(got.data() + 100, 3000), 3000); // crosses into the second
    EXPECT_EQ(core.read(got.data() + 3100, 4000), 1900); // the rest, short
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(core.state(), 0u);

    uint8_t more[4];
    // Only a read that finds no byte at all returns 0, sets end_of_file and stores "end of file".
    EXPECT_EQ(core.read(more, sizeof more), 0);
    EXPECT_EQ(core.state(), file_stream::end_of_file);
    EXPECT_EQ(Str(core.failure_text_for_testing()), u"end of file");
    // Once a bit is set nothing more is read.
    EXPECT_EQ(core.read(more, sizeof more), -1);
}

TEST_F(FileStreamTest, FailedFileReadIsReadError)
{
    const std::string path = m_dir.write_file("in.txt", Pattern(10));
    // The system read fails on a descriptor opened for writing, so the core records failed and
    // "read error", not end_of_file.
    file_handle fd(kiv::test_support::OpenForWriting(path)); // cannot be read
    file_stream core(fd.get(), u"in.txt", 0, kFirstLine);
    uint8_t got[4];
    EXPECT_EQ(core.read(got, sizeof got), -1);
    EXPECT_EQ(core.state(), file_stream::failed);
    EXPECT_EQ(Str(core.failure_text_for_testing()), u"read error");
}

TEST_F(FileStreamTest, ReadWithFailureInTheMaskThrowsBadBufferState)
{
    file_stream& core = Reader(Pattern(10), file_stream::failed);
    // true sets failed without throwing; the throw comes from the next read, which finds the bit
    // already set.
    core.setstate(file_stream::failed, true, u"earlier failure");
    uint8_t got[4];
    // No line, though the reader counts lines.
    EXPECT_EQ(ArchiveFailureOf([&] { core.read(got, sizeof got); }), u"Error file 'in.txt': bad buffer state detected");
}

// ---- Refilling units --------------------------------------------------------------

TEST_F(FileStreamTest, OddByteWithWholeUnitsIsDroppedWithoutABit)
{
    // One whole unit and an odd trailing byte. The fill keeps the unit and drops the byte without
    // setting partial_unit, unlike a refill that yields a single byte (next test).
    file_stream& core = Reader({0x41, 0x00, 0x42});
    core.fill();
    EXPECT_EQ(core.state(), 0u);
    EXPECT_EQ(Str(core.read_until_char(u'<')), u"A");
    // The data ran out while looking for "<": the end, then the refill after it.
    EXPECT_EQ(core.state(), file_stream::end_of_file | file_stream::failed);
    // The text stays that of the first bit, though failed was added after it.
    EXPECT_EQ(Str(core.failure_text_for_testing()), u"end of file");
}

TEST_F(FileStreamTest, SingleByteRefillIsMissingByteOfWchar)
{
    // 1024 units fill exactly the first 2048-byte refill, so the second refill finds only the odd
    // byte.
    std::vector<uint8_t> bytes = kiv::test_support::Utf16LeBytes(std::u16string(1024, u'x'));
    bytes.push_back(0x41); // byte 2049: half a unit
    file_stream& core = Reader(bytes);
    core.fill();
    EXPECT_EQ(core.state(), 0u);
    // A refill that yields one byte cannot make a unit: it sets partial_unit, not end_of_file.
    core.fill();
    EXPECT_EQ(core.state(), file_stream::partial_unit);
    EXPECT_EQ(Str(core.failure_text_for_testing()), u"missing byte of wchar");
    // A further refill after a bit is set adds failed.
    core.fill();
    EXPECT_EQ(core.state(), file_stream::partial_unit | file_stream::failed);
}

TEST_F(FileStreamTest, RefillAfterTheEndAddsReadError)
{
    file_stream& core = Reader({}, file_stream::failed);
    // The empty file sets end_of_file, which is outside the mask, so nothing is thrown.
    core.fill();
    EXPECT_EQ(core.state(), file_stream::end_of_file);
    EXPECT_EQ(ArchiveFailureOf([&] { core.fill(); }), u"Error file 'in.txt', line 1: read error");
}

// ---- Reading text -------------------------------------------------------------

TEST_F(FileStreamTest, ReadUntilCollectsBetweenThePatternsAndCountsLines)
{
    file_stream& core = Reader(kiv::test_support::Utf16LeBytes(u"x\n<a\nb>c<d"));
    EXPECT_EQ(Str(core.read_until(u"<", u">")), u"a\nb");
    EXPECT_EQ(core.line(), 3);
    // read_until_char leaves the '<' unread: the next read_until finds it and returns "d". Had it
    // been consumed, "d" would have no opening and the result would be empty, as the next test
    // shows.
    EXPECT_EQ(Str(core.read_until_char(u'<')), u"c");
    EXPECT_EQ(Str(core.read_until(u"<", u">")), u"d"); // the data ended first
    EXPECT_EQ(core.state() & file_stream::end_of_file, file_stream::end_of_file);
}

TEST_F(FileStreamTest, ReadUntilIsEmptyWhenTheOpeningNeverComes)
{
    file_stream& core = Reader(kiv::test_support::Utf16LeBytes(u"no tag here"));
    EXPECT_EQ(Str(core.read_until(u"<", u">")), u"");
}

TEST_F(FileStreamTest, NulUnitEndsAReadAndIsConsumed)
{
    // The explicit length of 8 keeps the NUL after "ab", which the literal alone would end at.
    file_stream& core = Reader(kiv::test_support::Utf16LeBytes(std::u16string(u"ab\0cd<e>", 8)));
    EXPECT_EQ(Str(core.read_until_char(u'<')), u"ab");
    // The NUL ended the first read and was consumed, so this read starts at "c" and stops before
    // '<'.
    EXPECT_EQ(Str(core.read_until_char(u'<')), u"cd");
    EXPECT_EQ(Str(core.read_until(u"<", u">")), u"e");
    // The file ends right after ">" and no bit is set; the end is found only by a later refill.
    EXPECT_EQ(core.state(), 0u);
}

TEST_F(FileStreamTest, LinesAreCountedAcrossRefillsInWhatIsPassedOverAndCollected)
{
    // Line feeds in the units passed over before "<", in the tag, in the
    // content and in the closing unit's run, some on either side of a refill.
    std::u16string body(1020, u'\n');
    // '<' is unit 1020 and the tag's two line feeds are units 1022 and 1023, the last of the first
    // refill, so "b>" comes from the second refill.
    body += u"<a\n\nb>";
    body += std::u16string(2000, u'c') + u"\n\n\n<";
    file_stream& core = Reader(kiv::test_support::Utf16LeBytes(body));
    EXPECT_EQ(Str(core.read_until(u"<", u">")), u"a\n\nb");
    // The 1020 line feeds passed over plus the 2 in the content give 1022 lines past the first.
    EXPECT_EQ(core.line(), kFirstLine + 1022);
    EXPECT_EQ(Str(core.read_until_char(u'<')), std::u16string(2000, u'c') + u"\n\n\n");
    // The three collected line feeds bring the count to 1025.
    EXPECT_EQ(core.line(), kFirstLine + 1025);
    EXPECT_EQ(core.state(), 0u);
}

TEST_F(FileStreamTest, TextSpanningManyBuffersReadsWhole)
{
    // 3001 units, or 6002 bytes, so the text is collected across three refills.
    const std::u16string body(3000, u'\u00E9');
    file_stream& core = Reader(kiv::test_support::Utf16LeBytes(body + u"<"));
    EXPECT_EQ(Str(core.read_until_char(u'<')), body);
    EXPECT_EQ(core.state(), 0u);
}

// ---- In memory -----------------------------------------------------------------

// What a core reads, step by step: tags and contents in turn until a bit is
// set, each with the line and state after it.
std::vector<std::u16string> ReadSteps(file_stream& core)
{
    std::vector<std::u16string> steps;
    // At most 40 steps, and none once a bit is set, so an input that never sets a bit still ends.
    for (int i = 0; i < 40 && core.state() == 0; ++i) {
        std::u16string step = (i % 2 == 0 ? Str(core.read_until(u"<", u">")) : Str(core.read_until_char(u'<')));
        // The line modulo 10 and the state offset from '0' become one unit each; both readers pass
        // through the same reduction.
        step += u"|" + std::u16string(1, char16_t(u'0' + core.line() % 10)) + u"|" +
                std::u16string(1, char16_t(u'0' + core.state()));
        steps.push_back(step);
    }
    // The last entry is the stored failure text, so the two readers must also agree on why they
    // stopped.
    steps.push_back(Str(core.failure_text_for_testing()));
    return steps;
}

TEST_F(FileStreamTest, MemoryReadsAsTheFileDoes)
{
    std::vector<uint8_t> halfUnit = kiv::test_support::Utf16LeBytes(std::u16string(1024, u'x'));
    halfUnit.push_back(0x41); // byte 2049: half a unit
    const std::vector<std::vector<uint8_t>> files = {
        kiv::test_support::Utf16LeBytes(u"x\n<a\nb>c<d"),
        kiv::test_support::Utf16LeBytes(std::u16string(u"<a>b\0c<d>e", 11)),
        kiv::test_support::Utf16LeBytes(std::u16string(1500, u'\n') + u"<t>" + std::u16string(3000, u'v') + u"<"),
        {0x3C, 0x00, 0x41, 0x00, 0x3E}, // "<A" and an odd byte
        halfUnit,
        {},
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::u16string> fromFile = ReadSteps(Reader(files[i]));
        // Descriptor -1 with the same name and first line as the file reader, so messages and line
        // numbers can match.
        file_stream memory(-1, u"in.txt", 0, kFirstLine);
        kiv::ReadMemoryForTesting(memory, files[i].data(), files[i].size());
        EXPECT_EQ(ReadSteps(memory), fromFile);
    }
}

TEST(FileStreamMemory, ReadsInBufferSizedPieces)
{
    const std::vector<uint8_t> bytes = Pattern(5000);
    file_stream core(-1, u"in.txt", 0, kFirstLine);
    kiv::ReadMemoryForTesting(core, bytes.data(), bytes.size());
    std::vector<uint8_t> got(5000);
    EXPECT_EQ(core.read(got.data(), 100), 100);
    // In the same 2048-byte pieces: 1948 left from the first, all 2048 of the second and 4 of the
    // 904-byte third make 4000.
    EXPECT_EQ(core.read(got.data() + 100, 4000), 4000); // two refills, the second short
    // The rest of the third piece: 904 - 4 = 900.
    EXPECT_EQ(core.read(got.data() + 4100, 4000), 900);
    EXPECT_EQ(got, bytes);
    uint8_t more[4];
    EXPECT_EQ(core.read(more, sizeof more), 0);
    EXPECT_EQ(core.state(), file_stream::end_of_file);
}

TEST(FileStreamMemory, WritesAppendToTheSinkUntilABitIsSet)
{
    // The sink is appended to, not cleared, so the byte already in it stays first.
    std::vector<uint8_t> sink = {0x01};
    file_stream core(-1, u"out.txt", 0, kNoLine);
    kiv::WriteMemoryForTesting(core, sink);
    core.write_text(u"A\u20AC", 2);
    core.write_text(u"", 0);
    // true sets failed without a throw; from then on writes are dropped, so "lost" never reaches
    // the sink.
    core.setstate(file_stream::failed, true, u"stop");
    core.write_text(u"lost", 4);
    const std::vector<uint8_t> expected = {
        0x01,       // there before
        0x41, 0x00, // A
        0xAC, 0x20, // U+20AC, low byte first
    };
    EXPECT_EQ(sink, expected);
}

} // namespace
