#pragma once
// The host's side of liblumeno.so: the records it shares with the library,
// the library's 34 C exports looked up by name, the loading itself, and where
// a tool of this tree finds the built library. A host links nothing of the library's code, so
// this header needs only <dlfcn.h> and the standard library.

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace LumenoHostApi {

// What GetPortBuffer hands out: 512 bytes of one port's channels.
struct PortBuffer {
    uint32_t size;
    unsigned char* data;
};

// The detection list StartDetect fills: a signed 32-bit count, then entries
// of 358 bytes back to back; the texts are NUL-terminated.
constexpr size_t kDetectListHeader = 4;
constexpr int32_t kDetectEntries = 16;
constexpr size_t kDetectEntrySize = 358;
constexpr size_t kEntryNameOffset = 2;
constexpr size_t kEntryDescriptionOffset = 35;
constexpr size_t kEntryPortOffset = 68;
constexpr size_t kEntryTextSize = 33;

// The library's C interface.
struct Exports {
    void (*Init)();
    int (*StartDetect)(unsigned short, void*);
    int (*ContinueDetect)();
    int (*StartDetectExt)(unsigned int);
    unsigned short (*Connect)(void*, int*);
    void (*Disconnect)();
    void (*SetRunningCallback)(void (*)(int));
    void (*Shutdown)();
    void (*ShutdownOB)(int);
    int (*GetDevCaps)();
    int (*GetDriverCaps)();
    void (*GetVersionInfo)(int*, int*);
    int (*GetNumPorts)(unsigned short);
    int (*GetNumChannels)(unsigned short, int);
    int (*GetPortCaps)(unsigned short, int);
    int (*GetDMXBuffer)(int, unsigned char**);
    int (*GetPortBuffer)(unsigned short, int, PortBuffer**);
    int (*LockPortBuffer)();
    int (*UnlockPortBuffer)();
    int (*ClearProgrammer)();
    int (*SelectNone)();
    int (*SelectFixture)(int);
    int (*DeselectFixture)(int);
    int (*KnockoutFixture)(int);
    int (*SetFixtureIntensity)(int, int);
    int (*SetFixturePanTilt)(int, int, int);
    void (*SendMIDI)(unsigned short, int, int, const unsigned char*);
    void (*ServiceDevices)();
    void (*StartPatch)(unsigned short);
    void (*SendPatch)(unsigned short, char*, int, int, void*);
    void (*FinishPatch)(unsigned short);
    void (*ClearPatch)(unsigned short, int);
    int (*GetBrandingBitmap)(int, void*, void*);
    int (*GetBrandingString)(int, char**);
};

namespace detail {

// A null handle finds nothing (dlsym would read it as "every loaded object").
template <typename F>
void Look(void* library, const char* name, F& function, std::vector<std::string>& missing)
{
    void* symbol = library != nullptr ? dlsym(library, name) : nullptr;
    function = reinterpret_cast<F>(symbol);
    if (symbol == nullptr)
        missing.push_back(name);
}

} // namespace detail

// Fills every export from a dlopen handle; returns the names of those that
// were not found, which are left null.
inline std::vector<std::string> ResolveExports(void* library, Exports& exports)
{
    std::vector<std::string> missing;
#define LUMENO_HOST_API_LOOK(name) detail::Look(library, #name, exports.name, missing)
    LUMENO_HOST_API_LOOK(Init);
    LUMENO_HOST_API_LOOK(StartDetect);
    LUMENO_HOST_API_LOOK(ContinueDetect);
    LUMENO_HOST_API_LOOK(StartDetectExt);
    LUMENO_HOST_API_LOOK(Connect);
    LUMENO_HOST_API_LOOK(Disconnect);
    LUMENO_HOST_API_LOOK(SetRunningCallback);
    LUMENO_HOST_API_LOOK(Shutdown);
    LUMENO_HOST_API_LOOK(ShutdownOB);
    LUMENO_HOST_API_LOOK(GetDevCaps);
    LUMENO_HOST_API_LOOK(GetDriverCaps);
    LUMENO_HOST_API_LOOK(GetVersionInfo);
    LUMENO_HOST_API_LOOK(GetNumPorts);
    LUMENO_HOST_API_LOOK(GetNumChannels);
    LUMENO_HOST_API_LOOK(GetPortCaps);
    LUMENO_HOST_API_LOOK(GetDMXBuffer);
    LUMENO_HOST_API_LOOK(GetPortBuffer);
    LUMENO_HOST_API_LOOK(LockPortBuffer);
    LUMENO_HOST_API_LOOK(UnlockPortBuffer);
    LUMENO_HOST_API_LOOK(ClearProgrammer);
    LUMENO_HOST_API_LOOK(SelectNone);
    LUMENO_HOST_API_LOOK(SelectFixture);
    LUMENO_HOST_API_LOOK(DeselectFixture);
    LUMENO_HOST_API_LOOK(KnockoutFixture);
    LUMENO_HOST_API_LOOK(SetFixtureIntensity);
    LUMENO_HOST_API_LOOK(SetFixturePanTilt);
    LUMENO_HOST_API_LOOK(SendMIDI);
    LUMENO_HOST_API_LOOK(ServiceDevices);
    LUMENO_HOST_API_LOOK(StartPatch);
    LUMENO_HOST_API_LOOK(SendPatch);
    LUMENO_HOST_API_LOOK(FinishPatch);
    LUMENO_HOST_API_LOOK(ClearPatch);
    LUMENO_HOST_API_LOOK(GetBrandingBitmap);
    LUMENO_HOST_API_LOOK(GetBrandingString);
#undef LUMENO_HOST_API_LOOK
    return missing;
}

// Loads the library as a host does (dlopen, RTLD_NOW | RTLD_LOCAL) and fills
// every export. Null when it does not load or lacks an export; failures then
// holds the lines to report: "cannot load <path>: <reason>", or one
// "missing export <name>" a name.
inline void* Load(const std::string& path, Exports& exports, std::vector<std::string>& failures)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        failures.push_back("cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason"));
        return nullptr;
    }
    const std::vector<std::string> missing = ResolveExports(library, exports);
    if (missing.empty())
        return library;
    for (const std::string& name : missing)
        failures.push_back("missing export " + name);
    dlclose(library);
    return nullptr;
}

// Load, with each failure line written to the standard error stream.
inline void* LoadReportingFailures(const std::string& path, Exports& exports)
{
    std::vector<std::string> failures;
    void* library = Load(path, exports, failures);
    for (const std::string& failure : failures)
        std::fprintf(stderr, "%s\n", failure.c_str());
    return library;
}

// The build tree's library, when this tree builds one (lumeno_host_tool
// defines its path for the program).
#ifdef LUMENO_LIBRARY_PATH
constexpr const char* kBuiltLibrary = LUMENO_LIBRARY_PATH;
#else
constexpr const char* kBuiltLibrary = nullptr;
#endif

// The library a tool of this tree loads when given none: the first readable
// one of <bin>/../lib/liblumeno.so, <bin>/liblumeno.so and builtPath (the
// build tree's own, when known), <bin> being the running program's folder;
// the first of them when none is.
inline std::string DefaultLibraryPath(const char* builtPath)
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string bin = error || !exe.has_parent_path() ? std::string(".") : exe.parent_path().string();
    std::vector<std::string> candidates = {bin + "/../lib/liblumeno.so", bin + "/liblumeno.so"};
    if (builtPath != nullptr)
        candidates.push_back(builtPath);
    for (const std::string& candidate : candidates)
        if (std::ifstream(candidate).good())
            return candidate;
    return candidates.front();
}

// What a tool's --library option says of it.
constexpr const char* kLibraryOptionText =
    "The library to load; default: the first that exists of <bin>/../lib/liblumeno.so, <bin>/liblumeno.so and the "
    "liblumeno.so of this build tree (<bin>: this program's folder).";

} // namespace LumenoHostApi
