/*
 * Captures standard error by pointing descriptor 2 at a temporary file, reads a file without
 * moving its offset, and splits captured text into lines, keeping those that do not parse as the
 * library's log lines.
 */
#include "error_capture_test_support.h"

#include <unistd.h>

namespace LumenoHost {
namespace test_support {
namespace {

// Whether the line is one of the library's log lines:
// "[<h:mm:ss.mmm> <program> <thread> <file>:<line>] <text>".
bool IsLogLine(const std::string& line)
{
    const size_t close = line.find("] ");
    if (line.empty() || line[0] != '[' || close == std::string::npos)
        return false;
    std::vector<std::string> fields;
    // Splits the bracketed prefix on spaces: "[1:02:03.456 prog main a.cpp:12] hi" gives four
    // fields, the last ending at "] ".
    for (size_t start = 1; start < close;) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos || end > close)
            end = close;
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() != 4 || fields[0].find_first_not_of("0123456789:.") != std::string::npos)
        return false;
    const size_t colon = fields[3].rfind(':');
    return colon != std::string::npos && colon + 1 < fields[3].size() &&
           fields[3].find_first_not_of("0123456789", colon + 1) == std::string::npos;
}

} // namespace

std::string FileText(int fd)
{
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    // pread leaves the offset alone, so standard error keeps appending to the capture at its end.
    for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, offset)) > 0; offset += n)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

ErrorCapture::ErrorCapture()
{
    std::fflush(stderr);
    m_file = std::tmpfile();
    m_saved = dup(STDERR_FILENO);
    // Text buffered before the capture is flushed to the old standard error; the saved duplicate
    // restores it in the destructor.
    dup2(fileno(m_file), STDERR_FILENO);
}

ErrorCapture::~ErrorCapture()
{
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    std::fclose(m_file);
}

std::string ErrorCapture::Text()
{
    std::fflush(stderr);
    return FileText(fileno(m_file));
}

std::vector<std::string> ForeignLines(const std::string& text)
{
    std::vector<std::string> foreign;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (!IsLogLine(line))
            foreign.push_back(line);
        // A trailing newline ends the loop without adding an empty line.
        start = end + 1;
    }
    return foreign;
}

} // namespace test_support
} // namespace LumenoHost
