/*
 * Builds Os::os_exception from a code with narrow or UTF-16 text; what() fills both into one
 * format string.
 */
#include "os/os_exception.h"

#include "kivlib/text.h"

namespace Os {

os_exception::os_exception(int code, const char* text) : m_code(code), m_text(text) {}

os_exception::os_exception(int code, const char16_t* text) : m_code(code)
{
    m_text.assign(text);
}

kiv::wstring os_exception::what() const
{
    kiv::text<char16_t> message(u"Os Error %1: %2");
    message.arg(m_code).arg(m_text);
    return kiv::wstring(message.c_str(), message.size());
}

} // namespace Os
