#pragma once
// Test support: the registrations the identifier tests need, made the way the
// library's table of registered types makes them - "unsigned int" (22) with
// its two aliases for the node type and index, Vek::DeviceId (1177) and
// Vek::Guid (1149) - and a text archive writer into a file. A test program
// that looks types up initialises the registry before its first test
// (RegistryEnvironment).

#include "messaging/device_id.h"
#include "messaging/guid.h"
#include "xtti/binary_archive.h"
#include "xtti/delete_object.h"
#include "xtti/generic.h"
#include "xtti/scalar_ops.h"
#include "xtti/text_archive.h"
#include "xtti/text_forms.h"
#include "xtti/text_test_support.h"
#include "xtti/type_reg.h"

#include <gtest/gtest.h>

#include <string>

namespace Vek {
namespace test_support {

using UnsignedOps = xtti::number_ops<uint32_t>;

inline const xtti::type_reg kUnsignedInt(22, "unsigned int", sizeof(uint32_t), 0, nullptr, nullptr,
                                         xtti::save_int32, xtti::load_int32, UnsignedOps::SaveText,
                                         UnsignedOps::LoadText, xtti::EmptyOperation, xtti::EmptyOperation,
                                         xtti::NewPlain, xtti::DeletePlain, xtti::ClonePlain, xtti::CopyPlain,
                                         xtti::CopyPlain, xtti::CompareInt, UnsignedOps::ToText,
                                         UnsignedOps::FromText, nullptr, 0);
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

// Writes with `save` into the file `name` of `dir` and gives the file's units;
// the writer must end without a state bit.
template <typename Save>
std::u16string WrittenText(kiv::test_support::temp_dir& dir, const std::string& name, Save save)
{
    const std::string path = dir.path(name);
    {
        kiv::test_support::file_handle fd(kiv::test_support::OpenForWriting(path));
        EXPECT_GE(fd.get(), 0);
        kiv::file_ostream out(fd.get(), kiv::text<char16_t>(name.c_str()).c_str(), 0);
        save(out);
        EXPECT_EQ(out.core().state(), 0u);
    }
    return kiv::test_support::temp_dir::read_text_file(path);
}

class RegistryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { xtti::Initialise(); }
};

} // namespace test_support
} // namespace Vek
