/*
 * Out-of-line virtual destructors for the two Art-Net address types.
 */
#include "artnet/universe_address.h"

namespace ArtNet {

UniverseAddress::~UniverseAddress() = default;

Address::~Address() = default;

} // namespace ArtNet
