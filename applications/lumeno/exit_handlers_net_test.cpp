// A host that sees every exit handler registered in its process: this
// program's own __cxa_atexit comes before the C library's for every
// library's call, Qt's too, records it and passes it on.
//
// The process runs its exit handlers in reverse order of registration, so a
// static that a library thread makes first (Qt registers the destructors of
// its statics as they are first made) would be destroyed at exit before the
// library's stop, under the thread still using it. The library makes the
// statics its build needs while it loads, before its own first registration;
// the one it cannot make there, Qt's global thread pool, the library thread
// makes and registers a stop right after. Qt releases may add statics to the
// build; this test names them.

#include "child_process_test_support.h"
#include "loaded_library_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Qt is built without ThreadSanitizer, which so sees the memory Qt's own
// code touches through the C library but not Qt's locks around it: Qt's
// calls are left unchecked. Read by ThreadSanitizer builds only.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt5Core.so.5\n";
}

namespace {

struct Registration {
    void* dso;
    // Where in the registering library the call came from.
    void* caller;
    pid_t thread;
};

// Filled from any thread, also before main: no allocation, no constructor.
constexpr size_t kMostRegistrations = 4096;
Registration g_registrations[kMostRegistrations];
std::atomic<size_t> g_registered{0};
std::atomic<bool> g_watching{false};

void Record(void* dso, void* caller)
{
    const size_t at = g_registered.fetch_add(1);
    if (at < kMostRegistrations)
        g_registrations[at] = Registration{dso, caller, gettid()};
}

} // namespace

extern "C" __attribute__((visibility("default"))) int __cxa_atexit(void (*function)(void*), void* argument, void* dso)
{
    using Real = int (*)(void (*)(void*), void*, void*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    if (g_watching.load())
        Record(dso, __builtin_return_address(0));
    return real(function, argument, dso);
}

namespace {

using namespace LumenoHost::test_support;

std::string FileName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool IsTheLibrarys(const Registration& registration)
{
    Dl_info info = {};
    return dladdr(registration.dso, &info) != 0 && info.dli_fname != nullptr &&
           FileName(info.dli_fname) == FileName(LUMENO_LIBRARY);
}

// "<library> <function>" of the registration's call, the function demangled
// where the dynamic symbols name it, else "<library> +<offset>".
std::string Caller(const Registration& registration)
{
    Dl_info info = {};
    if (dladdr(registration.caller, &info) == 0 || info.dli_fname == nullptr)
        return "unknown code";
    const std::string library = FileName(info.dli_fname);
    if (info.dli_sname == nullptr)
        return library + " +" + std::to_string(reinterpret_cast<uintptr_t>(registration.caller) -
                                                reinterpret_cast<uintptr_t>(info.dli_fbase));
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status),
                                                      &std::free);
    return library + " " + (status == 0 ? name.get() : info.dli_sname);
}

constexpr char kThreadPool[] = "libQt5Core.so.5 QThreadPool::globalInstance()";

// The registrations watched that could run at exit before a stop of the
// library while a library thread still uses what they destroy: after the
// library's first registration (while it loads), any but the library's own
// and Qt's global thread pool made by a library thread that registers a stop
// right after. Each as "<thread>: <caller>".
std::vector<std::string> UnstoppedRegistrations(pid_t host)
{
    std::vector<std::string> unstopped;
    const size_t count = std::min(g_registered.load(), kMostRegistrations);
    bool libraryRegistered = false;
    for (size_t k = 0; k < count; ++k) {
        const Registration& registration = g_registrations[k];
        if (IsTheLibrarys(registration)) {
            libraryRegistered = true;
            continue;
        }
        if (!libraryRegistered)
            continue;
        const bool stopFollows = k + 1 < count && IsTheLibrarys(g_registrations[k + 1]) &&
                                 g_registrations[k + 1].thread == registration.thread;
        const bool onHost = registration.thread == host;
        if (!onHost && stopFollows && Caller(registration) == kThreadPool)
            continue;
        unstopped.push_back((onHost ? "host thread: " : "library thread: ") + Caller(registration));
    }
    return unstopped;
}

// Without a Qt application of the host's the library makes its own; under
// one, made on the host's main thread before the library loads, it uses it.
class ExitHandlersNetTest : public testing::TestWithParam<bool> {};

TEST_P(ExitHandlersNetTest, EveryStaticThatTheLibraryUsesIsDestroyedAfterItsStop)
{
    const bool hostApplication = GetParam();
    RunIsolated([hostApplication] {
        static int argc = 1;
        static char name[] = "exit-handlers-host";
        static char* argv[] = {name, nullptr};
        std::unique_ptr<QCoreApplication> application;
        if (hostApplication)
            application = std::make_unique<QCoreApplication>(argc, argv);
        const pid_t host = gettid();
        g_watching = true;
        Library library;
        library.SetRunningCallback(&RunningCallback);
        // The second round builds under what the first one made and left.
        for (int round = 1; round <= 2; ++round) {
            StartAndWait(library, 5);
            library.Shutdown();
        }
        g_watching = false;
        ASSERT_LE(g_registered.load(), kMostRegistrations);
        ASSERT_TRUE(std::any_of(g_registrations, g_registrations + g_registered.load(), &IsTheLibrarys))
            << "the library's registrations did not pass through this program's __cxa_atexit";
        EXPECT_EQ(UnstoppedRegistrations(host), std::vector<std::string>{});
    });
}

INSTANTIATE_TEST_SUITE_P(Hosts, ExitHandlersNetTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "QCoreApplication" : "WithoutQtApplication";
                         });

} // namespace
