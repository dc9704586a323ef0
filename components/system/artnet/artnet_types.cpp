#include "artnet/artnet_types.h"

#include "artnet/universe_address.h"
#include "xtti/binary_archive.h"
#include "xtti/delete_object.h"
#include "xtti/text_forms.h"
#include "xtti/type_reg.h"

#include <cstddef>
#include <cstdint>

namespace ArtNet {

void LinkRegisteredTypes() {}

namespace {

constexpr uint32_t kUniverseAddressCode = 1124;
constexpr uint32_t kAddressCode = 1125;
// A node address: an alias of "unsigned int" through 1135.
constexpr uint32_t kNodeAddressCode = 1123;
constexpr uint32_t kUnsignedShortCode = 20;

// Both classes have a virtual destructor, so they are not standard-layout and
// offsetof is only conditionally supported; with single, non-virtual
// inheritance and public members the supported compilers give the real
// offsets as constants.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr uint16_t kSubNetOffset = offsetof(UniverseAddress, m_subNetIndex);
constexpr uint16_t kUniverseOffset = offsetof(UniverseAddress, m_universeIndex);
constexpr uint16_t kNodeAddressOffset = offsetof(Address, m_nodeAddress);
constexpr uint16_t kUniverseAddressOffset = offsetof(Address, m_universeAddress);
#pragma GCC diagnostic pop

void* NewUniverseAddress(const xtti::type_reg&) { return new UniverseAddress(); }

void* CloneUniverseAddress(const void* object, const xtti::type_reg&)
{
    return new UniverseAddress(*static_cast<const UniverseAddress*>(object));
}

void* NewAddress(const xtti::type_reg&) { return new Address(); }

void* CloneAddress(const void* object, const xtti::type_reg&)
{
    return new Address(*static_cast<const Address*>(object));
}

const xtti::class_entry kUniverseAddressEntries[] = {
    {kSubNetOffset, 0, kUnsignedShortCode, 2388, u"m_subNetIndex", 0},
    {kUniverseOffset, 0, kUnsignedShortCode, 2389, u"m_universeIndex", 0},
};
const xtti::class_layout kUniverseAddressLayout = {2, 0, kUniverseAddressEntries, 0, nullptr};

const xtti::class_entry kAddressEntries[] = {
    {kNodeAddressOffset, 0, kNodeAddressCode, 2390, u"m_nodeAddress", 0},
    {kUniverseAddressOffset, 0, kUniverseAddressCode, 2391, u"m_universeAddress", 0},
};
const xtti::class_layout kAddressLayout = {2, 0, kAddressEntries, 0, nullptr};

// The class forms of the archives, and made, copied and deleted whole; the
// registry neither compares nor shows them.
const xtti::type_reg g_universeAddressType(kUniverseAddressCode, "ArtNet::UniverseAddress", sizeof(UniverseAddress),
                                           0, &kUniverseAddressLayout, nullptr, xtti::save_class, xtti::load_class,
                                           xtti::save_class_text, xtti::load_class_text, nullptr, nullptr,
                                           NewUniverseAddress, xtti::delete_object<UniverseAddress>,
                                           CloneUniverseAddress, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, 0);

const xtti::type_reg g_addressType(kAddressCode, "ArtNet::Address", sizeof(Address), 0, &kAddressLayout, nullptr,
                                   xtti::save_class, xtti::load_class, xtti::save_class_text, xtti::load_class_text,
                                   nullptr, nullptr, NewAddress, xtti::delete_object<Address>, CloneAddress, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, 0);

const xtti::RegisterAlias g_nodeAddressAlias(kNodeAddressCode, 1135);

} // namespace

} // namespace ArtNet
