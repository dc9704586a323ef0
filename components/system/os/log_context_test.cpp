#include "os/log.h"

#include "os/debug_output_test_support.h"
#include "os/log_manager.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Os::Log::Context;

using Os::test_support::DebugCapture;

// Net.Socket.Bind and Net.Socket.SetBroadcast as the sockets code makes them.
struct NetContexts {
    Context net{"Net", Os::Log::kEveryLevel};
    Context socket{"Socket", net, Os::Log::kEveryLevel};
    Context bind{"Bind", socket, Os::Log::kEveryLevelButDetail};
    Context setBroadcast{"SetBroadcast", socket, Os::Log::kEveryLevelButDetail};
};

TEST(LogContext, ALevelIsOnWhenEveryContextUpTheChainEnablesIt)
{
    NetContexts n;
    Context off{"Off", false};
    Context offChild{"Child", off, Os::Log::kEveryLevel};
    Context onUnderOn{"On", true};
    Context offUnderOn{"Silent", onUnderOn, false};
    Context literalMask{"Literal", 30};

    struct Case {
        const Context& context;
        uint16_t level;
        bool enabled;
    };
    const Case cases[] = {
        {n.bind, Os::Log::kDetail, false},
        {n.bind, Os::Log::kInformation, true},
        {n.bind, Os::Log::kError, true},
        {n.socket, Os::Log::kDetail, true},
        {Os::Thread::GetLogContext(), Os::Log::kDetail, true},
        {Os::GetLogContext(), Os::Log::kUnused, true},
        {Os::GetLogContext(), Os::Log::kProcessStartFailure, true},
        {Os::GetLogContext(), 32, false},
        {Os::Log::Manager::GetLogContext(), Os::Log::kDetail, false},
        {Os::Log::Manager::GetLogContext(), Os::Log::kInformation, true},
        {off, Os::Log::kInformation, false},
        {offChild, Os::Log::kDetail, false},
        {offChild, Os::Log::kError, false},
        {onUnderOn, Os::Log::kDetail, true},
        {offUnderOn, Os::Log::kInformation, false},
        {literalMask, Os::Log::kDetail, false},
        {literalMask, Os::Log::kProcessStartFailure, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.context.IsEnabled(c.level), c.enabled) << c.context.GetFullName() << " level " << c.level;
}

// The names stand for the levels and masks of the log-context model.
TEST(LogContext, TheNamedLevelsAndMasksHaveTheModelsValues)
{
    EXPECT_EQ(Os::Log::kDetail, 1);
    EXPECT_EQ(Os::Log::kInformation, 2);
    EXPECT_EQ(Os::Log::kUnused, 4);
    EXPECT_EQ(Os::Log::kError, 8);
    EXPECT_EQ(Os::Log::kProcessStartFailure, 16);
    EXPECT_EQ(Os::Log::kEveryLevel, 31);
    EXPECT_EQ(Os::Log::kEveryLevelButDetail, 30);
}

TEST(LogContext, TheFullNameJoinsTheChainWithDots)
{
    NetContexts n;
    EXPECT_EQ(n.setBroadcast.GetFullName(), "Net.Socket.SetBroadcast");
    EXPECT_EQ(n.net.GetFullName(), "Net");
    EXPECT_EQ(Os::Log::Manager::GetLogContext().GetFullName(), "Os.Log.Manager");
    EXPECT_EQ(Os::Thread::GetLogContext().GetFullName(), "Os.Thread");
    EXPECT_EQ(Os::Log::GetLogContext().GetMaskForTesting(), Os::Log::kEveryLevel);
}

TEST(LogContext, TheFirstOfTwoContextsWithOneFullNameKeepsTheRegistration)
{
    Context root{"Twin", Os::Log::kEveryLevel};
    EXPECT_TRUE(root.IsRegistered());
    {
        Context second{"Twin", Os::Log::kEveryLevel};
        EXPECT_FALSE(second.IsRegistered());
        EXPECT_TRUE(second.IsEnabled(Os::Log::kInformation));
        // Going, the second must not take the first's registration with it.
    }
    EXPECT_TRUE(root.IsRegistered());
    EXPECT_FALSE(Os::Log::Manager::Get().RegisterContext(root));
}

TEST(LogContext, ANameIsFreeAgainOnceItsContextIsGone)
{
    {
        Context first{"Passing", Os::Log::kEveryLevel};
        EXPECT_TRUE(first.IsRegistered());
    }
    Context next{"Passing", Os::Log::kEveryLevel};
    EXPECT_TRUE(next.IsRegistered());
    EXPECT_TRUE(Os::Log::Manager::Get().UnregisterContext("Passing"));
    EXPECT_FALSE(next.IsRegistered());
    EXPECT_FALSE(Os::Log::Manager::Get().UnregisterContext("Passing"));
}

// The debugger output is captured for the life of a test.
class LogCallSite : public ::testing::Test, protected DebugCapture {};

int g_built = 0;
int Built()
{
    ++g_built;
    return 6447;
}

TEST_F(LogCallSite, BuildsTheTextOnlyWhenTheLevelIsOn)
{
    NetContexts n;
    g_built = 0;
    OS_LOG(n.bind, Os::Log::kDetail, "bound to " << Built());
    EXPECT_EQ(g_built, 0);
    EXPECT_TRUE(TakeLines().empty());

    const unsigned line = __LINE__ + 1;
    OS_LOG(n.bind, Os::Log::kInformation, "bound to " << Built());
    EXPECT_EQ(g_built, 1);
    const std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string tail = " log_context_test.cpp:" + std::to_string(line) + "] bound to 6447\n";
    ASSERT_GE(lines[0].size(), tail.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
}

TEST_F(LogCallSite, AContextThatIsNotRegisteredStillLogs)
{
    Context first{"Echo", Os::Log::kEveryLevel};
    Context second{"Echo", Os::Log::kEveryLevel};
    ASSERT_FALSE(second.IsRegistered());
    OS_LOG(second, Os::Log::kInformation, "from the second");
    const std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("] from the second\n"), std::string::npos) << lines[0];
}

// The newest stack in the process-wide manager's history.
Os::Log::StackRecord NewestStack()
{
    const auto history = Os::Log::Manager::Get().GetStackHistoryForTesting();
    return history.empty() ? Os::Log::StackRecord{} : history.rbegin()->second;
}

TEST_F(LogCallSite, ErrorsAndStartFailuresCarryTheCallersStack)
{
    Context context{"Stacks", Os::Log::kEveryLevel};
    struct Case {
        uint16_t level;
        bool stack;
    };
    const Case cases[] = {
        {Os::Log::kDetail, false},
        {Os::Log::kInformation, false},
        {Os::Log::kUnused, false},
        {Os::Log::kError, true},
        {Os::Log::kProcessStartFailure, true},
    };
    for (const Case& c : cases) {
        OS_LOG(context, c.level, "level " << static_cast<unsigned>(c.level));
        EXPECT_EQ(NewestStack().count > 0, c.stack) << "level " << c.level;
    }
    EXPECT_EQ(TakeLines().size(), 5u);
}

// Runs after the process-wide manager has been destroyed at exit: the
// context left over must have been disowned, and nothing may be written.
Context* g_leftOver = nullptr;

void AfterTheManager()
{
    const size_t linesBefore = DebugCapture::Lines().size();
    bool sound = !Os::Log::IsOpen() && !g_leftOver->IsRegistered();
    Context late{"Late", Os::Log::kEveryLevel};
    sound = sound && !late.IsRegistered();
    sound = sound && !late.Log(Os::Log::kInformation, "a.cpp", "f", 1, nullptr, 0, "lost", 4);
    OS_LOG(*g_leftOver, Os::Log::kInformation, "lost as well");
    // Going now must not call back into the destroyed manager.
    delete g_leftOver;
    sound = sound && DebugCapture::Lines().size() == linesBefore && linesBefore == 1;
    std::_Exit(sound ? 42 : 1);
}

TEST(LogManagerDeathTest, MessagesAfterTheManagerHasGoneAreDropped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the manager is built, so it runs after the
            // manager's destructor.
            std::atexit(&AfterTheManager);
            Os::SetDebugSinkForTesting(&DebugCapture::Collect);
            g_leftOver = new Context("LeftOver", Os::Log::kEveryLevel);
            OS_LOG(*g_leftOver, Os::Log::kInformation, "while alive");
            std::exit(0);
        },
        ::testing::ExitedWithCode(42), "");
}

// Counts how often a message's text was built.
int g_textsBuilt = 0;

int BuildText()
{
    return ++g_textsBuilt;
}

// Once closed, the process-wide manager takes no record and no new context,
// and a call site builds no text; the manager and the contexts it holds
// stay as they are.
TEST(LogManagerDeathTest, RecordsAfterTheCloseAreDroppedBeforeTheirTextIsBuilt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Os::SetDebugSinkForTesting(&DebugCapture::Collect);
            Context context("Closing", Os::Log::kEveryLevel);
            OS_LOG(context, Os::Log::kInformation, "while open " << BuildText());
            Os::Log::Manager::Close();
            OS_LOG(context, Os::Log::kInformation, "after the close " << BuildText());
            Context late("AfterTheClose", Os::Log::kEveryLevel);
            const bool sound = g_textsBuilt == 1 && DebugCapture::Lines().size() == 1 && !Os::Log::IsOpen() &&
                               !context.IsEnabled(Os::Log::kInformation) && context.IsRegistered() &&
                               !late.IsRegistered() &&
                               !context.Log(Os::Log::kInformation, "a.cpp", "f", 1, nullptr, 0, "lost", 4);
            std::_Exit(sound ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
}

// A sink that holds the first record until the gate opens.
std::atomic<bool> g_inSink{false};
std::atomic<bool> g_gateOpen{false};
std::atomic<bool> g_recordWritten{false};

void GatedSink(const char*, unsigned)
{
    g_inSink = true;
    while (!g_gateOpen)
        std::this_thread::yield();
    g_recordWritten = true;
}

// A record on its way when the close comes is written whole before the
// close returns: the process may end right after it.
TEST(LogManagerDeathTest, TheCloseWaitsForARecordOnItsWay)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Os::SetDebugSinkForTesting(&GatedSink);
            Context context("Writing", Os::Log::kEveryLevel);
            std::thread writer([&context] { OS_LOG(context, Os::Log::kInformation, "on its way"); });
            while (!g_inSink)
                std::this_thread::yield();
            std::atomic<bool> closed{false};
            std::thread closer([&closed] {
                Os::Log::Manager::Close();
                closed = true;
            });
            // Long enough for a close that did not wait to have returned.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const bool waited = !closed;
            g_gateOpen = true;
            closer.join();
            writer.join();
            std::_Exit(waited && g_recordWritten ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
}

// Whether the sink ran inside the record's write, as the manager sees it.
std::atomic<bool> g_writingSeen{false};

void ClosingSink(const char*, unsigned)
{
    g_writingSeen = Os::Log::Manager::IsWritingOnCallingThread();
    // As a signal handler that ends the process from inside a record would:
    // the record it broke into cannot go on while the close waits for it.
    Os::Log::Manager::Close();
}

TEST(LogManagerDeathTest, ACloseFromInsideARecordDoesNotWaitForIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Os::SetDebugSinkForTesting(&ClosingSink);
            Context context("Interrupted", Os::Log::kEveryLevel);
            const bool before = Os::Log::Manager::IsWritingOnCallingThread();
            const auto start = std::chrono::steady_clock::now();
            OS_LOG(context, Os::Log::kInformation, "broken into");
            // The close's own patience is a second; a close that waited for
            // its own record would have taken all of it.
            const bool quick = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(900);
            const bool after = Os::Log::Manager::IsWritingOnCallingThread();
            std::_Exit(!before && g_writingSeen && !after && quick && !Os::Log::IsOpen() ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
}

} // namespace
