#pragma once
// The failures of the object archives' streams.

#include "kivlib/exception.h"

#include <cstdint>

namespace kiv {

// The base of the stream failures; never thrown by itself.
class stream_failure : public runtime {
public:
    explicit stream_failure(const char16_t* message) : runtime(message) {}
};

// A text archive file that cannot be read or written as it must.
class archive_failure : public stream_failure {
public:
    // "Error file '<fileName>': <message>"; a null name reads as empty, a null
    // message as "unknown".
    archive_failure(const char16_t* fileName, const char16_t* message);
    // "Error file '<fileName>', line <line>: <message>".
    archive_failure(const char16_t* fileName, uint32_t line, const char16_t* message);
};

// A start tag of the text archive with the wrong type or data attribute, at
// the given nesting depth.
class tag_mismatch : public stream_failure {
public:
    explicit tag_mismatch(int32_t depth);

    int32_t depth() const { return m_depth; }

private:
    int32_t m_depth;
};

} // namespace kiv
