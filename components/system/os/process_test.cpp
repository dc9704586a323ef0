#include "os/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const kNameFileVariable = "OS_PROCESS_TEST_NAME_FILE";

// Started by the test below under another name, the program only writes the
// name that it finds for itself (UTF-16 units) and ends.
const bool g_reportedOwnName = [] {
    const char* file = std::getenv(kNameFileVariable);
    if (file == nullptr)
        return false;
    const std::u16string name = Os::Process::GetCurrentProcessName();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(name.data()),
               static_cast<std::streamsize>(name.size() * sizeof(char16_t)));
    std::exit(0);
}();

std::u16string ReadUnits(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string units(bytes.size() / 2, u'\0');
    bytes.copy(reinterpret_cast<char*>(&units[0]), units.size() * 2);
    return units;
}

TEST(ProcessName, OfTheTestProgramIsItsExecutablesBaseName)
{
    // The build names the test program after its source.
    EXPECT_EQ(Os::Process::GetCurrentProcessName(), u"os_process_test");
}

TEST(ProcessName, IsTheWholeFileNameNotTheShortCommandName)
{
    // A second name for this program, longer than the kernel's 15-byte
    // command name and with a character outside ASCII.
    const fs::path dir = fs::temp_directory_path() / ("os_process_test." + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const fs::path program = dir / "a program name longer than fifteen bytes \xc3\xa9.bin";
    const fs::path nameFile = dir / "name";
    std::error_code error;
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), program, error);
    if (error)
        fs::copy_file(fs::read_symlink("/proc/self/exe"), program);

    const std::string command =
        std::string(kNameFileVariable) + "='" + nameFile.string() + "' '" + program.string() + "'";
    const int status = std::system(command.c_str());
    const std::u16string name = ReadUnits(nameFile);
    fs::remove_all(dir);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(name, u"a program name longer than fifteen bytes \u00e9.bin");
}

TEST(ProcessName, OfAnIdWithoutAProcessIsEmpty)
{
    unsigned pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_GT(pidMax, 0u);
    for (unsigned id : {0u, pidMax, 0xFFFFFFFFu})
        EXPECT_EQ(Os::Process::GetProcessName(id), u"") << "id " << id;
}

} // namespace
