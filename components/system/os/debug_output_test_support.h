#pragma once
// Test support: scoped replacements of the debugger output's sink. A
// DebugCapture collects what is written, one entry a text as the sink received
// it, from any thread; a QuietDebugOutput drops it. Each installs its sink for
// its life and puts the sink it replaced back when it goes. The collected
// texts are shared by the whole process, so one capture at a time.

#include "os/debug_output.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Os {
namespace test_support {

class ScopedDebugSink {
public:
    explicit ScopedDebugSink(DebugSink sink)
        : m_previous(SetDebugSinkForTesting(sink))
    {
    }
    ScopedDebugSink(const ScopedDebugSink&) = delete;
    ScopedDebugSink& operator=(const ScopedDebugSink&) = delete;
    ~ScopedDebugSink() { SetDebugSinkForTesting(m_previous); }

private:
    DebugSink m_previous;
};

class QuietDebugOutput : private ScopedDebugSink {
public:
    QuietDebugOutput()
        : ScopedDebugSink([](const char*, unsigned) {})
    {
    }
};

class DebugCapture : private ScopedDebugSink {
public:
    // Starts with nothing collected.
    DebugCapture()
        : ScopedDebugSink(Start())
    {
    }

    // The sink itself, for a test that installs it by hand (a death test's
    // child that must go on collecting until its exit).
    static void Collect(const char* utf8, unsigned length)
    {
        Store& store = Shared();
        std::lock_guard<std::mutex> lock(store.mutex);
        store.lines.emplace_back(utf8, length);
    }

    // Everything collected so far, each text as written.
    static std::vector<std::string> Lines()
    {
        Store& store = Shared();
        std::lock_guard<std::mutex> lock(store.mutex);
        return store.lines;
    }

    // Everything collected so far, leaving nothing collected.
    static std::vector<std::string> TakeLines()
    {
        Store& store = Shared();
        std::lock_guard<std::mutex> lock(store.mutex);
        return std::exchange(store.lines, {});
    }

    static void ClearLines() { TakeLines(); }

    // Each text after its "[time process thread file:line] " head (a text
    // without one whole).
    static std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const std::string& line : Lines()) {
            const size_t head = line.find("] ");
            texts.push_back(head == std::string::npos ? line : line.substr(head + 2));
        }
        return texts;
    }

    static bool AnyLineHas(const std::string& part)
    {
        const std::vector<std::string> lines = Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

private:
    static DebugSink Start()
    {
        ClearLines();
        return &Collect;
    }

    struct Store {
        std::mutex mutex;
        std::vector<std::string> lines;
    };

    // Never destroyed: handlers that run at exit may still write.
    static Store& Shared()
    {
        static Store* const store = new Store;
        return *store;
    }
};

} // namespace test_support
} // namespace Os
