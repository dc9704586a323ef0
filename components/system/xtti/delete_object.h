#pragma once
// The Delete slot of persistent classes with a virtual destructor.

#include "xtti/type_reg.h"

namespace xtti {

// Destroys and frees an object made by New or Clone through T's virtual
// destructor, so an object of a type derived from T goes whole; null does
// nothing.
template <typename T>
void delete_object(void* object, const type_reg&)
{
    delete static_cast<T*>(object);
}

} // namespace xtti
