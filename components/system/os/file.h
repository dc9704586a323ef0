#pragma once
// Plain reads and writes on an open file, and the file-name part of a path.
// A file handle here is an open file descriptor.

#include "kivlib/string.h"

namespace Os {

// Reads up to n bytes at the file's position; the count read (0 at the end
// of the file), or -1 when the read fails.
int ReadFileBytes(void* buffer, unsigned n, int file);

// Writes n bytes at the file's position; the count written, or -1 when the
// write fails.
int WriteFileBytes(const void* buffer, unsigned n, int file);

// The part of path after its last back slash or slash; with
// dropTrailingSeparator, one separator at the very end is removed first, so a
// directory path gives the directory's name.
inline kiv::wstring FileName(const char16_t* path, bool dropTrailingSeparator)
{
    kiv::wstring name(path == nullptr ? u"" : path);
    auto isSeparator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    if (dropTrailingSeparator && !name.empty() && isSeparator(name.back()))
        name.pop_back();
    for (auto i = name.size(); i > 0; --i) {
        if (isSeparator(name[i - 1]))
            return kiv::wstring(name.substr(i));
    }
    return name;
}

} // namespace Os
