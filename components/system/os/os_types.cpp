#include "os/os_types.h"

#include "xtti/type_reg.h"

namespace Os {

void LinkRegisteredTypes() {}

namespace {

// Stored files carry these codes; they stand for "unsigned int" (22).
const xtti::RegisterAlias g_alias86(86, 22);
const xtti::RegisterAlias g_alias87(87, 22);

} // namespace

} // namespace Os
