/*
 * Checks that each debugger output call is captured as exactly one line ending in a line feed, and
 * that UTF-16 text is written as UTF-8.
 */
#include "os/debug_output.h"

#include "os/debug_output_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DebugOutput, EachTextIsOneLineAndWideTextIsWrittenAsUtf8)
{
    Os::test_support::DebugCapture out;
    Os::OutputDebugStringA("plain");
    Os::OutputDebugStringA("ends in a line feed\n");
    Os::OutputDebugStringA(nullptr);
    Os::OutputDebugStringW(u"A\u00e9\u20ac\U0001F600");
    // A lone high surrogate becomes the replacement character U+FFFD, and the rest of the text
    // still follows.
    Os::OutputDebugStringW(u"\xd800x");
    const std::vector<std::string> lines = out.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "plain\n");
    EXPECT_EQ(lines[1], "ends in a line feed\n");
    EXPECT_EQ(lines[2], "\n");
    EXPECT_EQ(lines[3], "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n");
    EXPECT_EQ(lines[4], "\xef\xbf\xbdx\n");
}

} // namespace
