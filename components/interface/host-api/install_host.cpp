// The smallest host: loads the library named on its command line through
// the loader header, prints the file the loader took it from, starts it,
// reads its version and shuts it down. Exit code 0 when all of that worked.

#include "lumeno_host_api.h"

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: install_host LIBRARY\n");
        return 2;
    }
    LumenoHostApi::Exports exports{};
    void* library = LumenoHostApi::LoadReportingFailures(argv[1], exports);
    if (library == nullptr)
        return 1;
    // The file the export came from, so a caller sees which copy was loaded.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(exports.Init), &info) == 0 || info.dli_fname == nullptr) {
        std::fprintf(stderr, "no file holds Init\n");
        dlclose(library);
        return 1;
    }
    std::printf("library=%s\n", info.dli_fname);
    std::fflush(stdout);
    exports.Init();
    exports.StartDetectExt(0);
    int major = 0;
    int minor = 0;
    exports.GetVersionInfo(&major, &minor);
    std::printf("version=%d.%d\n", major, minor);
    exports.Shutdown();
    // The process ends with the library loaded, as most hosts do; unloading
    // is not what this host is for.
    return 0;
}
