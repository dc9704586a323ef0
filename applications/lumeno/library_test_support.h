#pragma once
// What the tests that load the built liblumeno.so share: the library loaded
// as a host loads it, a scenario run in a child process of its own (with a
// network of its own), a console peer on 127.0.0.2 that sends ArtDmx frames
// and receives the ArtCommand packets, and the capture of what the process
// writes to standard error, where the library's log lines go.

#include "os/posix/private_network_test_support.h"
#include "os/posix/task_list_test_support.h"

// The host's own loader; the tests build against it as a host would.
#include "lumeno_host_api.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The sanitizer this program is built with, under the names GCC and clang
// both understand.
#if defined(__SANITIZE_ADDRESS__)
#define LUMENO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMENO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define LUMENO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMENO_THREAD_SANITIZER 1
#endif
#endif

#ifndef LUMENO_LIBRARY
#error "LUMENO_LIBRARY must name the built liblumeno.so"
#endif

namespace LumenoHost {
namespace test_support {

using Bytes = std::vector<uint8_t>;

using LumenoHostApi::kArtNetPort;
// Guards against a hang; a healthy run waits milliseconds.
constexpr auto kPatience = std::chrono::seconds(60);

using LumenoHostApi::PortBuffer;

// ---- The library, loaded as the host loads it ----

struct Library : LumenoHostApi::Exports {
    void* handle = nullptr;

    // The built library, or a copy of it under another path.
    explicit Library(const char* path = LUMENO_LIBRARY)
    {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            ADD_FAILURE() << dlerror();
        for (const std::string& name : LumenoHostApi::ResolveExports(handle, *this))
            ADD_FAILURE() << "missing export " << name;
    }
};

// Closes the library loaded from path and checks that this unloaded it: once
// its last reference is closed, dlopen(RTLD_NOLOAD) finds it no more. A
// library that could no longer be unloaded would stay mapped, and a test of
// what an unload frees or leaves running would pass without one. Empty when
// it is gone, else what went wrong.
inline std::string Unload(Library& library, const char* path = LUMENO_LIBRARY)
{
    if (dlclose(library.handle) != 0) {
        const char* reason = dlerror();
        return std::string("dlclose failed: ") + (reason != nullptr ? reason : "no reason given");
    }
    library.handle = nullptr;
    void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (still == nullptr)
        return {};
    // The look-up took a reference of its own.
    dlclose(still);
    return std::string(path) + " is still loaded after its last dlclose";
}

// A network of the calling process's own with its loopback up, so that
// scenarios running beside each other never share port 6447.
inline void IsolateNetwork()
{
    std::string failure;
    if (!Os::test_support::EnterPrivateNetwork(failure))
        ADD_FAILURE() << "no network namespace: " << failure;
}

enum class Network { None, Own };

// Waits for the child to end; one still running after the patience (or one
// that cannot be waited for) is killed and reaped. True when it ended by
// itself; status is what waitpid gave.
inline bool AwaitChild(pid_t child, int& status, std::chrono::milliseconds patience = kPatience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            return true;
        if (ended < 0 || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

// Runs the scenario in a child process and expects it to pass there; the
// child's failures are printed by its own copy of the test framework.
inline void RunIsolated(const std::function<void()>& scenario, Network network = Network::Own)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1) << std::strerror(errno);
    if (child == 0) {
        if (network == Network::Own)
            IsolateNetwork();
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

template <typename Predicate>
bool WaitFor(Predicate predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the running callback has been given.
inline std::atomic<int> g_runningCalls{0};
inline std::atomic<int> g_otherValues{0};

inline void RunningCallback(int value)
{
    if (value == 1)
        ++g_runningCalls;
    else
        ++g_otherValues;
}

// All that the file holds, read without moving its offset.
inline std::string FileText(int fd)
{
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, offset)) > 0; offset += n)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// What the process writes to standard error (where the log lines go) while
// the capture lives.
class ErrorCapture {
public:
    ErrorCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = dup(STDERR_FILENO);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    ~ErrorCapture()
    {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        std::fclose(m_file);
    }

    std::string Text()
    {
        std::fflush(stderr);
        return FileText(fileno(m_file));
    }

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

inline Bytes ArtDmx(uint8_t sequence, uint8_t subUni, uint8_t net, const Bytes& channels)
{
    const auto length = static_cast<uint16_t>(channels.size());
    Bytes packet = {
        'A', 'r', 't', '-', 'N', 'e', 't', 0,                     // ID
        0x00, 0x50,                                               // OpCode 0x5000, little-endian
        0x00, 0x0E,                                               // ProtVer 14
        sequence,                                                 // Sequence
        0x00,                                                     // Physical
        subUni,                                                   // SubUni: sub-net, universe
        net,                                                      // Net
        static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), // Length, big-endian
    };
    packet.insert(packet.end(), channels.begin(), channels.end());
    return packet;
}

inline Bytes ArtCommand(const Bytes& data)
{
    const auto length = static_cast<uint16_t>(data.size());
    Bytes packet = {
        'A', 'r', 't', '-', 'N', 'e', 't', 0,                     // ID
        0x00, 0x24,                                               // OpCode 0x2400, little-endian
        0x00, 0x0E,                                               // ProtVer 14
        0x00, 0x00,                                               // EstaMan
        static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), // Length, big-endian
    };
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

inline Bytes Channels(uint8_t first, size_t count)
{
    Bytes channels(count);
    for (size_t i = 0; i < count; ++i)
        channels[i] = static_cast<uint8_t>(first + i);
    return channels;
}

// At most the threads a host process ends with once the library is gone:
// the first and the one sending frames. Set before the library is loaded.
inline size_t g_tasksWithoutLibrary = 0;
constexpr int kThreadsLeftAtExit = 3;

// Runs at exit after every handler registered later, the library's among
// them: by then no thread of the library may be left.
inline void ExpectNoLibraryThreadAtExit()
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (Os::test_support::TaskCount() > g_tasksWithoutLibrary) {
        if (std::chrono::steady_clock::now() > deadline)
            _exit(kThreadsLeftAtExit);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Sends ArtDmx frames to the node until the process ends, as fast as it can
// or with a pause after each. It touches no static object, so it may run on
// while the process exits.
inline void SendFramesUntilTheEnd(std::chrono::microseconds pause = std::chrono::microseconds(0))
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

// Runs the scenario in a child process, as a host that then returns from
// main without shutting the library down while frames keep arriving, and
// expects that process to end cleanly, with no library thread left once the
// exit handlers registered after the scenario's start have run. A hang at
// exit ends it by the alarm.
inline void RunHostThatExits(const std::function<void()>& scenario)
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

// A copy of the built library under another path, as a host that loads two
// copies of it has; removed with the object.
class LibraryCopy {
public:
    LibraryCopy()
    {
        char path[] = "/tmp/liblumeno-copy-XXXXXX";
        const int file = mkstemp(path);
        if (file < 0) {
            ADD_FAILURE() << "no copy: " << std::strerror(errno);
            return;
        }
        close(file);
        m_path = path;
        std::error_code error;
        std::filesystem::copy_file(LUMENO_LIBRARY, m_path, std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            ADD_FAILURE() << "no copy: " << error.message();
    }
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;
    ~LibraryCopy()
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }

    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// Ends the process as failed, saying so on standard output, when the scope
// it guards has not been left within the patience: a hanging call cannot be
// unwound.
class HangGuard {
public:
    explicit HangGuard(const char* call)
        : m_watcher([this, call] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_left.wait_for(lock, kPatience, [this] { return m_done; }))
                  return;
              // Standard error may be captured.
              std::printf("%s never returned\n", call);
              std::fflush(stdout);
              _exit(1);
          })
    {
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_left.notify_one();
        m_watcher.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_left;
    bool m_done = false;
    std::thread m_watcher;
};

// Whether the line is one of the library's log lines:
// "[<h:mm:ss.mmm> <program> <thread> <file>:<line>] <text>".
inline bool IsLogLine(const std::string& line)
{
    const size_t close = line.find("] ");
    if (line.empty() || line[0] != '[' || close == std::string::npos)
        return false;
    std::vector<std::string> fields;
    for (size_t start = 1; start < close;) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos || end > close)
            end = close;
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() != 4 || fields[0].find_first_not_of("0123456789:.") != std::string::npos)
        return false;
    const size_t colon = fields[3].rfind(':');
    return colon != std::string::npos && colon + 1 < fields[3].size() &&
           fields[3].find_first_not_of("0123456789", colon + 1) == std::string::npos;
}

// The lines of a capture that are not the library's log lines: what Qt,
// GLib or anything else printed.
inline std::vector<std::string> ForeignLines(const std::string& text)
{
    std::vector<std::string> foreign;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (!IsLogLine(line))
            foreign.push_back(line);
        start = end + 1;
    }
    return foreign;
}

// How a child process ended and what it wrote to standard error.
struct ChildEnd {
    bool hung = false;
    int status = 0;
    std::string errors;
};

// Runs the body in a child process with a network of its own, whose standard
// error goes to a file of the parent's, so that what a crashing or hanging
// child printed is still read; the body ends the process itself. A child
// still running after the patience is killed.
inline ChildEnd RunChild(const std::function<void()>& body)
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
        dup2(fileno(errors), STDERR_FILENO);
        IsolateNetwork();
        if (testing::Test::HasFailure())
            _exit(1);
        body();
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

// The child ended by exit(0) in time and printed nothing but log lines.
inline void ExpectCleanEnd(const ChildEnd& end)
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

inline void SpinFor(std::chrono::nanoseconds delay)
{
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Starts the library and waits until its thread reports it running.
inline void StartAndWait(Library& library, unsigned int value)
{
    const int before = g_runningCalls;
    EXPECT_EQ(library.StartDetectExt(value), 1);
    ASSERT_TRUE(WaitFor([&] { return g_runningCalls > before; })) << "the library never reported running";
}

// ---- The console peer ----

class Console {
public:
    Console()
    {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = Address("127.0.0.2");
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "console bind: " << std::strerror(errno);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() { close(m_socket); }

    // To the node, which listens on every local address.
    void Send(const Bytes& packet)
    {
        sockaddr_in node = Address("127.0.0.1");
        const ssize_t sent =
            sendto(m_socket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&node), sizeof node);
        EXPECT_EQ(sent, static_cast<ssize_t>(packet.size()));
    }

    // The next datagram; empty when none arrives in time.
    Bytes Receive()
    {
        pollfd entry = {m_socket, POLLIN, 0};
        const int waitMs = static_cast<int>(std::chrono::milliseconds(kPatience).count());
        if (poll(&entry, 1, waitMs) != 1)
            return {};
        Bytes packet(2000);
        const ssize_t n = recv(m_socket, packet.data(), packet.size(), 0);
        packet.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return packet;
    }

private:
    static sockaddr_in Address(const char* ip)
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(kArtNetPort);
        inet_pton(AF_INET, ip, &address.sin_addr);
        return address;
    }

    int m_socket = -1;
};

// Universe 0 of sub-net 0 (device 1, port 0) carries markers: a frame of
// Sequence 0 is always stored, and frames are handled in the order they were
// sent, so once the marker shows, every frame sent before it was handled.
inline void SendMarkerAndWait(Library& library, Console& console)
{
    console.Send(ArtDmx(0, 0x00, 0, {0xEE}));
    PortBuffer* out = nullptr;
    ASSERT_TRUE(WaitFor([&] { return library.GetPortBuffer(1, 0, &out) == int(LumenoHostApi::kChannels); }))
        << "the marker never arrived";
}

// The console has sent a frame, so the library knows where to send.
inline void IntroduceConsole(Library& library, Console& console)
{
    SendMarkerAndWait(library, console);
}

} // namespace test_support
} // namespace LumenoHost
