#pragma once
// The built liblumeno.so loaded as a host loads it, the check that closing it
// unloaded it, a copy of it under another path, and its start.

// The host's own loader; the tests build against it as a host would.
#include "lumeno_host_api.h"

#include <atomic>
#include <string>

#ifndef LUMENO_LIBRARY
#error "LUMENO_LIBRARY must name the built liblumeno.so"
#endif

namespace LumenoHost {
namespace test_support {

using LumenoHostApi::PortBuffer;

struct Library : LumenoHostApi::Exports {
    void* handle = nullptr;

    // The built library, or a copy of it under another path.
    explicit Library(const char* path = LUMENO_LIBRARY);
};

// Closes the library loaded from path and checks that this unloaded it: once
// its last reference is closed, dlopen(RTLD_NOLOAD) finds it no more. A
// library that could no longer be unloaded would stay mapped, and a test of
// what an unload frees or leaves running would pass without one. Empty when
// it is gone, else what went wrong.
std::string Unload(Library& library, const char* path = LUMENO_LIBRARY);

// A copy of the built library under another path, as a host that loads two
// copies of it has; removed with the object.
class LibraryCopy {
public:
    LibraryCopy();
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;
    ~LibraryCopy();

    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// What the running callback has been given.
extern std::atomic<int> g_runningCalls;
extern std::atomic<int> g_otherValues;

void RunningCallback(int value);

// Starts the library and waits until its thread reports it running.
void StartAndWait(Library& library, unsigned int value);

} // namespace test_support
} // namespace LumenoHost
