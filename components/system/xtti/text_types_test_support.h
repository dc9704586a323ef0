#pragma once
// Test support for the text archive: small persistent types with text forms
// written on the element operations, the way value types and classes use them
// (unsigned int through SaveUnsigned and LoadUnsigned of
// xtti/text_test_support.h). Date (day, Month month, year) and Vek::Guid
// follow the stored layouts of the real types; the class writer and reader are
// plain in-order walks.

#include "kivlib/text.h"
#include "xtti/text_archive.h"
#include "xtti/text_test_support.h"
#include "xtti/type_reg.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kiv {
namespace test_support {

// A descriptor with only the text slots filled.
struct text_type : xtti::type_reg {
    text_type(uint32_t code, const char* name, uint16_t size, xtti::SaveTextFn save, xtti::LoadTextFn load)
        : type_reg(code, name, size, 0, nullptr, nullptr, nullptr, nullptr, save, load, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0)
    {
    }
};

// ---- Month: a value with an attribute of its own ---------------------------------

inline const char16_t* MonthName(uint32_t value)
{
    static const char16_t* const names[] = {u"January", u"February", u"March",     u"April",
                                            u"May",     u"June",     u"July",      u"August",
                                            u"September", u"October", u"November", u"December"};
    return value >= 1 && value <= 12 ? names[value - 1] : u"#Invalid#";
}

inline void SaveMonth(file_ostream& stream, const void* object, const xtti::type_reg& type)
{
    const uint32_t value = *static_cast<const uint32_t*>(object);
    stream.write_start_tag(type.m_name, type.m_code);
    stream.write_attribute(u"val", value);
    stream.close_start_tag();
    stream.m_content << MonthName(value);
    stream.write_content(stream.m_content);
    stream.write_end_tag(type.m_name);
}

inline void LoadMonth(file_istream& stream, void* object, const xtti::type_reg& type)
{
    stream.read_start_tag(type.m_name, type.m_code);
    uint32_t value = 0;
    const bool numbered = stream.find_attribute(u"val", value);
    stream.read_content();
    for (uint32_t v = 1; !numbered && v <= 12; ++v) {
        if (std::u16string(stream.m_content.c_str()) == MonthName(v))
            value = v;
    }
    *static_cast<uint32_t*>(object) = value;
    stream.read_end_tag(type.m_name);
}

// ---- Vek::DeviceId: an attribute value and empty content -------------------------

struct device_id {
    uint8_t m_address[6];
};

inline void SaveDeviceId(file_ostream& stream, const void* object, const xtti::type_reg& type)
{
    const device_id& id = *static_cast<const device_id*>(object);
    text<char16_t> address(127);
    for (uint8_t byte : id.m_address)
        address.append_hex(byte, 2);
    stream.write_start_tag(type.m_name, type.m_code);
    stream.write_attribute(u"address", address.c_str());
    stream.close_start_tag();
    stream.write_content(stream.m_content);
    stream.write_end_tag(type.m_name);
}

inline void LoadDeviceId(file_istream& stream, void* object, const xtti::type_reg& type)
{
    device_id& id = *static_cast<device_id*>(object);
    stream.read_start_tag(type.m_name, type.m_code);
    text<char16_t> address = stream.get_attribute(u"address");
    for (uint8_t& byte : id.m_address) {
        uint32_t value = 0;
        address.read_hex(value, 2);
        byte = static_cast<uint8_t>(value);
    }
    stream.read_content();
    stream.read_end_tag(type.m_name);
}

inline const text_type kUnsignedInt(22, "unsigned int", 4, SaveUnsigned, LoadUnsigned);
inline const text_type kMonth(39, "Month", 4, SaveMonth, LoadMonth);
inline const text_type kDeviceId(1177, "Vek::DeviceId", sizeof(device_id), SaveDeviceId, LoadDeviceId);

// ---- Classes: members in order, each with its data code and name -----------------

struct member {
    size_t m_offset;
    const xtti::type_reg* m_type;
    uint32_t m_data;
    const char16_t* m_name;
};

// The text slots of a class whose members `Members` lists.
template <const auto& Members>
void SaveMembers(file_ostream& stream, const void* object, const xtti::type_reg& type)
{
    stream.write_start_tag(type.m_name, type.m_code);
    stream.close_start_tag();
    for (const member& m : Members) {
        stream.add_attribute(u"data", m.m_data);
        stream.add_attribute(u"name", m.m_name);
        m.m_type->SaveText(stream, static_cast<const char*>(object) + m.m_offset, *m.m_type);
    }
    stream.write_end_tag(type.m_name);
}

template <const auto& Members>
void LoadMembers(file_istream& stream, void* object, const xtti::type_reg& type)
{
    stream.read_start_tag(type.m_name, type.m_code);
    for (const member& m : Members) {
        stream.m_expectedData = m.m_data;
        m.m_type->LoadText(stream, static_cast<char*>(object) + m.m_offset, *m.m_type);
    }
    stream.read_end_tag(type.m_name);
}

struct date {
    uint32_t m_day;
    uint32_t m_month;
    uint32_t m_year;
};

inline const member kDateMembers[] = {
    {offsetof(date, m_day), &kUnsignedInt, 17, u"day"},
    {offsetof(date, m_month), &kMonth, 18, u"month"},
    {offsetof(date, m_year), &kUnsignedInt, 19, u"year"},
};

struct guid {
    uint32_t m_nodeType;
    uint32_t m_nodeIndex;
    device_id m_deviceId;
};

inline const member kGuidMembers[] = {
    {offsetof(guid, m_nodeType), &kUnsignedInt, 2440, u"m_nodeType"},
    {offsetof(guid, m_nodeIndex), &kUnsignedInt, 2441, u"m_nodeIndex"},
    {offsetof(guid, m_deviceId), &kDeviceId, 2498, u"m_deviceId"},
};

inline const text_type kDate(40, "Date", sizeof(date), SaveMembers<kDateMembers>, LoadMembers<kDateMembers>);
inline const text_type kGuid(1149, "Vek::Guid", sizeof(guid), SaveMembers<kGuidMembers>, LoadMembers<kGuidMembers>);

} // namespace test_support
} // namespace kiv
