/*
 * Runs test scenarios in forked child processes, most with a private network, and judges how each
 * child ended. RunIsolated lets the child's own copy of the test framework report failures and
 * turns them into its exit code. RunChild instead points the child's standard error at a temporary
 * file, waits with AwaitChild, and returns a ChildEnd that ExpectCleanEnd checks for exit status
 * and non-log lines.
 */
#include "child_process_test_support.h"

#include "error_capture_test_support.h"

#include "os/posix/private_network_test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace LumenoHost {
namespace test_support {

void IsolateNetwork()
{
    std::string failure;
    if (!Os::test_support::EnterPrivateNetwork(failure))
        ADD_FAILURE() << "no network namespace: " << failure;
}

bool AwaitChild(pid_t child, int& status, std::chrono::milliseconds patience)
{
    pid_t ended = 0;
    // Ended, or one that cannot be waited for (-1).
    const auto answered = [&] {
        ended = waitpid(child, &status, WNOHANG);
        return ended != 0;
    };
    // The patience ends as soon as waitpid answers, but only an answer naming this child counts as
    // ending by itself; a -1 goes on to the kill and the blocking reap.
    if (Os::WaitWithPatience(patience, answered) && ended == child)
        return true;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

void RunIsolated(const std::function<void()>& scenario, Network network)
{
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1) << std::strerror(errno);
    if (child == 0) {
        if (network == Network::Own)
            IsolateNetwork();
        // A failure to get a private network skips the scenario, and the child still exits 1.
        if (!testing::Test::HasFailure())
            scenario();
        const bool failed = testing::Test::HasFailure();
        std::fflush(nullptr);
        std::exit(failed ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the scenario's process ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the scenario failed in its process (see above)";
}

ChildEnd RunChild(const std::function<void()>& body)
{
    ChildEnd end;
    std::FILE* errors = std::tmpfile();
    if (errors == nullptr) {
        ADD_FAILURE() << "no file for the child's errors: " << std::strerror(errno);
        return end;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Redirected first, so even a crash or hang leaves the child's output in the file the
        // parent reads afterwards.
        dup2(fileno(errors), STDERR_FILENO);
        IsolateNetwork();
        if (testing::Test::HasFailure())
            _exit(1);
        body();
        // Reached only when the body returns instead of ending the process, which counts as a
        // failure.
        _exit(1);
    }
    if (child == -1) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        std::fclose(errors);
        return end;
    }
    end.hung = !AwaitChild(child, end.status);
    end.errors = FileText(fileno(errors));
    std::fclose(errors);
    return end;
}

void ExpectCleanEnd(const ChildEnd& end)
{
    EXPECT_FALSE(end.hung) << "the child hung; it printed:\n" << end.errors;
    if (end.hung)
        return;
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
        << (WIFSIGNALED(end.status) ? "ended by signal " + std::to_string(WTERMSIG(end.status))
                                    : "exit code " + std::to_string(WEXITSTATUS(end.status)))
        << "; it printed:\n"
        << end.errors;
    EXPECT_EQ(ForeignLines(end.errors), std::vector<std::string>{});
}

} // namespace test_support
} // namespace LumenoHost
