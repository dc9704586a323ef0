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

// A tool's whole main, for a tool whose standard output is a live report:
// it goes out line by line, also into a pipe or a file. The command line,
// with the options addOptions adds, is parsed and readOptions reads them into
// the tool's options, returning the name of the first option whose value is
// bad, or null; then run runs with them. The exit code: run's, or 0 after the
// usage or the version, 2 after a usage error or a bad value.
template <typename Options>
int RunReport(int argc, char** argv, const char* name, const char* description, void (*addOptions)(CommandLine&),
              const char* (*readOptions)(const CommandLine&, Options&), int (*run)(const Options&))
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CommandLine line(name, description);
    addOptions(line);
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    Options options;
    if (const char* bad = readOptions(line, options)) {
        line.ReportBadValue(bad);
        return 2;
    }
    return run(options);
}

} // namespace LumenoTool
