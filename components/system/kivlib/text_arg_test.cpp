/*
 * Checks arg. The table cases fill a template argument by argument and compare the result and its
 * terminator. The other tests cover the value overloads, the read position, copies, clear and a
 * text filling itself.
 */
#include "kivlib/text.h"

#include "kivlib/text_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace kiv::test_support;

TEST(TextArg, FillsTheLowestNumberedMarkerFirst)
{
    struct Case {
        std::u16string templ;
        std::vector<std::u16string> args;
        std::u16string expected;
    };
    // In "%12%3" the first argument takes %3, the lowest, making "%12a", and the second takes %12,
    // making "ba". "%-1" counts as 4294967295, so in "%-1 %2" the %2 is filled first.
    const Case cases[] = {
        {u"%2 and %1", {u"x", u"y"}, u"y and x"},
        {u"%1 twice %1", {u"a", u"b"}, u"a twice b"},
        {u"Error:  %3\nFile:  %2, Line:  %1\nVersion:  %4", {u"12", u"f.cpp", u"boom", u"1.0"},
         u"Error:  boom\nFile:  f.cpp, Line:  12\nVersion:  1.0"},
        {u"100%", {u"x"}, u"100%"},
        {u"%0 stays", {u"x"}, u"%0 stays"},
        {u"%%1", {u"x"}, u"%x"},
        {u"%01", {u"x"}, u"x"},
        {u"%12%3", {u"a", u"b"}, u"ba"},
        {u"no markers", {u"x"}, u"no markers"},
        {u"%1", {u""}, u""},
        {u"[%1]", {std::u16string(200, u'z')}, u"[" + std::u16string(200, u'z') + u"]"},
        {u"%4294967296 %4294967295", {u"a", u"b"}, u"a b"}, // saturates like strtoul
        // The number is read as strtoul reads it: blanks and a sign belong to
        // the marker; a negative number is negated in 32 bits.
        {u"% 1", {u"x"}, u"x"},
        {u"%+1", {u"x"}, u"x"},
        {u"a %\t2 b %1", {u"x", u"y"}, u"a y b x"},
        {u"%\n\v\f\r 1!", {u"x"}, u"x!"},
        {u"%-1 %2", {u"x", u"y"}, u"y x"},
        {u"%-4294967295 %2", {u"x", u"y"}, u"x y"},
        {u"%-4294967296 %-1", {u"x", u"y"}, u"x y"},
        {u"%-0 %+0 %- 1 %+-1", {u"x"}, u"%-0 %+0 %- 1 %+-1"},
        {u"% x %", {u"x"}, u"% x %"},
        {u"50% 1st %1", {u"x", u"y"}, u"50xst y"},
        // Inserted text is never scanned for markers again.
        {u"%1 then %2", {u"%2", u"x"}, u"%2 then x"},
        {u"%1 %1", {u"%1", u"y"}, u"%1 y"},
        {u"%%1", {u"5", u"z"}, u"%5"},
        {u"%1%2", {u"", u"9"}, u"9"},
        {u"% %1", {u" 7", u"z"}, u"%  7"},
        {u"%1%2", {u"%", u"1"}, u"%1"},
        {u"a%1b%2c", {u"%3", u"%3"}, u"a%3b%3c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.templ.begin(), c.templ.end()));
        wide t(c.templ.c_str());
        for (const std::u16string& a : c.args)
            t.arg(wide(a.c_str()));
        EXPECT_EQ(str(t), c.expected);
        // Even after a shrinking fill, such as "%1" with "", a terminator must follow the last
        // unit.
        EXPECT_EQ(t.c_str()[t.size()], u'\0');
    }
}

TEST(TextArg, ValueOverloadsAndChaining)
{
    wide t(u"%1|%2|%3|%4|%5|%6|%7|%8");
    // The null C string fills %7 with nothing, leaving "||". The byte 0xE9 widens to 0xFFE9, and
    // 65535 stays positive as an unsigned short.
    t.arg(-5).arg(7u).arg(uint16_t(65535)).arg("\xE9").arg(std::u16string(u"s")).arg(-3L).arg(
        static_cast<const char*>(nullptr)).arg(int64_t(-1));
    EXPECT_EQ(str(t), (std::u16string{u'-', u'5', u'|', u'7', u'|', u'6', u'5', u'5', u'3', u'5', u'|', 0xFFE9,
                                      u'|', u's', u'|', u'-', u'3', u'|', u'|', u'-', u'1'}));

    wide os(u"Os Error %1: %2");
    os.arg(5).arg(u"Access denied");
    EXPECT_EQ(str(os), u"Os Error 5: Access denied");
}

TEST(TextArg, MarkersBeforeTheReadPositionAreLeftAlone)
{
    wide t(u"%1 skip %2 rest %1");
    // The first %1 now lies before the read position and is never filled, so "a" takes the later
    // %1 and "b" takes %2.
    t.skip_past(u"skip ");
    t.arg(u"a").arg(u"b");
    EXPECT_EQ(str(t), u"b rest a");
}

TEST(TextArg, TextKeepsItsMarkerRecordThroughCopiesAndForgetsItOnClear)
{
    wide t(u"%1 %2");
    t.arg(u"%2");
    wide copy(t);
    // The copy must carry the record that "%2" was inserted, or x would land in it.
    copy.arg(u"x");
    EXPECT_EQ(str(copy), u"%2 x");

    // After clear, "%1" is template text again.
    t.clear();
    t << u"%1";
    t.arg(u"y");
    EXPECT_EQ(str(t), u"y");

    wide self(u"<%1>");
    // Passing the text itself still inserts all of "<%1>", giving "<<%1>>".
    self.arg(self);
    EXPECT_EQ(str(self), u"<<%1>>");
}

} // namespace
