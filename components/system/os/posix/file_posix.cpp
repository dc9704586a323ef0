#include "os/file.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace Os {

namespace {

// The result is an int, so one call never moves more than INT_MAX bytes.
size_t ClampedCount(unsigned n) { return n > INT_MAX ? size_t(INT_MAX) : size_t(n); }

} // namespace

int ReadFileBytes(void* buffer, unsigned n, int file)
{
    for (;;) {
        const ssize_t got = ::read(file, buffer, ClampedCount(n));
        if (got >= 0)
            return static_cast<int>(got);
        if (errno != EINTR)
            return -1;
    }
}

int WriteFileBytes(const void* buffer, unsigned n, int file)
{
    // write(2) may stop short; a file write either writes everything or fails.
    const size_t count = ClampedCount(n);
    const char* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(file, bytes + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return -1;
        done += static_cast<size_t>(put);
    }
    return static_cast<int>(done);
}

} // namespace Os
