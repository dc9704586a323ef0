#include "xtti/text_forms.h"

#include "kivlib/catalogue.h"
#include "kivlib/text.h"
#include "os/dialogue.h"
#include "os/log.h"
#include "xtti/binary_archive.h"
#include "xtti/class_walk.h"
#include "xtti/generic.h"
#include "xtti/stream_failure.h"
#include "xtti/text_archive.h"
#include "xtti/xtti_log.h"

#include <cstring>

namespace xtti {

namespace {

// The element of a null object.
constexpr char kNullElement[] = "null_element";

using class_walk::At;
using class_walk::Conversions;
using class_walk::Entries;
using class_walk::EntryCount;

const type_reg* FindSaver(uint32_t code) { return class_walk::FindWith(code, &type_reg::SaveText); }
const type_reg* FindLoader(uint32_t code) { return class_walk::FindWith(code, &type_reg::LoadText); }

bool Archived(const class_entry& entry) { return (entry.m_flags & entry_flag::tagged_mask) == 0; }

// A wide message with its %1 filled.
template <typename A>
kiv::text<char16_t> Message(const char16_t* pattern, const A& argument)
{
    kiv::text<char16_t> message(pattern);
    message.arg(argument);
    return message;
}

kiv::text<char16_t> Unrecognised(uint32_t code) { return Message(u"unrecognised type code %1", code); }

kiv::text<char16_t> MissingPCtor(const type_reg& type)
{
    return Message(u"missing PCtor function for type %1", type.m_name);
}

kiv::text<char> CannotConvert(const type_reg& from, const type_reg& to)
{
    kiv::text<char> message(1500);
    message << "Can't convert object of type " << from.m_name << " to type " << to.m_name;
    return message;
}

uint32_t ReadUInt32(const void* object)
{
    uint32_t value;
    std::memcpy(&value, object, sizeof value);
    return value;
}

// Reads past the element whose start tag is current (pushed back or not) at
// nesting level `level`.
void SkipElement(kiv::file_istream& stream, int32_t level)
{
    const kiv::text<char> name = stream.tag_name();
    stream.skip_to(level, name.c_str());
}

// A LoadText that read nothing (QString's) leaves the element's start tag
// pushed back; a search would take it again for ever, so it is passed over.
void SkipUnread(kiv::file_istream& stream, int32_t level)
{
    if (stream.m_pushedBack)
        SkipElement(stream, level);
}

// ---- Saving a class ---------------------------------------------------------

bool Written(const class_entry& entry, uint32_t version)
{
    return Archived(entry) && (version == unversioned_stream || entry.m_since <= version);
}

// The member and base elements; false when a member type stopped the save.
bool SaveMembers(kiv::file_ostream& stream, const void* object, const type_reg& type)
{
    const class_entry* entries = Entries(type);
    for (uint32_t i = 0; i < EntryCount(type); ++i) {
        const class_entry& entry = entries[i];
        if (!Written(entry, stream.m_version))
            continue;
        const type_reg* member = FindSaver(entry.m_typeCode);
        if (member == nullptr) {
            stream.fail(Unrecognised(entry.m_typeCode).c_str());
            return false;
        }
        stream.add_attribute(u"data", uint32_t(entry.m_dataCode));
        if ((entry.m_flags & entry_flag::no_name) == 0)
            stream.add_attribute(u"name", entry.m_name);
        member->SaveText(stream, At(object, entry.m_offset), *member);
    }
    return true;
}

// One conversion element, when ConvertTo can make its object.
void SaveConversion(kiv::file_ostream& stream, const void* object, const conversion_table& table,
                    const conversion_entry& entry, const type_reg& temporaryType)
{
    if (temporaryType.PCtor == nullptr) {
        show_save_message(MissingPCtor(temporaryType).c_str());
        return;
    }
    // Destroyed and freed on every way out, an exception's included.
    temp_object temporary(temporaryType);
    const bool made =
        table.ConvertTo != nullptr && table.ConvertTo(temporary.get(), temporaryType, entry.m_dataCode, object);
    if (!made) {
        show_save_message(
            Message(u"ConvertTo conversion function couldn't generate object of type %1", temporaryType.m_name)
                .c_str());
        return;
    }
    stream.add_attribute(u"data", uint32_t(entry.m_dataCode));
    temporaryType.SaveText(stream, temporary.get(), temporaryType);
}

// The conversion elements of the stream's version; false when a type stopped the save.
bool SaveConversions(kiv::file_ostream& stream, const void* object, const type_reg& type)
{
    const conversion_table* table = Conversions(type);
    const uint32_t version = stream.m_version;
    if (table == nullptr || version == unversioned_stream)
        return true;
    for (uint32_t i = 0; i < table->m_count; ++i) {
        const conversion_entry& entry = table->m_entries[i];
        if (version < entry.m_minVersion || version > entry.m_maxVersion)
            continue;
        const type_reg* temporaryType = FindSaver(entry.m_typeCode);
        if (temporaryType == nullptr) {
            stream.fail(Unrecognised(entry.m_typeCode).c_str());
            return false;
        }
        SaveConversion(stream, object, *table, entry, *temporaryType);
    }
    return true;
}

// ---- Loading a class --------------------------------------------------------

// What a class load needs while it matches elements to members.
struct class_load {
    kiv::file_istream& stream;
    void* object;
    const type_reg& type;
    // The tag depth inside the class element.
    int32_t depth;
};

// A stored element that matches no member, through the class's ConvertFrom.
void LoadConversion(const class_load& load, const conversion_table& table, const type_reg& stored,
                    uint32_t dataCode)
{
    if (stored.PCtor == nullptr) {
        show_load_message(MissingPCtor(stored).c_str());
        SkipElement(load.stream, load.depth + 1);
        return;
    }
    temp_object temporary(stored);
    stored.LoadText(load.stream, temporary.get(), stored);
    SkipUnread(load.stream, load.depth + 1);
    const bool taken = table.ConvertFrom != nullptr &&
                       table.ConvertFrom(temporary.get(), stored, static_cast<uint16_t>(dataCode), load.object);
    if (!taken) {
        show_load_message(
            Message(u"stream conversion function couldn't convert object of type %1", stored.m_name).c_str());
    }
}

// The element whose start tag is current, matched among the entries from
// `first` on; false when the stream can give no more.
bool LoadOutOfOrder(const class_load& load, uint32_t first)
{
    kiv::file_istream& stream = load.stream;
    uint32_t storedCode = 0;
    uint32_t dataCode = 0;
    stream.get_attribute(u"type", storedCode);
    stream.get_attribute(u"data", dataCode);
    if (!stream.good())
        return false;
    const type_reg* stored = FindLoader(storedCode);
    if (stored == nullptr) {
        show_load_message(Unrecognised(storedCode).c_str());
        SkipElement(stream, load.depth + 1);
        return true;
    }
    stream.push_back_tag();
    const class_entry* entries = Entries(load.type);
    for (uint32_t i = first; i < EntryCount(load.type); ++i) {
        const class_entry& entry = entries[i];
        if (entry.m_dataCode != dataCode || FindLoader(entry.m_typeCode) != stored)
            continue;
        // The pushed-back tag is read again with no data code expected.
        stream.m_expectedData = 0;
        stored->LoadText(stream, At(load.object, entry.m_offset), *stored);
        SkipUnread(stream, load.depth + 1);
        return true;
    }
    const conversion_table* table = Conversions(load.type);
    if (table == nullptr) {
        show_load_message(Message(u"missing ConvertFrom conversion function for type %1", load.type.m_name).c_str());
        SkipElement(stream, load.depth + 1);
        return true;
    }
    LoadConversion(load, *table, *stored, dataCode);
    return true;
}

// From the start tag that did not fit `first` to the class element's end.
// A mismatch raised here passes to the caller.
void LoadSearching(const class_load& load, uint32_t first)
{
    load.stream.m_tagDepth = load.depth + 1;
    while (LoadOutOfOrder(load, first) && load.stream.next_tag()) {
    }
}

// After a mismatch at `mismatchDepth` during the walk; true when the elements
// left are to be matched by search.
bool RecoverFromMismatch(const class_load& load, int32_t mismatchDepth)
{
    kiv::file_istream& stream = load.stream;
    if (mismatchDepth > load.depth + 1) {
        kiv::text<char16_t> message(u"Loading %1.  Cannot handle type load mismatch that occured %1 calls below");
        // Each arg fills the first of the lowest markers left: the name, then the count.
        message.arg(load.type.m_name).arg(mismatchDepth - load.depth);
        stream.fail(message.c_str());
        return false;
    }
    if (stream.is_end_tag()) {
        // The class element ended early; that end tag closed it.
        stream.m_tagDepth = load.depth - 1;
        return false;
    }
    return true;
}

bool CaselessEqual(const char16_t* name, const kiv::text<char16_t>& content)
{
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    const char16_t* units = content.c_str();
    uint32_t i = 0;
    for (; i < content.size(); ++i) {
        if (name[i] == 0 || lower(name[i]) != lower(units[i]))
            return false;
    }
    return name[i] == 0;
}

} // namespace

// ---- Messages ---------------------------------------------------------------

void show_load_message(const char16_t* text)
{
    if (Os::DialogueHooks.m_message != nullptr)
        Os::DialogueHooks.m_message(text, kiv::catalogue_text(kiv::catalogue_id::loading));
}

void show_save_message(const char16_t* text)
{
    if (Os::DialogueHooks.m_message != nullptr)
        Os::DialogueHooks.m_message(text, nullptr);
}

// ---- Classes ----------------------------------------------------------------

void save_class_text(kiv::file_ostream& stream, const void* object, const type_reg& type)
{
    stream.write_start_tag(type.m_name, type.m_code);
    stream.close_start_tag();
    if (!SaveMembers(stream, object, type) || !SaveConversions(stream, object, type))
        return;
    stream.write_end_tag(type.m_name);
}

void load_class_text(kiv::file_istream& stream, void* object, const type_reg& type)
{
    stream.read_start_tag(type.m_name, type.m_code);
    const class_load load{stream, object, type, stream.m_tagDepth};
    const class_entry* entries = Entries(type);
    const uint32_t count = EntryCount(type);
    uint32_t i = 0;
    int32_t mismatchDepth = 0;
    try {
        for (; i < count; ++i) {
            const class_entry& entry = entries[i];
            if (!Archived(entry))
                continue;
            const type_reg* member = FindLoader(entry.m_typeCode);
            if (member == nullptr) {
                // Its element, if any, is left for the next member.
                show_load_message(Unrecognised(entry.m_typeCode).c_str());
                continue;
            }
            stream.m_expectedData = entry.m_dataCode;
            member->LoadText(stream, At(object, entry.m_offset), *member);
        }
    } catch (const kiv::tag_mismatch& e) {
        mismatchDepth = e.depth();
    }
    if (i == count) {
        stream.read_end_tag(type.m_name);
        return;
    }
    // Outside the handler, so that a mismatch while searching reaches the caller.
    if (RecoverFromMismatch(load, mismatchDepth))
        LoadSearching(load, i);
}

// ---- Enums ------------------------------------------------------------------

void save_enum_text(kiv::file_ostream& stream, const void* object, const type_reg& type)
{
    const enum_desc& desc = *type.m_enum;
    const uint32_t value = ReadUInt32(object);
    stream.write_start_tag(type.m_name, type.m_code);
    stream.write_attribute(u"val", value);
    stream.close_start_tag();
    const bool inRange = value >= desc.m_minimum && value <= desc.m_maximum;
    const char16_t* name = inRange ? EnumNameId(desc, value) : EnumName(desc, value);
    if (name != nullptr)
        stream.m_content << name;
    stream.write_content(stream.m_content);
    stream.write_end_tag(type.m_name);
}

void load_enum_text(kiv::file_istream& stream, void* object, const type_reg& type)
{
    const enum_desc& desc = *type.m_enum;
    stream.read_start_tag(type.m_name, type.m_code);
    uint32_t value = 0;
    const bool numbered = stream.find_attribute(u"val", value);
    stream.read_content();
    bool inRange = numbered && value >= desc.m_minimum && value <= desc.m_maximum;
    if (!numbered) {
        // 64 bits, so that a maximum of 0xFFFFFFFF ends the walk.
        for (uint64_t v = desc.m_minimum; v <= desc.m_maximum && !inRange; ++v) {
            const char16_t* name = EnumNameId(desc, static_cast<uint32_t>(v));
            if (name != nullptr && CaselessEqual(name, stream.m_content)) {
                value = static_cast<uint32_t>(v);
                inRange = true;
            }
        }
    }
    if (!inRange) {
        kiv::text<char16_t> message(u"Out of range value %1 for %2; using default");
        if (numbered)
            message.arg(value);
        else
            message.arg(stream.m_content);
        message.arg(type.m_name);
        show_load_message(message.c_str());
        value = desc.m_default;
    }
    std::memcpy(object, &value, sizeof value);
    stream.read_end_tag(type.m_name);
}

// ---- Polymorphic objects ----------------------------------------------------

void save_object_text(kiv::file_ostream& stream, const void* object, uint32_t dynamicCode, uint32_t staticCode)
{
    if (object == nullptr) {
        stream.write_start_tag(kNullElement, 0);
        stream.close_start_tag();
        stream.write_end_tag(kNullElement);
        return;
    }
    const type_reg& dynamicType = Lookup(dynamicCode);
    const type_reg& staticType = Lookup(staticCode);
    uint32_t offset = 0;
    // Descriptors, not the codes passed: an alias and its target are one type.
    if (dynamicType.m_code != staticType.m_code && FindMember(dynamicType, staticType.m_code, offset) == nullptr) {
        const kiv::text<char> message = CannotConvert(dynamicType, staticType);
        OS_LOG(GetLogContext(), Os::Log::kError, message.c_str());
        stream.fail(kiv::widen(message.c_str()).c_str());
        return;
    }
    if (dynamicType.SaveText == nullptr) {
        stream.fail(Unrecognised(dynamicCode).c_str());
        return;
    }
    dynamicType.SaveText(stream, static_cast<const char*>(object) - offset, dynamicType);
}

void* load_object_text(kiv::file_istream& stream, uint32_t staticCode)
{
    stream.read_any_start_tag();
    uint32_t code = 0;
    stream.get_attribute(u"type", code);
    stream.push_back_tag();
    // Without a readable start tag there is no element to load or skip.
    if (!stream.good())
        return nullptr;
    const type_reg* type = FindLoader(code);
    if (type == nullptr && code == 0) {
        stream.read_start_tag(kNullElement, 0);
        stream.read_end_tag(kNullElement);
        return nullptr;
    }
    const type_reg& staticType = Lookup(staticCode);
    if (type == nullptr) {
        OS_LOG(GetLogContext(), Os::Log::kInformation,
               "Unrecognised derived type code " << code << " in class " << staticType.m_name);
        SkipElement(stream, stream.m_tagDepth + 1);
        return nullptr;
    }
    uint32_t offset = 0;
    if (type->m_code != staticType.m_code && FindMember(*type, staticType.m_code, offset) == nullptr) {
        OS_LOG(GetLogContext(), Os::Log::kInformation, CannotConvert(*type, staticType).c_str());
        SkipElement(stream, stream.m_tagDepth + 1);
        return nullptr;
    }
    if (type->New == nullptr) {
        OS_LOG(GetLogContext(), Os::Log::kInformation, "No constructor registered for type " << type->m_name);
        SkipElement(stream, stream.m_tagDepth + 1);
        return nullptr;
    }
    void* object = type->New(*type);
    try {
        type->LoadText(stream, object, *type);
    } catch (...) {
        if (type->Delete != nullptr)
            type->Delete(object, *type);
        throw;
    }
    return At(object, offset);
}

} // namespace xtti
