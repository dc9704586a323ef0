#pragma once
// The root of the framework's exceptions. Each one carries a wide message and
// the return addresses of the stack where it was made, so that a handler can
// tell where a failure came from. Symbols are looked up only when the stack
// text is asked for.
//
// It deliberately does not derive from std::exception: handlers catch it by
// its own type.

#include "kivlib/string.h"

#include <cstdint>

namespace kiv {

class exception {
public:
    static constexpr unsigned kMaxFrames = 32;

    exception();
    // A null message gives an empty one.
    explicit exception(const char16_t* message);
    exception(const exception&) = default;
    exception& operator=(const exception&) = default;
    virtual ~exception();

    // The message, or the type's name when the message is empty.
    virtual wstring what() const;

    // The readable name of the object's dynamic type, e.g. "kiv::boundary".
    wstring type_name() const;

    // One line per captured frame, leaving out the capture's own frame;
    // maxLines 0 means no limit.
    wstring stack_trace(unsigned maxLines = 0) const;

    unsigned frame_count_for_testing() const { return m_frameCount; }
    const uintptr_t* frames() const { return m_frames; }

private:
    void capture();

    wstring m_message;
    uint32_t m_frameCount = 0;
    uintptr_t m_frames[kMaxFrames] = {};
};

// The general kinds; they differ only by type.
class runtime : public exception {
public:
    explicit runtime(const char16_t* message) : exception(message) {}
};

class boundary : public exception {
public:
    explicit boundary(const char16_t* message) : exception(message) {}
};

class invalid : public exception {
public:
    explicit invalid(const char16_t* message) : exception(message) {}
};

} // namespace kiv
