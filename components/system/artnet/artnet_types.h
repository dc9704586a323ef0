#pragma once
// The Art-Net component's entries in the type registry: ArtNet::UniverseAddress
// (1124), ArtNet::Address (1125) and the alias 1123 of a node address.

namespace ArtNet {

// Does nothing. A reference to it links the registrations of
// artnet_types.cpp into a program, where a static archive would otherwise
// leave them out.
void LinkRegisteredTypes();

} // namespace ArtNet
