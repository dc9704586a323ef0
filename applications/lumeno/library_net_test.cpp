// End-to-end tests of liblumeno.so as the host sees it: the built library is
// loaded with dlopen and driven through its C exports, with a console peer
// on 127.0.0.2 that sends ArtDmx frames and receives the ArtCommand packets.
//
// The start value is kept for the life of a process, so every scenario runs
// in a child process of its own that loads the library afresh; the test
// process itself never loads it (and so forks while single-threaded). Every
// child that starts the library has a network namespace of its own, so
// scenarios running at the same time never share port 6447.

#include "child_process_test_support.h"
#include "console_test_support.h"
#include "error_capture_test_support.h"
#include "host_exit_test_support.h"
#include "loaded_library_test_support.h"
#include "patience_test_support.h"

#include "os/posix/task_list_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace LumenoHost::test_support;

// What GetPortBuffer and GetNumChannels answer for a port.
constexpr int kChannels = int(LumenoHostApi::kChannels);
constexpr size_t kEntrySize = LumenoHostApi::kDetectEntrySize;
constexpr size_t kPortOffset = LumenoHostApi::kEntryPortOffset;

using Os::test_support::SettledTaskCount;
using Os::test_support::TaskCount;

size_t SocketCount()
{
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            char target[64] = {};
            if (readlink(path.c_str(), target, sizeof target - 1) > 0)
                count += std::strncmp(target, "socket:", 7) == 0;
        }
        closedir(dir);
    }
    return count;
}

std::atomic<int> g_laterCalls{0};

void LaterCallback(int)
{
    ++g_laterCalls;
}

// ---- Queries that need no running library ----

TEST(HostInterfaceTest, DeviceAndPortRanges)
{
    RunIsolated([] {
        Library library;
        struct Case {
            unsigned short device;
            int port;
            int ports;
            int channels;
            int caps;
        };
        const Case cases[] = {
            {0, 0, 0, 0, 0},   {1, 0, 16, kChannels, 1},  {1, 15, 16, kChannels, 1},
            {1, 16, 16, 0, 0}, {1, -1, 16, kChannels, 1}, {16, 15, 16, kChannels, 1},
            {17, 0, 0, 0, 0},  {0xFFFF, 0, 0, 0, 0},      {8, 0x7FFFFFFF, 16, 0, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "device " << c.device << " port " << c.port);
            EXPECT_EQ(library.GetNumPorts(c.device), c.ports);
            EXPECT_EQ(library.GetNumChannels(c.device, c.port), c.channels);
            EXPECT_EQ(library.GetPortCaps(c.device, c.port), c.caps);
        }
    }, Network::None);
}

TEST(HostInterfaceTest, FixedAnswers)
{
    RunIsolated([] {
        Library library;
        EXPECT_EQ(library.GetDevCaps(), 129);
        EXPECT_EQ(library.GetDriverCaps(), 270);
        EXPECT_EQ(library.LockPortBuffer(), 0);
        EXPECT_EQ(library.UnlockPortBuffer(), -1);
        EXPECT_EQ(library.ContinueDetect(), 0);
        int a = 0;
        int b = 0;
        library.GetVersionInfo(&a, &b);
        EXPECT_EQ(a, 108);
        EXPECT_EQ(b, 310);

        char sentinel[] = "untouched";
        char* text = sentinel;
        EXPECT_EQ(library.GetBrandingString(1, &text), 1);
        EXPECT_STREQ(text, "QJ3");
        text = sentinel;
        EXPECT_EQ(library.GetBrandingString(4, &text), 1);
        EXPECT_STREQ(text, "For support please contact:\n\nQuorvale Lighting\nwww.quorvale.example");
        for (int type : {0, 2, 3, 5, -1}) {
            text = sentinel;
            EXPECT_EQ(library.GetBrandingString(type, &text), 0) << type;
            EXPECT_EQ(text, sentinel) << type;
        }
        int bitmap = 7;
        EXPECT_EQ(library.GetBrandingBitmap(1, &bitmap, &bitmap), 0);
        EXPECT_EQ(bitmap, 7);

        // Accepted and only traced.
        library.Init();
        library.Disconnect();
        library.ServiceDevices();
        library.StartPatch(1);
        char patch[] = "patch";
        library.SendPatch(1, patch, 2, 3, patch);
        library.FinishPatch(1);
        library.ClearPatch(1, 2);
    }, Network::None);
}

TEST(HostInterfaceTest, StartDetectFillsAnEmptyList)
{
    RunIsolated([] {
        Library library;
        struct Case {
            int32_t count;
            size_t shift; // of the list from an aligned address
            bool filled;
        };
        // An odd address leaves the count and every id misaligned: the
        // sanitizer build stops at any typed access to them.
        const Case cases[] = {{0, 0, true}, {-4, 0, true}, {3, 0, false}, {0, 1, true}, {3, 1, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "count " << c.count << " shift " << c.shift);
            // The count, then 16 entries of 358 bytes, then one spare entry.
            std::vector<uint8_t> buffer(c.shift + 4 + 17 * kEntrySize, 0xAA);
            uint8_t* const list = buffer.data() + c.shift;
            std::memcpy(list, &c.count, 4);
            // The list is read as bytes: its layout is what is tested.
            EXPECT_EQ(library.StartDetect(0x1234, reinterpret_cast<LumenoHostApi::DetectList*>(list)), 1);

            int32_t count = 0;
            std::memcpy(&count, list, 4);
            if (!c.filled) {
                EXPECT_EQ(count, c.count);
                EXPECT_TRUE(std::all_of(list + 4, buffer.data() + buffer.size(), [](uint8_t b) { return b == 0xAA; }));
                continue;
            }
            EXPECT_EQ(count, 16);
            for (int k = 1; k <= 16; ++k) {
                SCOPED_TRACE(k);
                const uint8_t* entry = list + 4 + (k - 1) * kEntrySize;
                const std::string port = std::to_string(k);
                EXPECT_EQ(entry[0], 0x34);                                      // id, low byte
                EXPECT_EQ(entry[1], 0x12);                                      // id, high byte
                EXPECT_STREQ(reinterpret_cast<const char*>(entry + 2), "Tessmark III Network"); // name
                EXPECT_EQ(entry[2 + 21], 0xAA);                                 // name: past its NUL
                EXPECT_STREQ(reinterpret_cast<const char*>(entry + 35), "Tessmark III DP");     // description
                EXPECT_EQ(entry[35 + 16], 0xAA);                                // description: past its NUL
                EXPECT_STREQ(reinterpret_cast<const char*>(entry + kPortOffset), port.c_str()); // port
                EXPECT_EQ(entry[kPortOffset + port.size() + 1], 0xAA);          // port: past its NUL
                for (int i = 101; i < 357; ++i)                                 // configuration
                    ASSERT_EQ(entry[i], 0) << "configuration byte " << i - 101;
                EXPECT_EQ(entry[357], 0xAA);                                    // padding
            }
            const uint8_t* spare = list + 4 + 16 * kEntrySize;
            EXPECT_TRUE(std::all_of(spare, spare + kEntrySize, [](uint8_t b) { return b == 0xAA; }));
        }
        EXPECT_EQ(library.StartDetect(1, nullptr), 1);
    }, Network::None);
}

TEST(HostInterfaceTest, WithoutApplicationNothingIsHandedOut)
{
    RunIsolated([] {
        ASSERT_TRUE(Os::test_support::SettleFirstThread());
        const size_t tasksBefore = TaskCount();
        const size_t socketsBefore = SocketCount();
        Library library;
        // Loading runs static initialisers only: no thread, no socket.
        EXPECT_EQ(SettledTaskCount(tasksBefore), tasksBefore);
        EXPECT_EQ(SocketCount(), socketsBefore);
        unsigned char sentinel = 0;
        unsigned char* data = &sentinel;
        EXPECT_EQ(library.GetDMXBuffer(0, &data), 0);
        EXPECT_EQ(data, &sentinel);
        PortBuffer* untouched = reinterpret_cast<PortBuffer*>(&sentinel);
        PortBuffer* out = untouched;
        EXPECT_EQ(library.GetPortBuffer(1, 0, &out), 0);
        EXPECT_EQ(out, untouched);
        EXPECT_EQ(library.ClearProgrammer(), 0);
        EXPECT_EQ(library.SelectFixture(1), 0);
        EXPECT_EQ(library.SetFixturePanTilt(1, 2, 3), 0);
        const unsigned char bytes[] = {0xF0, 0xF7};
        library.SendMIDI(1, 0, 2, bytes);
        library.ShutdownOB(0);
        library.Shutdown();
    }, Network::None);
}

// ---- The running library ----

TEST(HostInterfaceTest, ConnectReadsThePortTextAndStartsWithEleven)
{
    RunIsolated([] {
        Library library;
        library.SetRunningCallback(&RunningCallback);
        struct Case {
            const char* port; // null: no entry
            unsigned short device;
        };
        const Case cases[] = {
            {"Dummy", 0xFFFF}, {nullptr, 0xFFFF}, {"7", 7},   {"16", 16},
            {"17", 0xFFFF},    {"0", 0xFFFF},     {" 5x", 5}, {"", 0xFFFF},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.port != nullptr ? c.port : "(no entry)");
            std::vector<uint8_t> entry(kEntrySize, 0);
            if (c.port != nullptr)
                std::memcpy(entry.data() + kPortOffset, c.port, std::strlen(c.port) + 1);
            int unused = 0;
            EXPECT_EQ(library.Connect(c.port != nullptr ? entry.data() : nullptr, &unused), c.device);
            // Every call starts the library unless it is running already.
            ASSERT_TRUE(WaitFor([] { return g_runningCalls == 1; }));
            // Connect's start value 11: always something to read.
            PortBuffer* out = nullptr;
            EXPECT_EQ(library.GetPortBuffer(1, 0, &out), kChannels);
            library.Shutdown();
            g_runningCalls = 0;
        }
        EXPECT_EQ(g_otherValues, 0);
    });
}

TEST(HostInterfaceTest, StartValueFiveReportsFreshFramesOnce)
{
    RunIsolated([] {
        Console console;
        Library library;
        library.SetRunningCallback(&RunningCallback);
        StartAndWait(library, 5);

        PortBuffer sentinel = {};
        PortBuffer* out = &sentinel;
        EXPECT_EQ(library.GetPortBuffer(2, 3, &out), 0) << "nothing arrived yet";
        EXPECT_EQ(out, &sentinel);

        // Sub-net 1, universe 3: device 2, port 3, index 19. Every slot starts
        // with Sequence 1, so a first frame of Sequence 1 is dropped.
        console.Send(ArtDmx(1, 0x13, 0, Channels(1, kChannels)));
        SendMarkerAndWait(library, console);
        EXPECT_EQ(library.GetPortBuffer(2, 3, &out), 0);
        EXPECT_EQ(out, &sentinel);

        // Sequence 2 with 24 channels is stored; the rest of the row reads 0.
        const Bytes frame2 = Channels(100, 24);
        console.Send(ArtDmx(2, 0x13, 0, frame2));
        SendMarkerAndWait(library, console);
        ASSERT_EQ(library.GetPortBuffer(2, 3, &out), kChannels);
        ASSERT_NE(out, &sentinel);
        EXPECT_EQ(out->size, 512u);
        EXPECT_EQ(Bytes(out->data, out->data + 24), frame2);
        EXPECT_TRUE(std::all_of(out->data + 24, out->data + kChannels, [](uint8_t b) { return b == 0; }));
        unsigned char* row19 = nullptr;
        library.GetDMXBuffer(19, &row19);
        EXPECT_EQ(out->data, row19) << "the entry points at output row 19";
        PortBuffer* const entry19 = out;

        // Read once: nothing new.
        out = &sentinel;
        EXPECT_EQ(library.GetPortBuffer(2, 3, &out), 0);
        EXPECT_EQ(out, &sentinel);

        // The same Sequence again is a repeat and dropped.
        console.Send(ArtDmx(2, 0x13, 0, Channels(50, kChannels)));
        SendMarkerAndWait(library, console);
        EXPECT_EQ(library.GetPortBuffer(2, 3, &out), 0);

        // The Net byte plays no part: Net 1 fills the same slot.
        const Bytes frame3 = Channels(7, kChannels);
        console.Send(ArtDmx(3, 0x13, 1, frame3));
        SendMarkerAndWait(library, console);
        ASSERT_EQ(library.GetPortBuffer(2, 3, &out), kChannels);
        EXPECT_EQ(out, entry19);
        EXPECT_EQ(Bytes(out->data, out->data + kChannels), frame3);

        // Sequence 0 is always stored: the second of two such frames wins.
        console.Send(ArtDmx(0, 0x13, 0, Channels(20, kChannels)));
        console.Send(ArtDmx(0, 0x13, 0, Channels(30, kChannels)));
        SendMarkerAndWait(library, console);
        ASSERT_EQ(library.GetPortBuffer(2, 3, &out), kChannels);
        EXPECT_EQ(Bytes(out->data, out->data + kChannels), Channels(30, kChannels));

        // GetDMXBuffer takes the index's low 16 bits; beyond 255 it refuses.
        unsigned char sentinelByte = 0;
        unsigned char* data = &sentinelByte;
        EXPECT_EQ(library.GetDMXBuffer(256, &data), 0);
        EXPECT_EQ(library.GetDMXBuffer(-1, &data), 0);
        EXPECT_EQ(data, &sentinelByte);
        unsigned char* row3 = nullptr;
        library.GetDMXBuffer(3, &row3);
        library.GetDMXBuffer(65536 + 3, &data);
        EXPECT_EQ(data, row3);

        // Bad arguments leave out alone.
        out = &sentinel;
        EXPECT_EQ(library.GetPortBuffer(1, -1, &out), 0);
        EXPECT_EQ(library.GetPortBuffer(1, 16, &out), 0);
        EXPECT_EQ(library.GetPortBuffer(0, 0, &out), 0);
        EXPECT_EQ(library.GetPortBuffer(17, 0, &out), 0);
        EXPECT_EQ(out, &sentinel);
        EXPECT_EQ(library.GetPortBuffer(1, 0, nullptr), 0);
        library.Shutdown();
    });
}

TEST(HostInterfaceTest, StartValueElevenAlwaysReports)
{
    RunIsolated([] {
        Console console;
        Library library;
        library.SetRunningCallback(&RunningCallback);
        StartAndWait(library, 11);
        PortBuffer* out = nullptr;
        ASSERT_EQ(library.GetPortBuffer(16, 15, &out), kChannels);
        EXPECT_EQ(out->size, 512u);
        EXPECT_TRUE(std::all_of(out->data, out->data + kChannels, [](uint8_t b) { return b == 0; }));

        const Bytes frame = Channels(9, kChannels);
        console.Send(ArtDmx(2, 0xFF, 0, frame));
        // Every read reports, so only the data tell that the frame arrived.
        ASSERT_TRUE(WaitFor([&] {
            return library.GetPortBuffer(16, 15, &out) == kChannels && Bytes(out->data, out->data + kChannels) == frame;
        }));
        // Read again without a new frame: still reported, same data.
        ASSERT_EQ(library.GetPortBuffer(16, 15, &out), kChannels);
        EXPECT_EQ(Bytes(out->data, out->data + kChannels), frame);
        library.Shutdown();
    });
}

// Two host threads poll every port, starting together so that each first
// call on a port meets the other's, and read their entries as a host does,
// without a lock. Under ThreadSanitizer a write to an entry while the other
// thread reads it fails the scenario.
TEST(HostInterfaceTest, TwoHostThreadsPollTheSamePortsWithoutWritingTheirEntriesUnderEachOther)
{
    RunIsolated([] {
        Library library;
        library.SetRunningCallback(&RunningCallback);
        // Every read reports, so every call hands out its entry.
        StartAndWait(library, 11);
        std::vector<unsigned char*> rows(256);
        for (int index = 0; index < 256; ++index)
            ASSERT_EQ(library.GetDMXBuffer(index, &rows[static_cast<size_t>(index)]), 1);

        constexpr int kHosts = 2;
        constexpr int kRounds = 20;
        std::atomic<int> ready{0};
        std::atomic<int> wrongEntries{0};
        auto host = [&] {
            ++ready;
            while (ready < kHosts)
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                for (int index = 0; index < 256; ++index) {
                    PortBuffer* out = nullptr;
                    const auto device = static_cast<unsigned short>(1 + index / 16);
                    if (library.GetPortBuffer(device, index % 16, &out) != kChannels || out->size != kChannels ||
                        out->data != rows[static_cast<size_t>(index)])
                        ++wrongEntries;
                }
            }
        };
        std::vector<std::thread> hosts;
        for (int i = 0; i < kHosts; ++i)
            hosts.emplace_back(host);
        for (std::thread& thread : hosts)
            thread.join();
        EXPECT_EQ(wrongEntries, 0);
        library.Shutdown();
    });
}

TEST(HostInterfaceTest, CommandsReachTheConsoleInArtCommandPackets)
{
    RunIsolated([] {
        Console console;
        Library library;
        library.SetRunningCallback(&RunningCallback);
        StartAndWait(library, 5);

        // No frame yet: no console address, nothing is sent.
        EXPECT_EQ(library.ClearProgrammer(), 0);
        EXPECT_EQ(library.SelectNone(), 0);
        EXPECT_EQ(library.SelectFixture(1), 0);
        EXPECT_EQ(library.DeselectFixture(1), 0);
        EXPECT_EQ(library.KnockoutFixture(1), 0);
        EXPECT_EQ(library.SetFixtureIntensity(1, 1), 0);
        EXPECT_EQ(library.SetFixturePanTilt(1, 1, 1), 0);
        const unsigned char early[] = {0x90, 0x40, 0x7F};
        library.SendMIDI(1, 0, 3, early);

        IntroduceConsole(library, console);

        struct Case {
            const char* call;
            std::function<int()> send;
            std::vector<Bytes> messages;
        };
        const Case cases[] = {
            {"ClearProgrammer()", [&] { return library.ClearProgrammer(); },
             {{0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x20, 0x5F, 0xF7}}},
            {"SelectNone()", [&] { return library.SelectNone(); },
             {{0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x21, 0x5E, 0xF7}}},
            {"SelectFixture(1)", [&] { return library.SelectFixture(1); },
             {{0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x24, 0x00, 0x00, 0x01, 0x00, 0x5A, 0xF7}}},
            {"DeselectFixture(200)", [&] { return library.DeselectFixture(200); },
             {{0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x23, 0x00, 0x00, 0x48, 0x01, 0x13, 0xF7}}},
            {"KnockoutFixture(300)", [&] { return library.KnockoutFixture(300); },
             {{0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x21, 0x00, 0x00, 0x2C, 0x02, 0x30, 0xF7}}},
            {"SetFixtureIntensity(1, 255)", [&] { return library.SetFixtureIntensity(1, 255); },
             {{0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x30, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x01, 0x7F, 0x4C,
               0xF7}}},
            {"SetFixturePanTilt(1, 1000, 1000)", [&] { return library.SetFixturePanTilt(1, 1000, 1000); },
             {{0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x30, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x68, 0x07, 0x5F,
               0xF7},
              {0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x30, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x68, 0x07, 0x5E,
               0xF7}}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.call);
            EXPECT_EQ(c.send(), 1);
            for (const Bytes& message : c.messages)
                EXPECT_EQ(console.Receive(), ArtCommand(message));
        }

        // SendMIDI passes the host's bytes as they are, up to the packet's
        // 1456-byte data area.
        for (size_t length : {size_t(0), size_t(3), size_t(1456)}) {
            SCOPED_TRACE(length);
            const Bytes bytes = Channels(0x80, length);
            library.SendMIDI(1, 0, static_cast<int>(length), bytes.data());
            const Bytes packet = console.Receive();
            EXPECT_EQ(packet.size(), 16 + length);
            EXPECT_EQ(packet, ArtCommand(bytes));
        }
        const Bytes tooLong = Channels(0, 1457);
        library.SendMIDI(1, 0, 1457, tooLong.data());
        // Nothing went out for 1457 bytes: the next packet is this one.
        EXPECT_EQ(library.SelectNone(), 1);
        EXPECT_EQ(console.Receive(), ArtCommand({0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x21, 0x5E, 0xF7}));
        library.Shutdown();
    });
}

TEST(HostInterfaceTest, TracesNameTheCalls)
{
    RunIsolated([] {
        Library library;
        library.SetRunningCallback(&RunningCallback);
        ErrorCapture capture;
        EXPECT_EQ(library.Connect(nullptr, nullptr), 0xFFFF);
        ASSERT_TRUE(WaitFor([] { return g_runningCalls == 1; }));
        const unsigned char bytes[] = {0x90, 0x40, 0x7F};
        library.SendMIDI(1, 0, 3, bytes);
        char* text = nullptr;
        library.GetBrandingString(4, &text);
        library.GetBrandingBitmap(1, nullptr, nullptr);
        library.ServiceDevices();
        library.StartPatch(1);
        library.SendPatch(1, nullptr, 0, 0, nullptr);
        library.FinishPatch(1);
        library.ClearPatch(1, 0);
        library.Shutdown();

        // Each line ends "] " + the text.
        const std::string lines = capture.Text();
        for (const char* trace : {"Starting main thread", "LumenoNet found 127.0.0.1", "Connect 65535", "SendMIDI len3",
                                  "GetBrandingString 4", "GetBrandingBitmap", "ServiceDevices", "StartPatch",
                                  "SendPatch", "FinishPatch", "ClearPatch"})
            EXPECT_NE(lines.find(std::string("] ") + trace + "\n"), std::string::npos) << trace << " in\n" << lines;
    });
}

// ---- Start, stop and restart ----

TEST(LibraryLifecycleTest, RestartKeepsTheFirstStartValue)
{
    RunIsolated([] {
        Library library;
        library.SetRunningCallback(&RunningCallback);
        StartAndWait(library, 5);
        EXPECT_EQ(library.StartDetectExt(11), 1) << "running: nothing happens";
        library.Shutdown();
        EXPECT_EQ(g_runningCalls, 1);

        // A callback set while stopped is called on the next start.
        library.SetRunningCallback(&LaterCallback);
        EXPECT_EQ(library.StartDetectExt(11), 1);
        ASSERT_TRUE(WaitFor([] { return g_laterCalls == 1; }));
        // Still 5: a port without a fresh frame has nothing to hand out.
        PortBuffer* out = nullptr;
        EXPECT_EQ(library.GetPortBuffer(1, 0, &out), 0);
        EXPECT_EQ(out, nullptr);

        // A callback set while running waits for the next start.
        library.SetRunningCallback(&RunningCallback);
        library.Shutdown();
        EXPECT_EQ(g_runningCalls, 1);
        StartAndWait(library, 0);
        EXPECT_EQ(library.GetPortBuffer(1, 0, &out), 0);
        library.Shutdown();
        EXPECT_EQ(g_runningCalls, 2);
        EXPECT_EQ(g_laterCalls, 1);
        EXPECT_EQ(g_otherValues, 0);
    });
}

// The callback of a start is the one set when that start returns: one set
// right after goes with the next start, however soon the thread gets to call.
TEST(LibraryLifecycleTest, ACallbackSetAfterTheStartReturnedWaitsForTheNextStart)
{
    RunIsolated([] {
        Library library;
        for (int cycle = 1; cycle <= 20; ++cycle) {
            SCOPED_TRACE(cycle);
            library.SetRunningCallback(&RunningCallback);
            EXPECT_EQ(library.StartDetectExt(5), 1);
            library.SetRunningCallback(&LaterCallback);
            // The shutdown returns once the callback has.
            library.Shutdown();
            ASSERT_EQ(g_runningCalls, cycle);
            ASSERT_EQ(g_laterCalls, 0);
        }
    });
}

std::atomic<bool> g_stuck{false};

// Never returns: the library thread cannot end.
void StuckCallback(int)
{
    g_stuck = true;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// A host that exits while the library thread cannot end: the exit's wait for
// it has a bound, past which the thread is left to the process's end.
TEST(LibraryLifecycleTest, ExitEndsThoughTheLibraryThreadCannot)
{
    const ChildEnd end = RunChild([] {
        std::atexit(&EndAfterTheLibrarysHandlers);
        const Library library;
        library.SetRunningCallback(&StuckCallback);
        library.StartDetectExt(5);
        if (!WaitFor([] { return g_stuck.load(); }))
            std::_Exit(3);
        // Exports answer on another host thread meanwhile.
        unsigned char* data = nullptr;
        library.GetDMXBuffer(0, &data);
        std::exit(0);
    });
    ExpectCleanEnd(end);
    EXPECT_NE(end.errors.find("The library thread has not ended within 5 s; it is left running"), std::string::npos)
        << end.errors;
}

// The process's environment, one "name=value" a line.
std::vector<std::string> Environment()
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back(*variable);
    return variables;
}

// Whether a shared object whose path holds the text is loaded.
bool IsLoaded(const std::string& text)
{
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return false;
    bool found = false;
    char line[4096];
    while (!found && std::fgets(line, sizeof line, maps) != nullptr)
        found = std::strstr(line, text.c_str()) != nullptr;
    std::fclose(maps);
    return found;
}

// The library shows nothing, so it starts no GUI: whatever platform the
// environment names, it loads no platform plugin (one naming a display that
// is not there would end the process), looks up no runtime directory (Qt
// would make one under the temporary folder when the environment names
// none), prints nothing of Qt's and keeps the host's locale; and it never
// writes to the environment, which the host's threads read and its children
// inherit. Each case runs as a test of its own: a child process inherits the
// failures its parent has seen.
struct PlatformCase {
    const char* named; // QT_QPA_PLATFORM, null: unset
};

class LibraryQtStartTest : public testing::TestWithParam<PlatformCase> {};

TEST_P(LibraryQtStartTest, LeavesTheHostAsItWas)
{
    const PlatformCase c = GetParam();
    RunIsolated([&c] {
        if (c.named != nullptr)
            setenv("QT_QPA_PLATFORM", c.named, 1);
        else
            unsetenv("QT_QPA_PLATFORM");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_RUNTIME_DIR");
        setenv("LANG", "C.UTF-8", 1);
        // Qt's temporary folder, where a runtime directory would go.
        char folder[] = "/tmp/lumeno-qt-start-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        setenv("TMPDIR", folder, 1);
        const std::vector<std::string> before = Environment();
        {
            ErrorCapture capture;
            Library library;
            library.SetRunningCallback(&RunningCallback);
            StartAndWait(library, 5);
            EXPECT_FALSE(IsLoaded("/platforms/"));
            EXPECT_EQ(Environment(), before);
            EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
            library.Shutdown();
            EXPECT_EQ(ForeignLines(capture.Text()), std::vector<std::string>{});
        }
        EXPECT_EQ(Environment(), before);
        EXPECT_EQ(rmdir(folder), 0) << "something was made in " << folder;
    });
}

INSTANTIATE_TEST_SUITE_P(Platforms, LibraryQtStartTest,
                         testing::Values(PlatformCase{nullptr}, PlatformCase{""}, PlatformCase{"minimal"},
                                         PlatformCase{"xcb"}, PlatformCase{"offscreen;xcb"}));

Library* g_library = nullptr;
std::atomic<int> g_reentrantCalls{0};

// A host that starts and stops the library from its running callback.
void ReentrantCallback(int)
{
    EXPECT_EQ(g_library->StartDetectExt(5), 1);
    g_library->Shutdown();
    ++g_reentrantCalls;
}

TEST(LibraryLifecycleTest, StartAndShutdownFromTheCallbackAreIgnored)
{
    RunIsolated([] {
        ASSERT_TRUE(Os::test_support::SettleFirstThread());
        Library library;
        g_library = &library;
        const size_t tasksBefore = TaskCount();
        library.SetRunningCallback(&ReentrantCallback);
        EXPECT_EQ(library.StartDetectExt(5), 1);
        ASSERT_TRUE(WaitFor([] { return g_reentrantCalls == 1; }));
        // Still running: the host's own shutdown ends it.
        PortBuffer* out = nullptr;
        EXPECT_EQ(library.GetPortBuffer(1, 0, &out), 0);
        EXPECT_GT(TaskCount(), tasksBefore);
        library.Shutdown();
        EXPECT_EQ(SettledTaskCount(tasksBefore), tasksBefore);
    });
}

TEST(LibraryLifecycleTest, FiftyCyclesLeaveNoThreadOrSocket)
{
    RunIsolated([] {
        ASSERT_TRUE(Os::test_support::SettleFirstThread());
        Library library;
        library.SetRunningCallback(&RunningCallback);
        const size_t tasksBefore = TaskCount();
        const size_t socketsBefore = SocketCount();
        for (int cycle = 1; cycle <= 50; ++cycle) {
            SCOPED_TRACE(cycle);
            StartAndWait(library, 5);
            EXPECT_GT(SocketCount(), socketsBefore);
            library.Shutdown();
            ASSERT_EQ(SettledTaskCount(tasksBefore), tasksBefore);
            ASSERT_EQ(SocketCount(), socketsBefore);
        }
        EXPECT_EQ(g_runningCalls, 50);
    });
}

// The system's names of the process's threads.
std::vector<std::string> TaskNames()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.push_back(Os::test_support::TaskName(static_cast<unsigned>(std::stoul(entry->d_name))));
        }
        closedir(dir);
    }
    return names;
}

// A host author's debugger and top show which threads are the library's:
// the library thread keeps its name in the system although its log lines
// call it "Main", and the host's thread keeps its own.
TEST(LibraryLifecycleTest, TheLibrarysThreadsCarryTheirNamesInTheSystem)
{
    RunIsolated([] {
        const unsigned host = static_cast<unsigned>(::syscall(SYS_gettid));
        const std::string hostsName = Os::test_support::TaskName(host);
        Library library;
        library.SetRunningCallback(&RunningCallback);
        StartAndWait(library, 5);
        const std::vector<std::string> names = TaskNames();
        for (const char* name : {"LumenoMain", "ArtNetThread", "AdapterMonitor"})
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
        EXPECT_EQ(Os::test_support::TaskName(host), hostsName);
        library.Shutdown();
    });
}

// The running callback tells that the application runs, not that the node
// listens: with the port taken by a socket that does not share it, the
// callback comes, the log says why, and no receive thread runs.
TEST(LibraryLifecycleTest, APortTakenLeavesTheLibraryRunningWithoutListening)
{
    RunIsolated([] {
        const int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(other, 0) << std::strerror(errno);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(LumenoHostApi::kArtNetPort);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0) << std::strerror(errno);

        ErrorCapture capture;
        Library library;
        library.SetRunningCallback(&RunningCallback);
        StartAndWait(library, 5);
        EXPECT_NE(capture.Text().find("] Bind error to address "), std::string::npos) << capture.Text();
        const std::vector<std::string> names = TaskNames();
        EXPECT_EQ(std::count(names.begin(), names.end(), "ArtNetThread"), 0);
        library.Shutdown();
        close(other);
    });
}

// A host that returns from main without shutting the library down while
// frames arrive: the library's threads stop before the statics they use are
// destroyed (the sanitizer builds report any use of a destroyed one). Each
// run leaves at its own moment in the stream.
TEST(LibraryLifecycleTest, ExitWithoutShutdownWhileFramesFlow)
{
    for (int run = 1; run <= 20; ++run) {
        SCOPED_TRACE(run);
        RunHostThatExits([] {
            Console console;
            Library library;
            library.SetRunningCallback(&RunningCallback);
            StartAndWait(library, 5);
            SendMarkerAndWait(library, console);
        });
        if (testing::Test::HasFailure())
            return;
    }
}

std::atomic<int> g_secondCopyCalls{0};

void SecondCopyCallback(int)
{
    ++g_secondCopyCalls;
}

// Two copies of the library (two files) in one process share one Qt. The
// Qt application the first copy made goes when that copy shuts down,
// whatever lives under it then, so the second copy does not start under it:
// it says why, its shutdown returns, and the first copy goes on working.
// Once the first copy is shut down, the second starts with an application of
// its own.
TEST(LibraryLifecycleTest, SecondCopyDoesNotStartUnderTheFirstCopysApplication)
{
    RunIsolated([] {
        LibraryCopy copy;
        Console console;
        ErrorCapture capture;
        Library first;
        Library second(copy.Path());
        ASSERT_NE(first.handle, second.handle);
        first.SetRunningCallback(&RunningCallback);
        second.SetRunningCallback(&SecondCopyCallback);
        StartAndWait(first, 5);

        EXPECT_EQ(second.StartDetectExt(5), 1);
        const std::string refusal =
            "] The Qt application belongs to another copy of the library; the library does not start\n";
        ASSERT_TRUE(WaitFor([&] { return capture.Text().find(refusal) != std::string::npos; }));
        {
            HangGuard guard("the second copy's Shutdown");
            second.Shutdown();
        }
        EXPECT_EQ(g_secondCopyCalls, 0);

        SendMarkerAndWait(first, console);
        EXPECT_EQ(first.SelectNone(), 1);
        EXPECT_EQ(console.Receive(), ArtCommand({0xF0, 0x7F, 0x00, 0x02, 0x00, 0x00, 0x21, 0x5E, 0xF7}));
        first.Shutdown();

        EXPECT_EQ(second.StartDetectExt(5), 1);
        ASSERT_TRUE(WaitFor([] { return g_secondCopyCalls == 1; }));
        SendMarkerAndWait(second, console);
        {
            HangGuard guard("the second copy's Shutdown");
            second.Shutdown();
        }
        EXPECT_EQ(ForeignLines(capture.Text()), std::vector<std::string>{});
    });
}

TEST(LibraryLifecycleTest, ShutdownWhileStartingEndsTheThread)
{
    RunIsolated([] {
        ASSERT_TRUE(Os::test_support::SettleFirstThread());
        Library library;
        library.SetRunningCallback(&RunningCallback);
        const size_t tasksBefore = TaskCount();
        const size_t socketsBefore = SocketCount();
        for (int round = 1; round <= 10; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(library.StartDetectExt(5), 1);
            // The start has returned once the application was recorded; the
            // thread may not have called the callback yet: the shutdown
            // still lets it do so and then stops it.
            library.Shutdown();
            EXPECT_EQ(g_runningCalls, round);
            ASSERT_EQ(SettledTaskCount(tasksBefore), tasksBefore);
            ASSERT_EQ(SocketCount(), socketsBefore);
        }
        // And it starts again afterwards.
        StartAndWait(library, 5);
        library.Shutdown();
        EXPECT_EQ(SettledTaskCount(tasksBefore), tasksBefore);
    });
}

TEST(LibraryLifecycleTest, HostCallsFromSeveralThreadsAtOnce)
{
    RunIsolated([] {
        ASSERT_TRUE(Os::test_support::SettleFirstThread());
        Console console;
        Library library;
        library.SetRunningCallback(&RunningCallback);
        const size_t tasksBefore = TaskCount();
        StartAndWait(library, 11);

        std::atomic<bool> stop{false};
        std::vector<std::thread> hosts;
        // Readers and senders on the data and command exports.
        for (int t = 0; t < 4; ++t) {
            hosts.emplace_back([&, t] {
                const unsigned char midi[] = {0xF0, static_cast<unsigned char>(t), 0xF7};
                while (!stop) {
                    PortBuffer* out = nullptr;
                    unsigned char* data = nullptr;
                    library.GetPortBuffer(static_cast<unsigned short>(1 + t), t, &out);
                    library.GetPortBuffer(1, 0, &out);
                    library.GetDMXBuffer(t * 16, &data);
                    library.SelectFixture(t);
                    library.SetFixturePanTilt(t, 1, 2);
                    library.SendMIDI(1, 0, 3, midi);
                    char* text = nullptr;
                    library.GetBrandingString(1, &text);
                    library.StartDetectExt(11);
                }
            });
        }
        // The console keeps sending frames.
        hosts.emplace_back([&] {
            uint8_t sequence = 0;
            while (!stop) {
                ++sequence;
                console.Send(ArtDmx(sequence, static_cast<uint8_t>(sequence & 0x0F), 0, Channels(sequence, kChannels)));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // Meanwhile the library is stopped and started again.
        for (int cycle = 0; cycle < 10; ++cycle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            library.Shutdown();
            library.StartDetectExt(11);
        }
        stop = true;
        for (std::thread& host : hosts)
            host.join();
        library.Shutdown();
        EXPECT_EQ(SettledTaskCount(tasksBefore), tasksBefore);
        EXPECT_EQ(g_otherValues, 0);
    });
}

} // namespace
