#include "kivlib/trap.h"

#include <gtest/gtest.h>

namespace {

int Checked(int value)
{
    KIV_TRAP_IF(value > 9);
    return value;
}

TEST(TrapDeathTest, AFailedCheckReportsItsExpressionAndAborts)
{
    EXPECT_EQ(Checked(3), 3);
    EXPECT_DEATH(Checked(10), "Error:  Trap: 'value > 9' is TRUE\nFile:  .*trap_test.cpp \\(... .. ....\\) , Line:  [0-9]+");
}

} // namespace
