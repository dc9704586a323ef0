#pragma once
// The command line of a tool, in Qt's option style: "--name value" or
// "--name=value", -h/--help for the usage, -v/--version for this build's
// version, and no positional arguments. Every text is Latin-1, so each byte
// of a path or of a bad value comes back as it was given.
//
// It touches no process-wide Qt state on a normal run: a tool that loads
// the library, which makes its own application object, must find none.

#include <QCommandLineParser>
#include <QString>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace LumenoTool {

class CommandLine {
public:
    CommandLine(const char* name, const char* description);

    // An option with a value; the description says its default.
    void AddOption(const char* name, const char* valueName, const char* description);

    // False when the tool must end at once with ExitCode(): 0 after the
    // usage or the version was printed, 2 after an error, which goes with
    // the usage to the standard error stream.
    bool Parse(int argc, char** argv);
    int ExitCode() const { return m_exitCode; }

    // Each leaves value alone when the option is not given. ReadText is
    // true when it is given; ReadNumber is false when it is given and its
    // value is not a decimal number.
    bool ReadText(const char* name, std::string& value) const;
    bool ReadNumber(const char* name, unsigned& value) const;

    // Writes "bad value for --<name>: <value>" and the usage to the standard
    // error stream; the tool then ends with exit code 2.
    void ReportBadValue(const char* name) const;

    // True for an item that asks only for the usage or the version.
    static bool IsStandardRequest(const char* item);

private:
    void WriteUsage(FILE* stream) const;

    const char* m_name;
    QCommandLineParser m_parser;
    int m_argc = 0;
    char** m_argv = nullptr;
    int m_exitCode = 0;
};

// "123": digits only, within unsigned.
bool ReadUnsigned(const std::string& text, unsigned& value);

// The start of a tool whose standard output is a live report: it goes out
// line by line, also into a pipe or a file; then the command line, with the
// options addOptions adds, is parsed and readOptions reads them. That returns
// the name of the first option whose value is bad, or null. A value when the
// tool must end at once with it: 0 after the usage or the version, 2 after a
// usage error or a bad value.
std::optional<int> StartReport(const char* name, const char* description, int argc, char** argv,
                               void (*addOptions)(CommandLine&),
                               const std::function<const char*(const CommandLine&)>& readOptions);

// A tool's whole main: StartReport into the tool's options, then run with
// them unless the tool must end at once; the exit code.
template <typename Options>
int RunReport(int argc, char** argv, const char* name, const char* description, void (*addOptions)(CommandLine&),
              const char* (*readOptions)(const CommandLine&, Options&), int (*run)(const Options&))
{
    Options options;
    if (const std::optional<int> exitCode =
            StartReport(name, description, argc, argv, addOptions,
                        [&](const CommandLine& line) { return readOptions(line, options); }))
        return *exitCode;
    return run(options);
}

} // namespace LumenoTool
