#include "os/log.h"

#include "os/debug_output_test_support.h"
#include "os/log_manager.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Os::Log::Context;

using Os::test_support::DebugCapture;

// Net.Socket.Bind and Net.Socket.SetBroadcast as the sockets code makes them.
struct NetContexts {
    Context net{"Net", uint16_t(31)};
    Context socket{"Socket", net, uint16_t(31)};
    Context bind{"Bind", socket, uint16_t(30)};
    Context setBroadcast{"SetBroadcast", socket, uint16_t(30)};
};

TEST(LogContext, ALevelIsOnWhenEveryContextUpTheChainEnablesIt)
{
    NetContexts n;
    Context off{"Off", false};
    Context offChild{"Child", off, uint16_t(31)};
    Context onUnderOn{"On", true};
    Context offUnderOn{"Silent", onUnderOn, false};
    Context literalMask{"Literal", 30};

    struct Case {
        const Context& context;
        uint16_t level;
        bool enabled;
    };
    const Case cases[] = {
        {n.bind, 1, false},
        {n.bind, 2, true},
        {n.bind, 8, true},
        {n.socket, 1, true},
        {Os::Thread::GetLogContext(), 1, true},
        {Os::GetLogContext(), 4, true},
        {Os::GetLogContext(), 16, true},
        {Os::GetLogContext(), 32, false},
        {Os::Log::Manager::GetLogContext(), 1, false},
        {Os::Log::Manager::GetLogContext(), 2, true},
        {off, 2, false},
        {offChild, 1, false},
        {offChild, 8, false},
        {onUnderOn, 1, true},
        {offUnderOn, 2, false},
        {literalMask, 1, false},
        {literalMask, 16, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.context.IsEnabled(c.level), c.enabled) << c.context.GetFullName() << " level " << c.level;
}

TEST(LogContext, TheFullNameJoinsTheChainWithDots)
{
    NetContexts n;
    EXPECT_EQ(n.setBroadcast.GetFullName(), "Net.Socket.SetBroadcast");
    EXPECT_EQ(n.net.GetFullName(), "Net");
    EXPECT_EQ(Os::Log::Manager::GetLogContext().GetFullName(), "Os.Log.Manager");
    EXPECT_EQ(Os::Thread::GetLogContext().GetFullName(), "Os.Thread");
    EXPECT_EQ(Os::Log::GetLogContext().GetMask(), 31);
}

TEST(LogContext, TheFirstOfTwoContextsWithOneFullNameKeepsTheRegistration)
{
    Context root{"Twin", uint16_t(31)};
    EXPECT_TRUE(root.IsRegistered());
    {
        Context second{"Twin", uint16_t(31)};
        EXPECT_FALSE(second.IsRegistered());
        EXPECT_TRUE(second.IsEnabled(2));
        // Going, the second must not take the first's registration with it.
    }
    EXPECT_TRUE(root.IsRegistered());
    EXPECT_FALSE(Os::Log::Manager::Get().RegisterContext(root));
}

TEST(LogContext, ANameIsFreeAgainOnceItsContextIsGone)
{
    {
        Context first{"Passing", uint16_t(31)};
        EXPECT_TRUE(first.IsRegistered());
    }
    Context next{"Passing", uint16_t(31)};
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
    OS_LOG(n.bind, 1, "bound to " << Built());
    EXPECT_EQ(g_built, 0);
    EXPECT_TRUE(TakeLines().empty());

    const unsigned line = __LINE__ + 1;
    OS_LOG(n.bind, 2, "bound to " << Built());
    EXPECT_EQ(g_built, 1);
    const std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string tail = " log_context_test.cpp:" + std::to_string(line) + "] bound to 6447\n";
    ASSERT_GE(lines[0].size(), tail.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
}

TEST_F(LogCallSite, AContextThatIsNotRegisteredStillLogs)
{
    Context first{"Echo", uint16_t(31)};
    Context second{"Echo", uint16_t(31)};
    ASSERT_FALSE(second.IsRegistered());
    OS_LOG(second, 2, "from the second");
    const std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("] from the second\n"), std::string::npos) << lines[0];
}

// The newest stack in the process-wide manager's history.
Os::Log::StackRecord NewestStack()
{
    const auto history = Os::Log::Manager::Get().GetStackHistory();
    return history.empty() ? Os::Log::StackRecord{} : history.rbegin()->second;
}

TEST_F(LogCallSite, ErrorsAndStartFailuresCarryTheCallersStack)
{
    Context context{"Stacks", uint16_t(31)};
    struct Case {
        uint16_t level;
        bool stack;
    };
    const Case cases[] = {{1, false}, {2, false}, {4, false}, {8, true}, {16, true}};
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
    bool sound = !Os::Log::Manager::Exists() && !g_leftOver->IsRegistered();
    Context late{"Late", uint16_t(31)};
    sound = sound && !late.IsRegistered();
    sound = sound && !late.Log(2, "a.cpp", "f", 1, nullptr, 0, "lost", 4);
    OS_LOG(*g_leftOver, 2, "lost as well");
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
            Os::SetDebugSink(&DebugCapture::Collect);
            g_leftOver = new Context("LeftOver", uint16_t(31));
            OS_LOG(*g_leftOver, 2, "while alive");
            std::exit(0);
        },
        ::testing::ExitedWithCode(42), "");
}

} // namespace
