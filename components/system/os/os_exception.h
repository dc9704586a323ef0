#pragma once
// An operating-system failure: the system's error code and its text, shown
// as "Os Error <code>: <text>".

#include "kivlib/exception.h"
#include "kivlib/string.h"

#include <cstdint>

namespace Os {

class os_exception : public kiv::exception {
public:
    // The text is widened byte by byte with sign extension; null gives an empty text.
    os_exception(int code, const char* text);
    os_exception(int code, const char16_t* text);

    // "Os Error %1: %2" filled with the code and the text; the base message takes no part.
    kiv::wstring what() const override;

    int code() const { return m_code; }
    const kiv::wstring& text() const { return m_text; }

private:
    int32_t m_code;
    kiv::wstring m_text;
};

} // namespace Os
