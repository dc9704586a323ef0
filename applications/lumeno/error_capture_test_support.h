#pragma once
// What the process writes to standard error, where the library's log lines
// go, and the lines of it that are not the library's.

#include <cstdio>
#include <string>
#include <vector>

namespace LumenoHost {
namespace test_support {

// All that the file holds, read without moving its offset.
std::string FileText(int fd);

// What the process writes to standard error while the capture lives.
class ErrorCapture {
public:
    ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    ~ErrorCapture();

    std::string Text();

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

// The lines of a capture that are not the library's log lines: what Qt,
// GLib or anything else printed.
std::vector<std::string> ForeignLines(const std::string& text);

} // namespace test_support
} // namespace LumenoHost
