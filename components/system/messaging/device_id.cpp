/*
 * Implements Vek::DeviceId's bounds-checked byte access and the DeviceIdType operations that the
 * type registry calls on untyped object pointers. Each operation casts the void pointer back to a
 * DeviceId through the Id helpers. It then walks the six bytes through the trapping operator[], so
 * an index can never run past the array. The binary forms write and read one byte per call, in
 * index order. SaveText, LoadText, ToText and FromText all go through AppendHex and ReadHex, so
 * the address attribute and the plain text form spell the id the same way, as twelve digits.
 */
#include "messaging/device_id.h"

#include "kivlib/stream.h"
#include "kivlib/text.h"
#include "kivlib/trap.h"
#include "xtti/text_archive.h"

namespace Vek {

// m_address{} value-initialises the array, so every new id starts as six zero bytes rather than
// indeterminate ones.
DeviceId::DeviceId() : m_address{} {}

DeviceId::DeviceId(const DeviceId&) = default;

DeviceId& DeviceId::operator=(const DeviceId&) = default;

DeviceId::~DeviceId() = default;

uint32_t DeviceId::GetTypeCode() const { return DeviceIdType::Code; }

uint8_t DeviceId::operator[](uint32_t index) const
{
    // The index is unsigned, so a negative argument converts to a large value and traps as well.
    KIV_TRAP_IF(index >= Length);
    return m_address[index];
}

uint8_t& DeviceId::operator[](uint32_t index)
{
    KIV_TRAP_IF(index >= Length);
    return m_address[index];
}

namespace {

const DeviceId& Id(const void* object) { return *static_cast<const DeviceId*>(object); }
DeviceId& Id(void* object) { return *static_cast<DeviceId*>(object); }

void AppendHex(kiv::text<char16_t>& text, const DeviceId& id)
{
    for (uint32_t i = 0; i < DeviceId::Length; ++i)
        text.append_hex(id[i], 2);
}

void ReadHex(kiv::text<char16_t>& text, DeviceId& id)
{
    for (uint32_t i = 0; i < DeviceId::Length; ++i) {
        uint32_t value = 0;
        // read_hex moves the text's read position forward, so each call takes the next pair. value
        // starts at 0, so a pair past the end of the text gives a zero byte.
        text.read_hex(value, 2);
        id[i] = static_cast<uint8_t>(value);
    }
}

// This is the single attribute name that SaveText writes and LoadText looks up.
constexpr const char16_t* kAddress = u"address";

} // namespace

void DeviceIdType::SaveBinary(kiv::ostream& stream, const void* object, const xtti::type_reg&)
{
    const DeviceId& id = Id(object);
    for (uint32_t i = 0; i < DeviceId::Length; ++i) {
        const uint8_t byte = id[i];
        stream.write(&byte, 1);
    }
}

void DeviceIdType::LoadBinary(kiv::istream& stream, void* object, const xtti::type_reg&)
{
    DeviceId& id = Id(object);
    for (uint32_t i = 0; i < DeviceId::Length; ++i) {
        // A read that fails leaves the byte 0; the stream reports the failure.
        uint8_t byte = 0;
        stream.read(&byte, 1);
        id[i] = byte;
    }
}

void DeviceIdType::SaveText(kiv::file_ostream& stream, const void* object, const xtti::type_reg&)
{
    // The reserved capacity is twelve characters, two hexadecimal digits for each of the six
    // bytes.
    kiv::text<char16_t> address(2 * DeviceId::Length);
    AppendHex(address, Id(object));
    stream.write_start_tag(ElementName, Code);
    stream.write_attribute(kAddress, address.c_str());
    stream.close_start_tag();
    stream.write_end_tag(ElementName);
}

void DeviceIdType::LoadText(kiv::file_istream& stream, void* object, const xtti::type_reg&)
{
    stream.read_start_tag(ElementName, Code);
    kiv::text<char16_t> address = stream.get_attribute(kAddress);
    ReadHex(address, Id(object));
    stream.read_end_tag(ElementName);
}

int32_t DeviceIdType::Compare(const void* left, const void* right, const xtti::type_reg&)
{
    const DeviceId& a = Id(left);
    const DeviceId& b = Id(right);
    // The first byte that differs decides the result. The bytes are compared as uint8_t, so 0x80
    // orders above 0x7F whatever follows.
    for (uint32_t i = 0; i < DeviceId::Length; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

void DeviceIdType::ToText(kiv::text<char16_t>& text, const void* object, const xtti::type_reg&)
{
    AppendHex(text, Id(object));
}

void DeviceIdType::FromText(kiv::text<char16_t>& text, void* object, const xtti::type_reg&)
{
    ReadHex(text, Id(object));
}

} // namespace Vek
