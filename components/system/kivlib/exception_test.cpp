/*
 * Checks exception messages and dynamic type names, and that a stack trace names the function
 * where the exception was made and survives copies. It also checks the 32-frame cap with its
 * shortened trace, and the error text of Os::os_exception.
 */
#include "kivlib/exception.h"

#include "os/os_exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Narrows a wide trace so it can be searched with std::string and printed in failure messages.
std::string Narrow(const std::u16string& wide)
{
    return kiv::string<char>(wide);
}

TEST(Exception, AnEmptyMessageReadsAsTheDynamicTypeName)
{
    EXPECT_EQ(kiv::exception().what(), u"kiv::exception");
    // A null message and an empty one both fall back to the type name.
    EXPECT_EQ(kiv::exception(nullptr).what(), u"kiv::exception");
    EXPECT_EQ(kiv::exception(u"").what(), u"kiv::exception");
    EXPECT_EQ(kiv::runtime(nullptr).what(), u"kiv::runtime");
    EXPECT_EQ(kiv::invalid(nullptr).what(), u"kiv::invalid");

    const kiv::boundary made(nullptr);
    // Through a base reference, typeid still sees the dynamic type, so the name given is
    // kiv::boundary.
    const kiv::exception& asBase = made;
    EXPECT_EQ(asBase.what(), u"kiv::boundary");
    EXPECT_EQ(asBase.type_name(), u"kiv::boundary");
}

TEST(Exception, AMessageIsAnsweredAsGiven)
{
    EXPECT_EQ(kiv::boundary(u"boundary exception").what(), u"boundary exception");
    EXPECT_EQ(kiv::invalid(u"invalid exception").what(), u"invalid exception");
    const kiv::runtime withMessage(u"runtime exception");
    EXPECT_EQ(withMessage.type_name(), u"kiv::runtime");
}

TEST(Exception, KindsAreCaughtAsTheBase)
{
    try {
        throw kiv::invalid(u"thrown");
    } catch (const kiv::exception& e) {
        EXPECT_EQ(e.what(), u"thrown");
        EXPECT_EQ(e.type_name(), u"kiv::invalid");
    }
}

// noinline keeps this function in a frame of its own, so its name can appear in the trace.
[[gnu::noinline]] void ThrowFromKnownPlace()
{
    throw kiv::runtime(u"made here");
}

kiv::runtime CaughtFromKnownPlace()
{
    try {
        ThrowFromKnownPlace();
    } catch (const kiv::runtime& e) {
        // The returned copy carries the frames captured where the exception was made, not those of
        // this function.
        return e;
    }
    return kiv::runtime(u"not thrown");
}

TEST(Exception, TheStackTraceNamesWhereTheExceptionWasMade)
{
    const kiv::runtime caught = CaughtFromKnownPlace();
    ASSERT_EQ(caught.what(), u"made here");
    // More than one frame is needed, because frame 0 is the capture itself and is left out of the
    // text.
    ASSERT_GT(caught.frame_count_for_testing(), 1u);
    ASSERT_LE(caught.frame_count_for_testing(), kiv::exception::kMaxFrames);
    const std::string trace = Narrow(caught.stack_trace());
    EXPECT_NE(trace.find("ThrowFromKnownPlace"), std::string::npos) << trace;
    EXPECT_EQ(trace.back(), '\n');
}

TEST(Exception, ACopyKeepsTheFramesOfTheOriginal)
{
    const kiv::runtime original = CaughtFromKnownPlace();
    const kiv::runtime copy(original);
    ASSERT_EQ(copy.frame_count_for_testing(), original.frame_count_for_testing());
    // All 32 slots are compared, including those past the captured count.
    for (unsigned i = 0; i < kiv::exception::kMaxFrames; ++i)
        EXPECT_EQ(copy.frames()[i], original.frames()[i]) << "frame " << i;
    EXPECT_EQ(copy.what(), original.what());
    EXPECT_EQ(copy.stack_trace(), original.stack_trace());

    kiv::runtime assigned(u"other");
    assigned = original;
    EXPECT_EQ(assigned.frame_count_for_testing(), original.frame_count_for_testing());
    EXPECT_EQ(assigned.stack_trace(), original.stack_trace());
}

// Forty nested calls plus the test's own frames go beyond 32, so the capture fills up.
[[gnu::noinline]] kiv::exception MadeDeep(int depth)
{
    if (depth == 0)
        return kiv::exception(u"deep");
    kiv::exception made = MadeDeep(depth - 1);
    asm volatile("" ::: "memory"); // keeps the recursion out of tail position
    return made;
}

TEST(Exception, ADeepStackKeepsItsInnermost32Frames)
{
    const kiv::exception deep = MadeDeep(40);
    // The count stops at the cap, keeping the innermost frames, so MadeDeep still appears in the
    // trace.
    EXPECT_EQ(deep.frame_count_for_testing(), kiv::exception::kMaxFrames);
    const std::string trace = Narrow(deep.stack_trace());
    EXPECT_NE(trace.find("MadeDeep"), std::string::npos) << trace;
    // With a limit below the count the middle gives way to three dot lines.
    const std::string limited = Narrow(deep.stack_trace(10));
    EXPECT_NE(limited.find("\n.\n.\n.\n"), std::string::npos) << limited;
    EXPECT_LT(limited.size(), trace.size());
}

TEST(OsException, WhatFillsTheErrorTemplate)
{
    const Os::os_exception narrow(-1, "Must use windows 98, windows NT 4 sp 3, or later");
    EXPECT_EQ(narrow.what(), u"Os Error -1: Must use windows 98, windows NT 4 sp 3, or later");
    EXPECT_EQ(narrow.code(), -1);

    const Os::os_exception wide(5, u"Access is denied.\r\n");
    EXPECT_EQ(wide.what(), u"Os Error 5: Access is denied.\r\n");
    EXPECT_EQ(wide.type_name(), u"Os::os_exception");
}

TEST(OsException, TheTextIsWidenedWithSignAndMayBeEmpty)
{
    // The byte 0xE9, as a signed char, is -23 and widens to 0xFFE9 rather than 0x00E9.
    EXPECT_EQ(Os::os_exception(7, "\x41\xE9").text(), (std::u16string{0x0041, 0xFFE9}));
    EXPECT_EQ(Os::os_exception(5, static_cast<const char*>(nullptr)).what(), u"Os Error 5: ");
    EXPECT_EQ(Os::os_exception(5, static_cast<const char16_t*>(nullptr)).what(), u"Os Error 5: ");
    // A marker inside the text is the text's own, never filled.
    EXPECT_EQ(Os::os_exception(2, u"100%1 sure").what(), u"Os Error 2: 100%1 sure");
}

TEST(OsException, ACopyKeepsCodeTextAndFrames)
{
    const Os::os_exception original(-3, "Insufficient timer resolution");
    const Os::os_exception copy(original);
    EXPECT_EQ(copy.what(), original.what());
    EXPECT_EQ(copy.code(), -3);
    ASSERT_EQ(copy.frame_count_for_testing(), original.frame_count_for_testing());
    // All 32 frame slots are compared, not just the captured ones.
    EXPECT_TRUE(std::equal(original.frames(), original.frames() + kiv::exception::kMaxFrames, copy.frames()));
}

} // namespace
