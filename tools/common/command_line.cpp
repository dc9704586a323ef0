/*
 * Wraps Qt's QCommandLineParser for the tools. The constructor adds the help and version options,
 * AddOption registers options that take a value, and Parse must run before ReadText, ReadNumber or
 * ReportBadValue. Parse returns false after printing help or the version, leaving the exit code as
 * it was. It also returns false on a bad command line, after printing the error and usage and
 * setting the exit code to 2. ReadUnsigned is the strict number parse that ReadNumber relies on.
 */
#include "command_line.h"

#include "kivlib/build_version.h"

#include <QCoreApplication>
#include <QStringList>

#include <charconv>
#include <cstdio>
#include <cstring>

namespace LumenoTool {

namespace {

QString VersionText()
{
    QString text = QStringLiteral("v%1.%2.%3").arg(kiv::kBuildMajor).arg(kiv::kBuildMinor).arg(kiv::kBuildPatch);
    if (kiv::kBuildBeta)
        text += QStringLiteral(" beta");
    return text + QStringLiteral(" (b %1)").arg(kiv::kBuildNumber);
}

void Write(FILE* stream, const QString& text)
{
    // Characters outside Latin-1 do not survive the conversion.
    const QByteArray bytes = text.toLatin1();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

CommandLine::CommandLine(const char* name, const char* description) : m_name(name)
{
    m_parser.setApplicationDescription(QString::fromLatin1(description));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
}

void CommandLine::AddOption(const char* name, const char* valueName, const char* description)
{
    m_parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description),
                                          QString::fromLatin1(valueName)));
}

bool CommandLine::Parse(int argc, char** argv)
{
    // Kept for WriteUsage, which may have to build a QCoreApplication from them.
    m_argc = argc;
    m_argv = argv;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    const bool parsed = m_parser.parse(arguments);
    // Qt adds --help-all for its own options, which no tool takes.
    if (parsed && (m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("help-all")))) {
        WriteUsage(stdout);
        return false;
    }
    if (parsed && m_parser.isSet(QStringLiteral("version"))) {
        Write(stdout, QString::fromLatin1(m_name) + QLatin1Char(' ') + VersionText() + QLatin1Char('\n'));
        return false;
    }
    QString error = m_parser.errorText();
    // Qt accepts positional arguments, so the first one is reported here as the error.
    if (parsed && !m_parser.positionalArguments().isEmpty())
        error = QStringLiteral("unexpected argument '%1'").arg(m_parser.positionalArguments().front());
    if (error.isEmpty())
        return true;
    Write(stderr, error + QLatin1Char('\n'));
    WriteUsage(stderr);
    m_exitCode = 2;
    return false;
}

bool CommandLine::ReadText(const char* name, std::string& value) const
{
    const QString option = QString::fromLatin1(name);
    if (!m_parser.isSet(option))
        return false;
    value = m_parser.value(option).toLatin1().toStdString();
    return true;
}

bool CommandLine::ReadNumber(const char* name, unsigned& value) const
{
    std::string text;
    // An absent option succeeds and leaves value as the caller set it; only a present but
    // malformed one fails.
    return !ReadText(name, text) || ReadUnsigned(text, value);
}

void CommandLine::ReportBadValue(const char* name) const
{
    std::string value;
    // Reads the value again for the message; an absent option prints as empty.
    ReadText(name, value);
    std::fprintf(stderr, "bad value for --%s: %s\n", name, value.c_str());
    WriteUsage(stderr);
}

bool CommandLine::IsStandardRequest(const char* item)
{
    // Matches only these exact spellings, not -h or --help-all.
    return std::strcmp(item, "--help") == 0 || std::strcmp(item, "--version") == 0;
}

void CommandLine::WriteUsage(FILE* stream) const
{
    // Qt's usage text names the program from the application object; one is
    // made only here, where the tool ends right after.
    if (QCoreApplication::instance() != nullptr) {
        Write(stream, m_parser.helpText());
        return;
    }
    // QCoreApplication takes argc by reference, so it gets a local copy and m_argc is left
    // unchanged.
    int argc = m_argc;
    QCoreApplication application(argc, m_argv);
    Write(stream, m_parser.helpText());
}

bool ReadUnsigned(const std::string& text, unsigned& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // from_chars takes no sign or spaces, and ptr must reach the end: "12x", "" and a value past
    // unsigned's range all fail.
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

} // namespace LumenoTool
