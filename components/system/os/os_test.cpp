/*
 * Exercises the Os layer's process-level calls: error texts, ThrowError's logging and throwing,
 * Initialize and Shutdown run twice on one thread, and the warning box written to standard error.
 * Tests that inspect log output derive from OsTest, which captures the debugger lines of each
 * test. The ThrowError test clears those lines before each case. The lifecycle test does all its
 * work on a thread it starts, and reads the LibraryThread record that thread fills only after
 * Join.
 */
#include "os/os.h"
#include "os/platform.h"

#include "kivlib/string.h"
#include "os/debug_output_test_support.h"
#include "os/log.h"
#include "os/os_exception.h"
#include "os/posix/task_list_test_support.h"
#include "os/thread.h"
#include "os/watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Debugger output lines, captured for the life of a test.
class OsTest : public ::testing::Test, protected Os::test_support::DebugCapture {};

// Converts through the kiv string conversion, so expected log lines can be built from the same
// UTF-16 error text the code returns.
std::string Narrow(const std::u16string& text)
{
    return kiv::string<char>(text);
}

// ---------------------------------------------------------------------------
// Error texts

TEST(GetErrorTextTest, SystemTextOrTheCodeInSignedDecimal)
{
    EXPECT_EQ(Os::GetErrorText(EIO), kiv::wstring(std::strerror(EIO)));
    EXPECT_EQ(Os::GetErrorText(ENOENT), kiv::wstring(std::strerror(ENOENT)));
    // Codes with no system text are expected back as "Error " plus the code in decimal, with the
    // sign kept.
    EXPECT_EQ(Os::GetErrorText(-42), u"Error -42");
    EXPECT_EQ(Os::GetErrorText(4242), u"Error 4242");
}

// ---------------------------------------------------------------------------
// ThrowError

TEST_F(OsTest, ThrowErrorLogsAndThrowsAsAsked)
{
    // The expected texts are taken from GetErrorText itself, so the cases match whatever the
    // system reports for code 5.
    const std::u16string ioText = Os::GetErrorText(5);
    struct Case {
        int error;
        bool noThrow;
        bool quiet;
        bool throws;
        std::u16string text;   // of the exception
        std::string logged;    // empty: nothing logged
    };
    // Rows with quiet set expect no log line, and they throw even when noThrow is set, with an
    // empty exception text. Without quiet, noThrow stops the throw but the line is still logged.
    // For example, -7 with neither flag throws "Unknown error" and logs "OS error -7: Unknown
    // error".
    const Case cases[] = {
        {5, false, false, true, ioText, "OS error 5: " + Narrow(ioText)},
        {0, true, false, false, u"", "OS error 0: Unknown error"},
        {-7, true, false, false, u"", "OS error -7: Unknown error"},
        {-7, false, false, true, u"Unknown error", "OS error -7: Unknown error"},
        {5, true, true, true, u"", ""},
        {5, false, true, true, u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.error << " noThrow " << c.noThrow << " quiet " << c.quiet);
        ClearLines();
        bool thrown = false;
        try {
            Os::ThrowError(c.error, c.noThrow, c.quiet);
        } catch (const Os::os_exception& e) {
            thrown = true;
            EXPECT_EQ(e.code(), c.error);
            EXPECT_EQ(e.text(), c.text);
        }
        EXPECT_EQ(thrown, c.throws);

        const auto lines = Lines();
        if (c.logged.empty()) {
            // gtest evaluates the streamed message only on failure, so front() is read only when
            // lines is not empty.
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        // Matching from "] " requires the logged text to follow the bracketed prefix directly, not
        // merely to appear somewhere in the line.
        EXPECT_NE(lines[0].find("] " + c.logged), std::string::npos) << lines[0];
    }
}

// ---------------------------------------------------------------------------
// Initialize and Shutdown

struct LibraryThread {
    std::u16string before;
    std::u16string after;
    std::string systemAfter; // the system's name of the thread once named "Main"
    // Starts false, so the check fails if the thread never reaches the attach.
    bool watchdogWhileUp = false;
    // Starts true, so the check fails if the thread never reaches the attach after Shutdown.
    bool watchdogAfterShutdown = true;
};

uint32_t StartAndStopTwice(void* argument)
{
    auto& seen = *static_cast<LibraryThread*>(argument);
    seen.before = Os::GetThreadName(Os::GetCurrentThreadId());
    Os::Initialize();
    Os::Shutdown();
    Os::Initialize();
    seen.after = Os::GetThreadName(Os::GetCurrentThreadId());
    seen.systemAfter = Os::test_support::TaskName(Os::GetCurrentThreadId());
    OS_LOG(Os::GetLogContext(), Os::Log::kInformation, "library up");
    seen.watchdogWhileUp = Os::Watchdog::AttachThread() != nullptr;
    // The attachment is dropped before Shutdown, so the later AttachThread is a fresh attach
    // against a library that is down.
    Os::Watchdog::DetachThread();
    Os::Shutdown();
    seen.watchdogAfterShutdown = Os::Watchdog::AttachThread() != nullptr;
    return 0;
}

TEST_F(OsTest, InitializeNamesTheCallingThreadMainAndMayRunAgainAfterShutdown)
{
    LibraryThread seen;
    // Join comes before any field of seen is read, so every write the thread made is visible.
    Os::Thread(&StartAndStopTwice, &seen, "LumenoMain", Os::Thread::SystemDefault, 0, 0).Join();

    EXPECT_EQ(seen.before, u"LumenoMain");
    // Initialize renames the thread "Main" in the library's own name table. The system task name
    // stays the one given when the thread was created.
    EXPECT_EQ(seen.after, u"Main");
    EXPECT_EQ(seen.systemAfter, "LumenoMain");
    EXPECT_TRUE(seen.watchdogWhileUp);
    EXPECT_FALSE(seen.watchdogAfterShutdown);

    const auto lines = Lines();
    auto record = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.find("library up") != std::string::npos; });
    ASSERT_NE(record, lines.end());
    // The record logged after Initialize carries the library's name " Main " and not the creation
    // name.
    EXPECT_NE(record->find(" Main "), std::string::npos) << *record;
    EXPECT_EQ(record->find("LumenoMain"), std::string::npos) << *record;
}

TEST(ShowWarningBoxTest, WritesCaptionAndTextToStandardError)
{
    const std::string product = kiv::string<char>(Os::Platform().GetProductName());
    testing::internal::CaptureStderr();
    Os::ShowWarningBox(u"Caption \u00C4", u"Something went wrong");
    // A null text prints the product name after the caption, which is why the product name is read
    // first.
    Os::ShowWarningBox(u"No text", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Caption \xC3\x84: Something went wrong\n"
              "No text: " + product + "\n");
}

} // namespace
