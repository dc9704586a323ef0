#pragma once
// The Os layer's entries in the type registry: two aliases of "unsigned int".

namespace Os {

// Does nothing. A reference to it links the registrations of os_types.cpp
// into a program, where a static archive would otherwise leave them out.
void LinkRegisteredTypes();

} // namespace Os
