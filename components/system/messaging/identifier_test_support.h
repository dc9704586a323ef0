#pragma once
// Test support: the registrations the identifier tests need, made the way the
// library's table of registered types makes them - "unsigned int" (22) with
// its two aliases for the node type and index, Vek::DeviceId (1177) and
// Vek::Guid (1149). A test program that looks types up initialises the
// registry before its first test (xtti::test_support::initialised_registry).

#include "messaging/device_id.h"
#include "messaging/guid.h"
#include "xtti/binary_archive.h"
#include "xtti/delete_object.h"
#include "xtti/generic.h"
#include "xtti/scalar_ops.h"
#include "xtti/scalar_test_support.h"
#include "xtti/text_forms.h"
#include "xtti/type_reg.h"

namespace Vek {
namespace test_support {

inline const xtti::type_reg kUnsignedInt = xtti::test_support::NumberType<uint32_t>(
    22, "unsigned int", xtti::save_int32, xtti::load_int32, xtti::CompareUnsigned);
inline const xtti::RegisterAlias kNodeTypeAlias(GuidType::NodeTypeCode, 22);
inline const xtti::RegisterAlias kNodeIndexAlias(GuidType::NodeIndexCode, 22);

inline const xtti::type_reg kDeviceId(DeviceIdType::Code, DeviceIdType::Name, sizeof(DeviceId), 0, nullptr, nullptr,
                                      DeviceIdType::SaveBinary, DeviceIdType::LoadBinary, DeviceIdType::SaveText,
                                      DeviceIdType::LoadText, DeviceIdType::PCtor, DeviceIdType::Destruct,
                                      DeviceIdType::New, xtti::delete_object<DeviceId>, DeviceIdType::Clone,
                                      DeviceIdType::Assign, DeviceIdType::CopyConstruct, DeviceIdType::Compare,
                                      DeviceIdType::ToText, DeviceIdType::FromText, nullptr, 0);

inline const xtti::type_reg kGuid(GuidType::Code, GuidType::Name, sizeof(Guid), 0, &GuidType::Layout, nullptr,
                                  xtti::save_class, xtti::load_class, xtti::save_class_text, xtti::load_class_text,
                                  nullptr, nullptr, GuidType::New, xtti::delete_object<Guid>, GuidType::Clone,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);

} // namespace test_support
} // namespace Vek
