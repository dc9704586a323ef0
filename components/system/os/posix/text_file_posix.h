#pragma once
// Reading the system's small text files (/proc, /sys, /etc) whole. Each is
// opened close-on-exec: a host thread may fork and exec at any moment, and
// its child must not inherit a descriptor of ours.

#include <string>

namespace Os {

// The whole file, read to its end (the files of /proc and /sys report the
// size 0); false when it cannot be opened or a read fails.
bool ReadTextFile(const std::string& path, std::string& text);

// The file's first line without its line feed; false when the file cannot
// be read or is empty.
bool ReadFirstLine(const std::string& path, std::string& line);

} // namespace Os
