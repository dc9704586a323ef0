/*
 * Loads the built library through dlopen as a host would, resolving its exports into a Library and
 * failing the test for each one missing. Unload closes it and proves it left memory. LibraryCopy
 * puts the library at a fresh temporary path, removed with the object. RunningCallback counts what
 * the library reports, and StartAndWait waits for that count to rise.
 */
#include "loaded_library_test_support.h"

#include "patience_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace LumenoHost {
namespace test_support {

std::atomic<int> g_runningCalls{0};
std::atomic<int> g_otherValues{0};

Library::Library(const char* path)
{
    // RTLD_LOCAL keeps the library's symbols out of the global namespace.
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        ADD_FAILURE() << dlerror();
    // Each name returned is an export that could not be resolved.
    for (const std::string& name : LumenoHostApi::ResolveExports(handle, *this))
        ADD_FAILURE() << "missing export " << name;
}

std::string Unload(Library& library, const char* path)
{
    if (dlclose(library.handle) != 0) {
        const char* reason = dlerror();
        return std::string("dlclose failed: ") + (reason != nullptr ? reason : "no reason given");
    }
    // Cleared once closed, so the stale handle is not used again.
    library.handle = nullptr;
    // RTLD_NOLOAD only finds an object already loaded and never loads one, so null means the
    // unload happened.
    void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (still == nullptr)
        return {};
    // The look-up took a reference of its own.
    dlclose(still);
    return std::string(path) + " is still loaded after its last dlclose";
}

LibraryCopy::LibraryCopy()
{
    char path[] = "/tmp/liblumeno-copy-XXXXXX";
    // mkstemp fills in the XXXXXX in place and creates the file, reserving the name before the
    // copy overwrites it.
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

LibraryCopy::~LibraryCopy()
{
    if (!m_path.empty())
        unlink(m_path.c_str());
}

void RunningCallback(int value)
{
    if (value == 1)
        ++g_runningCalls;
    else
        ++g_otherValues;
}

void StartAndWait(Library& library, unsigned int value)
{
    // Compared with the count from before the start, so calls from earlier starts cannot satisfy
    // the wait.
    const int before = g_runningCalls;
    EXPECT_EQ(library.StartDetectExt(value), 1);
    ASSERT_TRUE(WaitFor([&] { return g_runningCalls > before; })) << "the library never reported running";
}

} // namespace test_support
} // namespace LumenoHost
