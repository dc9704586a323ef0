/*
 * Builds exceptions that record their call stack's return addresses when made, and turn them into
 * text only when asked. what() falls back to the demangled dynamic type name when no message was
 * given.
 */
#include "kivlib/exception.h"

#include "os/stack_trace.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace kiv {

exception::exception()
{
    capture();
}

exception::exception(const char16_t* message)
{
    m_message.assign(message);
    capture();
}

exception::~exception() = default;

void exception::capture()
{
    m_frameCount = Os::CaptureStackTrace(m_frames);
}

wstring exception::what() const
{
    if (!m_message.empty())
        return m_message;
    return type_name();
}

wstring exception::type_name() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The unique_ptr frees the buffer that __cxa_demangle allocates; when demangling fails, the
    // mangled name is used as it is.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return wstring(status == 0 && readable ? readable.get() : mangled);
}

wstring exception::stack_trace(unsigned maxLines) const
{
    // Frame 0 lies in the stack capture itself.
    const std::string lines = Os::FormatStackTrace(m_frames, m_frameCount, 1, maxLines);
    wstring text;
    text.append(lines.data(), lines.size());
    return text;
}

} // namespace kiv
