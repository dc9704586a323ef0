/*
 * Tests FileName against a table of paths, and ReadFileBytes and WriteFileBytes against a
 * temporary file. The TempFile fixture creates the file before each test and, after it, closes the
 * descriptor unless a test has set it to -1, then unlinks the path.
 */
#include "os/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct FileNameCase {
    const char16_t* path;
    bool dropTrailingSeparator;
    const char16_t* name;
};

const FileNameCase kFileNames[] = {
    {u"C:\\dir\\sub\\file.txt", false, u"file.txt"},
    {u"C:\\dir\\sub\\file.txt", true, u"file.txt"},
    {u"C:\\dir\\sub\\", true, u"sub"},
    {u"C:\\dir\\sub\\", false, u""},
    {u"a/b/c", false, u"c"},
    {u"a/b/c/", true, u"c"},
    {u"a\\b/c", false, u"c"},
    {u"a/b\\c", false, u"c"},
    {u"a/b//", true, u""}, // only one separator is dropped
    {u"name", false, u"name"},
    {u"name", true, u"name"},
    {u"/", true, u""},
    {u"\\", false, u""},
    {u"", false, u""},
    {u"", true, u""},
    {nullptr, true, u""},
};

TEST(FileName, IsThePartAfterTheLastSeparator)
{
    for (const auto& c : kFileNames) {
        SCOPED_TRACE(std::string(c.path ? "path given" : "null path") + (c.dropTrailingSeparator ? ", dropping" : ""));
        EXPECT_EQ(Os::FileName(c.path, c.dropTrailingSeparator), std::u16string(c.name));
    }
}

// A temporary file, removed with its descriptor.
class TempFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fd = ::mkstemp(m_path);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        ::unlink(m_path);
    }

    // mkstemp replaces the six X's in place, so the array must be writable; the same buffer is
    // later passed to unlink.
    char m_path[32] = "/tmp/file_test_XXXXXX";
    int m_fd = -1;
};

TEST_F(TempFile, WrittenBytesReadBackAndTheEndReadsZero)
{
    const char data[] = {'a', 'b', '\0', 'c', '\xFF'};
    EXPECT_EQ(Os::WriteFileBytes(data, sizeof data, m_fd), 5);
    // The write leaves the position at 5, and rewinding to 0 lets the reads see those bytes.
    ASSERT_EQ(::lseek(m_fd, 0, SEEK_SET), 0);

    char back[8] = {};
    EXPECT_EQ(Os::ReadFileBytes(back, 3, m_fd), 3);
    // Asking for 8 bytes from position 3 of a 5-byte file returns 2.
    EXPECT_EQ(Os::ReadFileBytes(back + 3, 8, m_fd), 2); // only what is left
    EXPECT_EQ(std::string(back, 5), std::string(data, 5));
    EXPECT_EQ(Os::ReadFileBytes(back, 8, m_fd), 0);
}

TEST_F(TempFile, AClosedFileFailsBothWays)
{
    ::close(m_fd);
    const int closed = m_fd;
    // Setting m_fd to -1 keeps TearDown from closing the descriptor a second time.
    m_fd = -1;
    char byte = 'x';
    EXPECT_EQ(Os::ReadFileBytes(&byte, 1, closed), -1);
    EXPECT_EQ(Os::WriteFileBytes(&byte, 1, closed), -1);
}

TEST_F(TempFile, ZeroBytesAreNoFailure)
{
    char byte = 'x';
    EXPECT_EQ(Os::WriteFileBytes(&byte, 0, m_fd), 0);
    EXPECT_EQ(Os::ReadFileBytes(&byte, 0, m_fd), 0);
}

} // namespace
