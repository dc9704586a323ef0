// Finding a program beside the module this code is linked into.

#include "os/posix/process_posix_internal.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace Os {
namespace ProcessDetail {
namespace {

// The directory of the module this code is linked into: the shared library,
// or the program itself when linked statically. A bare program name is looked
// for there first, so that helper programs installed beside it are found.
std::string FindModuleDirectory()
{
    Dl_info info{};
    link_map* module = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&FindModuleDirectory), &info, reinterpret_cast<void**>(&module),
                RTLD_DL_LINKMAP) == 0 || module == nullptr)
        return {};
    // The main program's entry has no name.
    std::string path = (module->l_name != nullptr && module->l_name[0] != '\0')
                           ? std::string(module->l_name)
                           : ReadExecutablePath(static_cast<unsigned>(::getpid()));
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const std::string& ModuleDirectory()
{
    static const std::string directory = FindModuleDirectory();
    return directory;
}

} // namespace

std::string FindBesideModule(const std::string& name)
{
    if (ModuleDirectory().empty())
        return {};
    const std::string path = ModuleDirectory() + "/" + name;
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return {};
    return path;
}

} // namespace ProcessDetail
} // namespace Os
