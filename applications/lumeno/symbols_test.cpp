// The symbol tables of the built liblumeno.so, read with nm: the dynamic
// table holds the host's 34 functions with C linkage and nothing else of
// ours, and the load-time diagnostics sources and type registrations are
// linked in.

#include "lumeno_host_api.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef LUMENO_LIBRARY
#error "LUMENO_LIBRARY must name the built liblumeno.so"
#endif

extern char** environ;

namespace {

// What nm writes to its standard output for these arguments; fails the test
// when nm cannot run or does not succeed.
std::string RunNm(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "nm");
    arguments.push_back(LUMENO_LIBRARY);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    pid_t child = 0;
    const int error = posix_spawnp(&child, "nm", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    if (error == 0) {
        char buffer[65536];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    if (error != 0) {
        ADD_FAILURE() << "nm could not be started: " << std::strerror(error);
        return {};
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nm failed";
    return output;
}

struct Symbol {
    char type;
    std::string name;
};

// nm's lines: address, type letter, name.
std::vector<Symbol> DynamicSymbols()
{
    std::vector<Symbol> symbols;
    std::istringstream lines(RunNm({"-D", "--defined-only"}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address;
        Symbol symbol;
        if (fields >> address >> symbol.type >> symbol.name)
            symbols.push_back(symbol);
    }
    return symbols;
}

// The names the host looks up.
const std::set<std::string>& HostFunctions()
{
    static const std::set<std::string> names(std::begin(LumenoHostApi::kExportNames),
                                             std::end(LumenoHostApi::kExportNames));
    return names;
}

TEST(LibrarySymbolsTest, ExportsExactlyTheHostFunctions)
{
    ASSERT_EQ(HostFunctions().size(), 34u);
    // The linker's own entry points may stand beside them.
    const std::set<std::string> linkerOwn = {"_init", "_fini"};
    std::set<std::string> exported;
    for (const Symbol& symbol : DynamicSymbols()) {
        if (linkerOwn.count(symbol.name) != 0)
            continue;
        EXPECT_EQ(HostFunctions().count(symbol.name), 1u) << "exported, but not a host function: " << symbol.name;
        // C linkage: the plain name, and code.
        EXPECT_EQ(symbol.name.find("_Z"), std::string::npos) << symbol.name;
        EXPECT_EQ(symbol.type, 'T') << symbol.name;
        exported.insert(symbol.name);
    }
    for (const std::string& name : HostFunctions())
        EXPECT_EQ(exported.count(name), 1u) << "not exported: " << name;
}

TEST(LibrarySymbolsTest, LinksTheLoadTimeDiagnosticsSources)
{
    const std::string symbols = RunNm({"-C"});
    // "Processes", "Hardware!Sensors" and "Quendal!Adapter".
    const char* const sources[] = {
        "Os::Diagnostics::Functor<Os::ProcessDiagnostics>::operator()",
        "Os::Diagnostics::Functor<Os::SensorDiagnostics>::operator()",
        "Os::Diagnostics::Functor<ArtNet::Adapter::(anonymous namespace)::ReportSource>::operator()",
    };
    for (const char* source : sources)
        EXPECT_NE(symbols.find(source), std::string::npos) << source;
}

// Each component's static type descriptors and alias registrars sit in a file
// that nothing in the library calls; one left out registers nothing at load.
TEST(LibrarySymbolsTest, LinksTheTypeRegistrationsOfEveryComponent)
{
    const std::string symbols = RunNm({"-C"});
    const char* const registrations[] = {
        // The registry's own table: a number, a container, a class and an alias.
        "xtti::(anonymous namespace)::g_unsignedIntType",
        "xtti::(anonymous namespace)::g_byteVectorType",
        "xtti::(anonymous namespace)::g_dateType",
        "xtti::(anonymous namespace)::g_alias1135",
        "ArtNet::(anonymous namespace)::g_universeAddressType",
        "ArtNet::(anonymous namespace)::g_addressType",
        "ArtNet::(anonymous namespace)::g_nodeAddressAlias",
        "Os::(anonymous namespace)::g_alias86",
        "Os::(anonymous namespace)::g_alias87",
        "Vek::(anonymous namespace)::g_deviceIdType",
        "Vek::(anonymous namespace)::g_guidType",
        "Vek::(anonymous namespace)::g_nodeTypeAlias",
        "Vek::ProgramNames",
    };
    for (const char* registration : registrations)
        EXPECT_NE(symbols.find(registration), std::string::npos) << registration;
}

} // namespace
