/*
 * Reads a small system file whole into a string through one descriptor, which ReadOnlyFile closes
 * on every return; ReadFirstLine reuses that whole read.
 */
#include "os/posix/text_file_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Os {

namespace {

// Closes the descriptor on every way out.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    int Get() const { return m_fd; }

private:
    const int m_fd;
};

} // namespace

bool ReadTextFile(const std::string& path, std::string& text)
{
    const ReadOnlyFile file(path);
    if (file.Get() < 0)
        return false;
    // Cleared only once the open succeeds, so a missing file leaves text untouched; a later failed
    // read leaves it partly filled.
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried, not taken as failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, static_cast<size_t>(n));
    }
}

bool ReadFirstLine(const std::string& path, std::string& line)
{
    std::string text;
    if (!ReadTextFile(path, text) || text.empty())
        return false;
    // With no line feed, find gives npos and substr keeps everything: "up" gives "up".
    line = text.substr(0, text.find('\n'));
    return true;
}

} // namespace Os
