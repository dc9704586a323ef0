#pragma once
// The host's side of liblumeno.so: the library's 34 C exports (from the
// table in lumeno_host_interface.h) looked up by name, the loading itself,
// and where a tool of this tree finds the built library. A host links nothing
// of the library's code, so this header needs only its neighbour, <dlfcn.h>
// and the standard library.
// What each export does and answers, and from which thread, is said above
// the table in lumeno_host_interface.h.

#include "lumeno_host_interface.h"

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

// The detection list's layout as byte offsets, for a host that reads it as
// bytes.
constexpr size_t kDetectListHeader = offsetof(DetectList, entries);
constexpr int32_t kDetectEntries = kDevices;
constexpr size_t kDetectEntrySize = sizeof(DetectEntry);
constexpr size_t kEntryNameOffset = offsetof(DetectEntry, name);
constexpr size_t kEntryDescriptionOffset = offsetof(DetectEntry, description);
constexpr size_t kEntryPortOffset = offsetof(DetectEntry, port);
constexpr size_t kEntryTextSize = sizeof(DetectEntry::port);

struct Exports {
#define LUMENO_HOST_API_MEMBER(name, result, parameters) result(*name) parameters;
    LUMENO_HOST_API_EXPORTS(LUMENO_HOST_API_MEMBER)
#undef LUMENO_HOST_API_MEMBER
};

// The export names, in the order of the list.
inline constexpr const char* kExportNames[] = {
#define LUMENO_HOST_API_NAME(name, result, parameters) #name,
    LUMENO_HOST_API_EXPORTS(LUMENO_HOST_API_NAME)
#undef LUMENO_HOST_API_NAME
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
#define LUMENO_HOST_API_LOOK(name, result, parameters) detail::Look(library, #name, exports.name, missing);
    LUMENO_HOST_API_EXPORTS(LUMENO_HOST_API_LOOK)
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
