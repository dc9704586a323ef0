/*
 * Builds the registry's exception either from a type code, formatted into a fixed message, or from
 * a ready message.
 */
#include "xtti/unknown.h"

#include "kivlib/text.h"

namespace xtti {

namespace {

kiv::text<char16_t> NotRegistered(uint32_t code)
{
    kiv::text<char16_t> message(u"type code %1 is not registered");
    message.arg(code);
    return message;
}

} // namespace

unknown::unknown(uint32_t code) : kiv::runtime(NotRegistered(code).c_str()) {}

unknown::unknown(const char16_t* message) : kiv::runtime(message) {}

} // namespace xtti
