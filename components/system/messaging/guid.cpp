#include "messaging/guid.h"

#include <cstddef>

namespace Vek {

Guid::~Guid() = default;

namespace {

// Guid has a virtual destructor, so it is not standard-layout and offsetof is
// only conditionally supported; with single, non-virtual inheritance and
// public members both supported compilers give the real offsets as constants.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr uint16_t kNodeTypeOffset = offsetof(Guid, m_nodeType);
constexpr uint16_t kNodeIndexOffset = offsetof(Guid, m_nodeIndex);
constexpr uint16_t kDeviceIdOffset = offsetof(Guid, m_deviceId);
#pragma GCC diagnostic pop

const xtti::class_entry kEntries[] = {
    {kNodeTypeOffset, 0, GuidType::NodeTypeCode, GuidType::NodeTypeData, u"m_nodeType", 0},
    {kNodeIndexOffset, 0, GuidType::NodeIndexCode, GuidType::NodeIndexData, u"m_nodeIndex", 0},
    {kDeviceIdOffset, 0, DeviceIdType::Code, GuidType::DeviceIdData, u"m_deviceId", 0},
};

} // namespace

const xtti::class_layout GuidType::Layout = {3, 0, kEntries, 0, nullptr};

} // namespace Vek
