#include "host_exit_test_support.h"

#include "child_process_test_support.h"
#include "console_test_support.h"
#include "sanitizer_test_support.h"

#include "os/posix/task_list_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace LumenoHost {
namespace test_support {
namespace {

// At most the threads a host process ends with once the library is gone:
// the first and the one sending frames. Set before the library is loaded.
size_t g_tasksWithoutLibrary = 0;
constexpr int kThreadsLeftAtExit = 3;

// Runs at exit after every handler registered later, the library's among
// them: by then no thread of the library may be left.
void ExpectNoLibraryThreadAtExit()
{
    if (!Os::WaitWithPatience(kPatience, [] { return Os::test_support::TaskCount() <= g_tasksWithoutLibrary; }))
        _exit(kThreadsLeftAtExit);
}

} // namespace

void SendFramesUntilTheEnd(std::chrono::microseconds pause)
{
    const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Sequence 0: always stored. The SubUni byte is set for each frame.
    constexpr size_t kSubUniOffset = 14;
    std::thread([sender, pause, frame = ArtDmx(0, 0x00, 0, Bytes(LumenoHostApi::kChannels))]() mutable {
        sockaddr_in node = {};
        node.sin_family = AF_INET;
        node.sin_port = htons(kArtNetPort);
        node.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (uint8_t n = 0;; ++n) {
            frame[kSubUniOffset] = n;
            sendto(sender, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&node), sizeof node);
            if (pause.count() != 0)
                std::this_thread::sleep_for(pause);
        }
    }).detach();
}

void RunHostThatExits(const std::function<void()>& scenario)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1) << std::strerror(errno);
    if (child == 0) {
        [&scenario] {
            IsolateNetwork();
            ASSERT_TRUE(Os::test_support::SettleFirstThread());
            g_tasksWithoutLibrary = Os::test_support::TaskCount() + 1;
            std::atexit(&ExpectNoLibraryThreadAtExit);
            scenario();
            SendFramesUntilTheEnd();
        }();
        std::fflush(nullptr);
        alarm(static_cast<unsigned>(std::chrono::seconds(kPatience).count()));
        std::exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the host's process ended by signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), kThreadsLeftAtExit) << "library threads were left running at exit";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the scenario failed in its process (see above)";
}

int g_exitStatus = 0;

void EndAfterTheLibrarysHandlers()
{
#if defined(LUMENO_ADDRESS_SANITIZER) || defined(LUMENO_THREAD_SANITIZER)
    std::fflush(nullptr);
    std::_Exit(g_exitStatus);
#endif
}

} // namespace test_support
} // namespace LumenoHost
