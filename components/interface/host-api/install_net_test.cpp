// The install a host or a packager makes: `cmake --install` of this build
// into a temporary prefix holds the library, the dialogue program where the
// library looks for it and the host's loader header, nothing else, and each
// of them works from the prefix with nothing of the build tree around.

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    std::string output;
    std::string errors;
};

// What a host's process would have: the system's PATH, no library path, no
// display, no folder of the build; the sanitizer settings go through.
QProcessEnvironment CleanEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const QString variable = QString::fromLatin1(name);
        if (system.contains(variable))
            environment.insert(variable, system.value(variable));
    }
    return environment;
}

// The bound only keeps a hung program from hanging the test.
ProgramRun RunProgram(const std::string& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = CleanEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.start(QString::fromStdString(program), arguments);
    ProgramRun run;
    run.finished = process.waitForFinished(120000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(-1);
    }
    run.status = process.exitStatus();
    run.code = process.exitCode();
    run.output = process.readAllStandardOutput().toStdString();
    run.errors = process.readAllStandardError().toStdString();
    return run;
}

bool EndedWithCode(const ProgramRun& run, int code)
{
    return run.finished && run.status == QProcess::NormalExit && run.code == code;
}

std::string Describe(const ProgramRun& run)
{
    return "finished " + std::to_string(run.finished) + ", crashed " +
           std::to_string(run.status == QProcess::CrashExit) + ", code " + std::to_string(run.code) +
           "\nstdout:\n" + run.output + "stderr:\n" + run.errors;
}

// The value of the "name=value" line of a program's output; empty when none.
std::string ValueOf(const std::string& output, const std::string& name)
{
    std::istringstream lines(output);
    const std::string key = name + "=";
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    }
    return {};
}

// The search paths (DT_RPATH, DT_RUNPATH) in the dynamic section of a 64-bit
// ELF file; false when the file has no readable dynamic section.
bool ReadSearchPaths(const std::string& path, std::vector<std::string>& paths)
{
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error)
        return false;
    std::vector<char> file(size);
    if (!std::ifstream(path, std::ios::binary).read(file.data(), static_cast<std::streamsize>(size)))
        return false;
    Elf64_Ehdr header{};
    if (file.size() < sizeof header)
        return false;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    auto section = [&](size_t index, Elf64_Shdr& out) {
        const size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (index >= header.e_shnum || at + sizeof out > file.size())
            return false;
        std::memcpy(&out, file.data() + at, sizeof out);
        return out.sh_offset + out.sh_size <= file.size();
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr dynamic{};
        Elf64_Shdr strings{};
        if (!section(i, dynamic) || dynamic.sh_type != SHT_DYNAMIC)
            continue;
        if (!section(dynamic.sh_link, strings))
            return false;
        for (size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            std::memcpy(&entry, file.data() + dynamic.sh_offset + at, sizeof entry);
            if (entry.d_tag != DT_RPATH && entry.d_tag != DT_RUNPATH)
                continue;
            if (entry.d_un.d_val >= strings.sh_size)
                return false;
            const char* text = file.data() + strings.sh_offset + entry.d_un.d_val;
            paths.emplace_back(text, strnlen(text, strings.sh_size - entry.d_un.d_val));
        }
        return true;
    }
    return false;
}

// One install for all the tests of a process.
class HostInstall : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_prefix.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/lumeno-install-XXXXXX")));
        const QStringList arguments = {QStringLiteral("--install"), QStringLiteral(LUMENO_BINARY_DIR),
                                       QStringLiteral("--prefix"), s_prefix->path()};
        s_install = RunProgram(LUMENO_CMAKE_COMMAND, arguments, QProcessEnvironment::systemEnvironment());
    }
    static void TearDownTestSuite() { s_prefix.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_prefix->isValid());
        ASSERT_TRUE(EndedWithCode(s_install, 0)) << Describe(s_install);
    }

    static std::string Prefix() { return s_prefix->path().toStdString(); }
    static std::string LibraryFolder() { return Prefix() + "/" LUMENO_INSTALL_LIBDIR; }
    static std::string Library() { return LibraryFolder() + "/liblumeno.so"; }
    static std::string DialogueProgram() { return LibraryFolder() + "/lumeno-dialogue"; }

    // The small host loads, starts and stops the installed library.
    static ProgramRun RunHost()
    {
        return RunProgram(LUMENO_INSTALL_HOST, {QString::fromStdString(Library())});
    }

private:
    static std::unique_ptr<QTemporaryDir> s_prefix;
    static ProgramRun s_install;
};

std::unique_ptr<QTemporaryDir> HostInstall::s_prefix;
ProgramRun HostInstall::s_install;

TEST_F(HostInstall, LaysOutTheLibraryTheDialogueProgramBesideItAndTheLoaderHeadersOnly)
{
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Prefix())) {
        if (!entry.is_directory())
            files.insert(fs::relative(entry.path(), Prefix()).string());
    }
    const std::set<std::string> expected = {
        LUMENO_INSTALL_LIBDIR "/liblumeno.so",
        LUMENO_INSTALL_LIBDIR "/lumeno-dialogue",
        LUMENO_INSTALL_INCLUDEDIR "/lumeno_host_api.h",
        LUMENO_INSTALL_INCLUDEDIR "/lumeno_host_interface.h",
    };
    EXPECT_EQ(files, expected);
    EXPECT_EQ(::access(DialogueProgram().c_str(), X_OK), 0);
}

TEST_F(HostInstall, NeitherBinarySearchesTheBuildOrSourceTree)
{
    for (const std::string& binary : {Library(), DialogueProgram()}) {
        SCOPED_TRACE(binary);
        std::vector<std::string> paths;
        ASSERT_TRUE(ReadSearchPaths(binary, paths));
        for (const std::string& path : paths) {
            EXPECT_EQ(path.find(LUMENO_BINARY_DIR), std::string::npos) << path;
            EXPECT_EQ(path.find(LUMENO_SOURCE_DIR), std::string::npos) << path;
        }
    }
}

// A host builds against the installed header and nothing else.
TEST_F(HostInstall, TheLoaderHeaderCompilesOnItsOwn)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const std::string source = work.path().toStdString() + "/host.cpp";
    std::ofstream(source) << "#include <lumeno_host_api.h>\n"
                             "int main()\n"
                             "{\n"
                             "    LumenoHostApi::Exports exports{};\n"
                             "    std::vector<std::string> failures;\n"
                             "    return LumenoHostApi::Load(\"liblumeno.so\", exports, failures) != nullptr ? 0 : 1;\n"
                             "}\n";
    const QString include = QString::fromStdString(Prefix() + "/" LUMENO_INSTALL_INCLUDEDIR);
    const QStringList arguments = {QStringLiteral("-std=c++17"),    QStringLiteral("-Wall"),
                                   QStringLiteral("-Wextra"),       QStringLiteral("-Werror"),
                                   QStringLiteral("-fsyntax-only"), QStringLiteral("-I") + include,
                                   QString::fromStdString(source)};
    const ProgramRun compile = RunProgram(LUMENO_CXX_COMPILER, arguments, QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(EndedWithCode(compile, 0)) << Describe(compile);
}

TEST_F(HostInstall, AHostLoadsAndStartsTheInstalledLibrary)
{
    const ProgramRun host = RunHost();
    ASSERT_TRUE(EndedWithCode(host, 0)) << Describe(host);
    const std::string loaded = ValueOf(host.output, "library");
    ASSERT_FALSE(loaded.empty()) << Describe(host);
    EXPECT_EQ(fs::canonical(loaded), fs::canonical(Library()));
    EXPECT_FALSE(ValueOf(host.output, "version").empty()) << Describe(host);
}

// No export of the library shows a box (only its trap does, for a state that
// cannot occur), so the test starts the dialogue program as the library's
// dialogue hook does: by its bare name, from the folder of the library the
// host loaded, with the hook's command line. On a platform that draws on no
// screen the program answers at once with the escape value.
TEST_F(HostInstall, TheDialogueProgramBesideTheLoadedLibraryAnswersOnAHeadlessPlatform)
{
    const ProgramRun host = RunHost();
    ASSERT_TRUE(EndedWithCode(host, 0)) << Describe(host);
    const std::string loaded = ValueOf(host.output, "library");
    ASSERT_FALSE(loaded.empty()) << Describe(host);
    const std::string program = fs::canonical(loaded).parent_path().string() + "/lumeno-dialogue";
    // What the library asks of the file before it starts it.
    struct stat facts {};
    ASSERT_EQ(::stat(program.c_str(), &facts), 0) << program;
    ASSERT_TRUE(S_ISREG(facts.st_mode));
    ASSERT_EQ(::access(program.c_str(), X_OK), 0);

    // Os::Dialogue's words for a question with three buttons, escape 2 and
    // the do-not-ask box, after the library's quoting is undone.
    const QStringList arguments = {
        QStringLiteral("-icon=4"),
        QStringLiteral("-default=0"),
        QStringLiteral("-escape=2"),
        QStringLiteral("-message=Keep the patch \"Stage A\"?"),
        QStringLiteral("-caption=Lumeno"),
        QStringLiteral("-button0=Yes"),
        QStringLiteral("-button1=No"),
        QStringLiteral("-button2=Cancel"),
        QStringLiteral("-dontask"),
    };
    // The last one starts Qt: the system's platform plugins, the X one
    // failing on a display no server serves and handing over to offscreen.
    const struct {
        std::vector<std::pair<const char*, const char*>> variables;
        bool qtStarts;
    } cases[] = {
        {{{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {{{"QT_QPA_PLATFORM", "minimal"}}, false},
        {{{"QT_QPA_PLATFORM", "xcb;offscreen"}, {"DISPLAY", ":4093"}}, true},
    };
    // Qt's runtime folder, which it would otherwise make under /tmp.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const std::string answer = "Lumeno: Keep the patch \"Stage A\"?\n";
    for (const auto& c : cases) {
        QProcessEnvironment environment = CleanEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        std::string trace;
        for (const auto& variable : c.variables) {
            environment.insert(QString::fromLatin1(variable.first), QString::fromLatin1(variable.second));
            trace += std::string(variable.first) + "=" + variable.second + " ";
        }
        SCOPED_TRACE(trace);
        if (c.qtStarts && fs::exists("/tmp/.X11-unix/X4093"))
            continue;
        const ProgramRun box = RunProgram(program, arguments, environment);
        EXPECT_TRUE(EndedWithCode(box, 2)) << Describe(box);
        if (c.qtStarts)
            EXPECT_NE(box.errors.find(answer), std::string::npos) << box.errors;  // among Qt's lines
        else
            EXPECT_EQ(box.errors, answer);
    }
}

} // namespace
