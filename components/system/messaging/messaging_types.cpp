/*
 * Defines the messaging component's registry entries as objects in an anonymous namespace; nothing
 * else refers to them, so they matter only through their construction. The device id comes with a
 * full set of its own operations. The guid is described by its layout and served by the generic
 * class archive forms. The guid's node type and index codes become aliases of code 22. The file
 * also holds the program name table that node types index.
 */
#include "messaging/messaging_types.h"

#include "messaging/device_id.h"
#include "messaging/guid.h"
#include "xtti/binary_archive.h"
#include "xtti/delete_object.h"
#include "xtti/text_forms.h"
#include "xtti/type_reg.h"

namespace Vek {

void LinkRegisteredTypes() {}

// "Program 0" to "Program 34", then "Invalid" as the row for Guid::NoProgram; with fewer entries
// than ProgramCount the leftover rows would be null pointers, and with more the file would not
// compile.
const char* const ProgramNames[ProgramCount] = {
    "Program 0",  "Program 1",  "Program 2",  "Program 3",  "Program 4",  "Program 5",  "Program 6",
    "Program 7",  "Program 8",  "Program 9",  "Program 10", "Program 11", "Program 12", "Program 13",
    "Program 14", "Program 15", "Program 16", "Program 17", "Program 18", "Program 19", "Program 20",
    "Program 21", "Program 22", "Program 23", "Program 24", "Program 25", "Program 26", "Program 27",
    "Program 28", "Program 29", "Program 30", "Program 31", "Program 32", "Program 33", "Program 34",
    "Invalid",
};

namespace {

// Unlike the guid below, the device id brings its own functions for both archive forms,
// construction, destruction, copying, comparison and text conversion; only deletion is the generic
// delete_object.
const xtti::type_reg g_deviceIdType(DeviceIdType::Code, DeviceIdType::Name, sizeof(DeviceId), 0, nullptr, nullptr,
                                    DeviceIdType::SaveBinary, DeviceIdType::LoadBinary, DeviceIdType::SaveText,
                                    DeviceIdType::LoadText, DeviceIdType::PCtor, DeviceIdType::Destruct,
                                    DeviceIdType::New, xtti::delete_object<DeviceId>, DeviceIdType::Clone,
                                    DeviceIdType::Assign, DeviceIdType::CopyConstruct, DeviceIdType::Compare,
                                    DeviceIdType::ToText, DeviceIdType::FromText, nullptr, 0);

// The class forms of the archives, and made, copied and deleted whole.
const xtti::type_reg g_guidType(GuidType::Code, GuidType::Name, sizeof(Guid), 0, &GuidType::Layout, nullptr,
                                xtti::save_class, xtti::load_class, xtti::save_class_text, xtti::load_class_text,
                                nullptr, nullptr, GuidType::New, xtti::delete_object<Guid>, GuidType::Clone, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, 0);

// The node type and index are "unsigned int" (22).
const xtti::RegisterAlias g_nodeTypeAlias(GuidType::NodeTypeCode, 22);
const xtti::RegisterAlias g_nodeIndexAlias(GuidType::NodeIndexCode, 22);

} // namespace

} // namespace Vek
