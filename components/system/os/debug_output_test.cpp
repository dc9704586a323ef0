#include "os/debug_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_lines;

void Capture(const char* utf8, unsigned length) { g_lines.emplace_back(utf8, length); }

struct CapturedOutput {
    CapturedOutput() { g_lines.clear(); Os::SetDebugSink(&Capture); }
    ~CapturedOutput() { Os::SetDebugSink(nullptr); }
};

TEST(DebugOutput, EachTextIsOneLineAndWideTextIsWrittenAsUtf8)
{
    CapturedOutput out;
    Os::OutputDebugStringA("plain");
    Os::OutputDebugStringA("ends in a line feed\n");
    Os::OutputDebugStringA(nullptr);
    Os::OutputDebugStringW(u"A\u00e9\u20ac\U0001F600");
    Os::OutputDebugStringW(u"\xd800x");
    ASSERT_EQ(g_lines.size(), 5u);
    EXPECT_EQ(g_lines[0], "plain\n");
    EXPECT_EQ(g_lines[1], "ends in a line feed\n");
    EXPECT_EQ(g_lines[2], "\n");
    EXPECT_EQ(g_lines[3], "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n");
    EXPECT_EQ(g_lines[4], "\xef\xbf\xbdx\n");
}

} // namespace
