#pragma once
// Vek::DeviceId: the six address bytes that identify a device, and the type
// operations the type registry holds for it. Its text form is twelve
// lower-case hexadecimal digits, two per byte in index order (001a2b3c4d5e).

#include "xtti/object_ops.h"
#include "xtti/type_reg.h"

#include <cstdint>

namespace Vek {

class DeviceId {
public:
    static constexpr uint32_t Length = 6;

    // All bytes 0.
    DeviceId();
    DeviceId(const DeviceId& other);
    DeviceId& operator=(const DeviceId& other);
    virtual ~DeviceId();

    // The registered type code, 1177.
    virtual uint32_t GetTypeCode() const;

    // The byte at `index`; an index of Length or more traps.
    uint8_t operator[](uint32_t index) const;
    uint8_t& operator[](uint32_t index);

private:
    uint8_t m_address[Length];
};

// The registry's operations of Vek::DeviceId, one per slot; Element is not
// offered. The object slots are DeviceId's own constructors, destructor and
// assignment; Delete is xtti::delete_object<DeviceId>.
struct DeviceIdType : xtti::object_ops<DeviceId> {
    static constexpr uint32_t Code = 1177;
    static constexpr const char* Name = "Vek::DeviceId";
    // The element name; the same identifier as the registered name gives.
    static constexpr const char* ElementName = "Vek_DeviceId";

    // The six bytes in index order, one write each.
    static void SaveBinary(kiv::ostream& stream, const void* object, const xtti::type_reg& type);
    static void LoadBinary(kiv::istream& stream, void* object, const xtti::type_reg& type);
    // An element with the address attribute in hexadecimal and no content.
    static void SaveText(kiv::file_ostream& stream, const void* object, const xtti::type_reg& type);
    // Reads that element; any content before the end tag is not taken.
    static void LoadText(kiv::file_istream& stream, void* object, const xtti::type_reg& type);
    // Byte by byte in index order as unsigned numbers: -1, 0 or 1.
    static int32_t Compare(const void* left, const void* right, const xtti::type_reg& type);
    // Appends the twelve hexadecimal digits.
    static void ToText(kiv::text<char16_t>& text, const void* object, const xtti::type_reg& type);
    // Two characters per byte from the read position, as base-16; characters
    // that are no digits give 0 bits, and bytes past the end of the text 0.
    static void FromText(kiv::text<char16_t>& text, void* object, const xtti::type_reg& type);
};

} // namespace Vek
