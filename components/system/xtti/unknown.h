#pragma once
// The registry's exception: a type code that is not registered, or another
// failure to find a type.

#include "kivlib/exception.h"

#include <cstdint>

namespace xtti {

class unknown : public kiv::runtime {
public:
    // "type code <code> is not registered".
    explicit unknown(uint32_t code);
    // A ready message; null gives an empty one.
    explicit unknown(const char16_t* message);
};

} // namespace xtti
