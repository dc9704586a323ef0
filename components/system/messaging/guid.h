#pragma once
// Vek::Guid: the identity of a node - its node type (a program identifier),
// its index among the nodes of that type and its device address - and what
// the type registry holds for it: the class layout through which the generic
// class operations save, load and print it, and its own New and Clone.
// The registry reaches the members by offset, so they are public.

#include "messaging/device_id.h"
#include "xtti/object_ops.h"
#include "xtti/type_reg.h"

#include <cstdint>

namespace Vek {

class Guid {
public:
    // The program identifier that stands for no valid program.
    static constexpr uint32_t NoProgram = 35;

    Guid() = default;
    Guid(const Guid& other) = default;
    Guid& operator=(const Guid& other) = default;
    virtual ~Guid();

    uint32_t m_nodeType = NoProgram;
    uint32_t m_nodeIndex = 0;
    DeviceId m_deviceId;
};

// The registry's view of Vek::Guid. Its slots: SaveBinary xtti::save_class,
// LoadBinary xtti::load_class, SaveText xtti::save_class_text, LoadText
// xtti::load_class_text, New and Clone below, Delete
// xtti::delete_object<Guid>; no other.
struct GuidType : private xtti::object_ops<Guid> {
    static constexpr uint32_t Code = 1149;
    static constexpr const char* Name = "Vek::Guid";
    // The members' declared types: aliases of "unsigned int" (22) that this
    // component registers.
    static constexpr uint32_t NodeTypeCode = 1147;
    static constexpr uint32_t NodeIndexCode = 1148;
    // The members' data codes.
    static constexpr uint16_t NodeTypeData = 2440;
    static constexpr uint16_t NodeIndexData = 2441;
    static constexpr uint16_t DeviceIdData = 2498;

    // m_nodeType, m_nodeIndex, m_deviceId; no bases, no conversion table.
    static const xtti::class_layout Layout;

    // A default Guid; a copy of one.
    using object_ops::New;
    using object_ops::Clone;
};

} // namespace Vek
