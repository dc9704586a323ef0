#pragma once
// The messaging component's entries in the type registry: Vek::DeviceId
// (1177), Vek::Guid (1149) and the aliases 1147 and 1148 of its node type and
// index; and the names of the programs that a node type denotes.

#include "messaging/guid.h"

#include <cstdint>

namespace Vek {

// Indexed by Guid::m_nodeType; the last row stands for no valid program.
constexpr uint32_t ProgramCount = Guid::NoProgram + 1;
extern const char* const ProgramNames[ProgramCount];

// Does nothing. A reference to it links the registrations of
// messaging_types.cpp into a program, where a static archive would otherwise
// leave them out.
void LinkRegisteredTypes();

} // namespace Vek
