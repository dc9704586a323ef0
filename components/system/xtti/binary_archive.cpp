/*
 * Generic binary save and load of registered classes, enums and 32-bit values, and of the
 * polymorphic object record. save_class writes the entries the stream carries and, on tagged
 * streams, the conversion blobs and a closing DELIMIT. load_class reads untagged payloads strictly
 * in entry order; on tagged streams it reads blobs in entry order until one does not match, then
 * hands the rest to Search, which matches by type and data code and sends unmatched blobs through
 * ConvertFrom. An unrecognised code stops a save through stream.fail, while a load logs it and
 * passes over the blob by its skip field. temp_object holds the default object that a conversion
 * goes through.
 */
#include "xtti/binary_archive.h"

#include "kivlib/exception.h"
#include "kivlib/stream.h"
#include "kivlib/text.h"
#include "kivlib/trap.h"
#include "os/log.h"
#include "xtti/class_walk.h"
#include "xtti/xtti_log.h"

#include <cstring>
#include <exception>
#include <memory>

namespace xtti {

namespace {

constexpr uint16_t kBlobTag = kiv::blob_tag;

using class_walk::At;
using class_walk::Conversions;
using class_walk::Entries;
using class_walk::EntryCount;

// A registration for the code that provides the given slot; null when there is none.
const type_reg* FindSaver(uint32_t code) { return class_walk::FindWith(code, &type_reg::SaveBinary); }
const type_reg* FindLoader(uint32_t code) { return class_walk::FindWith(code, &type_reg::LoadBinary); }

kiv::text<char> Message()
{
    return kiv::text<char>(1500);
}

kiv::text<char> Unrecognised(uint32_t code, const type_reg& classType)
{
    kiv::text<char> message = Message();
    message << "Unrecognised type code " << code << " in class " << classType.m_name;
    return message;
}

kiv::text<char> CannotConvert(const type_reg& from, const type_reg& to)
{
    kiv::text<char> message = Message();
    message << "Can't convert object of type " << from.m_name << " to type " << to.m_name;
    return message;
}

kiv::text<char16_t> Wide(const kiv::text<char>& message)
{
    return kiv::widen(message.c_str());
}

// A member or conversion type that stops a save or an untagged load.
template <typename Stream>
void FailUnrecognised(Stream& stream, uint32_t code, const type_reg& classType)
{
    const kiv::text<char> message = Unrecognised(code, classType);
    OS_LOG(GetLogContext(), Os::Log::kError, message.c_str());
    // The same text goes to the log and, widened to char16_t, to the stream's fail.
    stream.fail(Wide(message).c_str());
}

// Logs the exception in flight as kError: "<head><what>", with a line break
// and the stack where it was made for our own kind. Other kinds have no text.
void LogFailure(const char* head)
{
    kiv::text<char> message = Message();
    message << head;
    try {
        // Rethrows the exception in flight so the catch clauses can sort it by kind; this must
        // therefore be called from inside a catch handler.
        throw;
    } catch (const kiv::exception& e) {
        message << e.what() << "\n" << e.stack_trace();
    } catch (const std::exception& e) {
        message << e.what();
    } catch (...) {
        return;
    }
    OS_LOG(GetLogContext(), Os::Log::kError, message.c_str());
}

void BeginChecked(kiv::ostream& stream, int32_t& fpos)
{
    // begin_skip gives the value end_skip later takes: a tagged stream must give a positive one
    // and an untagged stream 0, and anything else traps.
    fpos = stream.begin_skip();
    if (stream.m_tagged)
        KIV_TRAP_IF(fpos <= 0);
    else
        KIV_TRAP_IF(fpos != 0);
}

// One blob of a tagged class payload: codes, skip field, the payload.
void SaveBlob(kiv::ostream& stream, uint16_t typeCode, uint16_t dataCode, const void* member, const type_reg& type)
{
    stream.write_tag_pair(kBlobTag, typeCode);
    stream.write_data_code(dataCode);
    int32_t fpos = 0;
    BeginChecked(stream, fpos);
    type.SaveBinary(stream, member, type);
    stream.end_skip(fpos);
}

bool Carried(const class_entry& entry, const kiv::ostream& stream)
{
    // An untagged stream carries every entry not flagged omitted. A tagged stream drops entries
    // with any tagged_mask flag and, unless it is unversioned, entries newer than its version: an
    // entry with since 21 is left out on a version 20 stream but written on version 19.
    if (!stream.m_tagged)
        return (entry.m_flags & entry_flag::omitted) == 0;
    if ((entry.m_flags & entry_flag::tagged_mask) != 0)
        return false;
    return stream.m_version == unversioned_stream || entry.m_since <= stream.m_version;
}

// A tagged stream of the unversioned version reports it without a log line.
void FailUnrecognisedMember(kiv::ostream& stream, uint32_t code, const type_reg& type)
{
    // Untagged streams and tagged streams of any other version log kError and fail with the usual
    // message.
    if (!stream.m_tagged || stream.m_version != unversioned_stream) {
        FailUnrecognised(stream, code, type);
        return;
    }
    kiv::text<char16_t> message = kiv::widen("unrecognised type code %1 in class %2");
    message.arg(code).arg(type.m_name);
    stream.fail(message.c_str());
}

// The entries the stream carries, bare (untagged) or as member blobs; false
// when a member type stopped the save.
bool SaveEntries(kiv::ostream& stream, const void* object, const type_reg& type)
{
    const class_entry* entries = Entries(type);
    for (uint32_t i = 0; i < EntryCount(type); ++i) {
        const class_entry& entry = entries[i];
        if (!Carried(entry, stream))
            continue;
        // The first entry whose type has no saver stops the whole save; entries already written
        // stay in the stream.
        const type_reg* member = FindSaver(entry.m_typeCode);
        if (member == nullptr) {
            FailUnrecognisedMember(stream, entry.m_typeCode, type);
            return false;
        }
        const void* at = At(object, entry.m_offset);
        // On a tagged stream each member is wrapped in a blob so a reader can pass over it by its
        // size; untagged streams get the bare payload.
        if (stream.m_tagged)
            SaveBlob(stream, entry.m_typeCode, entry.m_dataCode, at, *member);
        else
            member->SaveBinary(stream, at, *member);
    }
    return true;
}

// One conversion blob, when ConvertTo can make its object.
void SaveConversion(kiv::ostream& stream, const void* object, const type_reg& type, const conversion_table& table,
                    const conversion_entry& entry, const type_reg& temporaryType)
{
    // The save goes on with the next conversion entry; nothing is written for this one.
    if (temporaryType.PCtor == nullptr) {
        // No object to convert into: the entry is left out, as when ConvertTo refuses.
        OS_LOG(GetLogContext(), Os::Log::kError,
               "Missing PCtor function for type " << temporaryType.m_name << " in class " << type.m_name);
        return;
    }
    // The temporary is destroyed on return and also while an exception unwinds.
    temp_object temporary(temporaryType);
    try {
        // A missing ConvertTo counts as a refusal.
        const bool made = table.ConvertTo != nullptr &&
                          table.ConvertTo(temporary.get(), temporaryType, entry.m_dataCode, object);
        if (!made) {
            OS_LOG(GetLogContext(), Os::Log::kError,
                   "ConvertTo conversion function couldn't generate object of type " << temporaryType.m_name
                                                                                     << " in class " << type.m_name);
            return;
        }
        SaveBlob(stream, entry.m_typeCode, entry.m_dataCode, temporary.get(), temporaryType);
    } catch (...) {
        LogFailure("Error saving object: ");
        throw;
    }
}

// The conversion blobs of the stream's version; false when a type stopped the save.
bool SaveConversions(kiv::ostream& stream, const void* object, const type_reg& type)
{
    const conversion_table* table = Conversions(type);
    // Unversioned streams never get conversion blobs.
    if (table == nullptr || stream.m_version == unversioned_stream)
        return true;
    for (uint32_t i = 0; i < table->m_count; ++i) {
        const conversion_entry& entry = table->m_entries[i];
        // An entry applies only within its inclusive range: with minimum 20 and maximum 22 it is
        // written for versions 20, 21 and 22.
        if (stream.m_version < entry.m_minVersion || stream.m_version > entry.m_maxVersion)
            continue;
        const type_reg* temporaryType = FindSaver(entry.m_typeCode);
        if (temporaryType == nullptr) {
            // An unknown temporary type fails the stream, and save_class then writes no DELIMIT.
            FailUnrecognised(stream, entry.m_typeCode, type);
            return false;
        }
        SaveConversion(stream, object, type, *table, entry, *temporaryType);
    }
    return true;
}

// The head of one blob of a class payload.
struct blob_head {
    uint16_t typeCode = 0;
    uint16_t dataCode = 0;
    int32_t skip = 0;
};

// False at DELIMIT or when the tag check failed.
bool ReadHead(kiv::istream& stream, const type_reg& type, blob_head& head)
{
    if (!stream.read_tag_or_delimit(kBlobTag, head.typeCode))
        return false;
    stream.read_data_code(head.dataCode);
    head.skip = stream.read_skip();
    // A skip below 1 is only logged at kDetail; the head is still returned, and a later skip()
    // uses that value.
    if (head.skip < 1) {
        OS_LOG(GetLogContext(), Os::Log::kDetail,
               "Invalid skip value " << head.skip << " found for blob with type code " << head.typeCode
                                     << ", data code " << head.dataCode << " found in class " << type.m_name);
    }
    return true;
}

bool Matches(const class_entry& entry, const blob_head& head)
{
    // A member is identified by type code and data code together: the same type with another data
    // code is a different member.
    return entry.m_typeCode == head.typeCode && entry.m_dataCode == head.dataCode;
}

void LoadUntagged(kiv::istream& stream, void* object, const type_reg& type)
{
    const class_entry* entries = Entries(type);
    for (uint32_t i = 0; i < EntryCount(type); ++i) {
        const class_entry& entry = entries[i];
        // The untagged layout has no tags or sizes, so entries must follow the writer's order;
        // omitted entries were never written and are passed over here as well. An unknown member
        // type fails the stream and stops, since the remaining bytes can no longer be located.
        if ((entry.m_flags & entry_flag::omitted) != 0)
            continue;
        const type_reg* member = FindLoader(entry.m_typeCode);
        if (member == nullptr) {
            FailUnrecognised(stream, entry.m_typeCode, type);
            return;
        }
        member->LoadBinary(stream, At(object, entry.m_offset), *member);
    }
}

// A blob that matches no entry, taken through the class's ConvertFrom.
void LoadConversion(kiv::istream& stream, void* object, const type_reg& type, const conversion_table& table,
                    const blob_head& head, const type_reg& stored)
{
    // With no PCtor no temporary can be made, so the blob is passed over by its size.
    if (stored.PCtor == nullptr) {
        OS_LOG(GetLogContext(), Os::Log::kInformation,
               "Missing PCtor function for type " << stored.m_name << " in class " << type.m_name);
        stream.skip(head.skip);
        return;
    }
    temp_object temporary(stored);
    // The payload is consumed into the temporary first; when ConvertFrom is missing or refuses,
    // the failure is only logged and the object keeps its values.
    stored.LoadBinary(stream, temporary.get(), stored);
    const bool taken =
        table.ConvertFrom != nullptr && table.ConvertFrom(temporary.get(), stored, head.dataCode, object);
    if (!taken) {
        OS_LOG(GetLogContext(), Os::Log::kInformation,
               "ConvertFrom conversion function couldn't convert object of type " << stored.m_name << " in class "
                                                                                  << type.m_name);
    }
}

// Blobs that arrived out of entry order: each is looked for among the entries
// from `current` on, until DELIMIT or a failed tag check.
void Search(kiv::istream& stream, void* object, const type_reg& type, uint32_t current, blob_head head)
{
    const class_entry* entries = Entries(type);
    const uint32_t count = EntryCount(type);
    const conversion_table* table = Conversions(type);
    do {
        const type_reg* stored = FindLoader(head.typeCode);
        // The stored type is unknown, so the blob is skipped; continue goes straight to the loop
        // condition, which reads the next head.
        if (stored == nullptr) {
            OS_LOG(GetLogContext(), Os::Log::kDetail,
                   "Unrecognised type code " << head.typeCode << " in class " << type.m_name);
            stream.skip(head.skip);
            continue;
        }
        // The scan starts at `current`, never before it: with current 2, a blob that matches
        // entries[0] is not loaded there but goes to the conversion table.
        uint32_t found = current;
        while (found < count && !Matches(entries[found], head))
            ++found;
        if (found < count) {
            // `current` does not move on a match, so every later blob is also searched from the
            // same start.
            stored->LoadBinary(stream, At(object, entries[found].m_offset), *stored);
            continue;
        }
        // With no conversion table an unmatched blob is passed over.
        if (table == nullptr) {
            OS_LOG(GetLogContext(), Os::Log::kDetail,
                   "Missing ConvertFrom conversion function for type " << stored->m_name << " in class "
                                                                       << type.m_name);
            stream.skip(head.skip);
            continue;
        }
        LoadConversion(stream, object, type, *table, head, *stored);
    } while (ReadHead(stream, type, head));
}

void LoadTagged(kiv::istream& stream, void* object, const type_reg& type)
{
    const class_entry* entries = Entries(type);
    const uint32_t count = EntryCount(type);
    blob_head head;
    // Entries with a tagged_mask flag are passed over here, as Carried leaves them out of a tagged
    // save. A DELIMIT or a failed tag check before the last entry ends the load, leaving later
    // members as they were.
    for (uint32_t i = 0; i < count; ++i) {
        const class_entry& entry = entries[i];
        if ((entry.m_flags & entry_flag::tagged_mask) != 0)
            continue;
        if (!ReadHead(stream, type, head))
            return;
        // The first blob out of entry order hands itself and all that follow to Search, starting
        // from this entry.
        if (!Matches(entry, head)) {
            Search(stream, object, type, i, head);
            return;
        }
        const type_reg* member = FindLoader(head.typeCode);
        if (member != nullptr) {
            member->LoadBinary(stream, At(object, entry.m_offset), *member);
            continue;
        }
        // A matching blob whose type has no loader is skipped by its size, and the walk goes on to
        // the next entry.
        OS_LOG(GetLogContext(), Os::Log::kInformation,
               "Unrecognised type code " << head.typeCode << " in class " << type.m_name);
        stream.skip(head.skip);
    }
    // Any blob after the last entry, such as a conversion blob, goes to Search starting at count,
    // so only the conversion table can take it.
    if (ReadHead(stream, type, head))
        Search(stream, object, type, count, head);
}

} // namespace

void save_class(kiv::ostream& stream, const void* object, const type_reg& type)
{
    // An untagged stream ends after the bare entries, with no conversions and no DELIMIT; a failed
    // entry also ends the save without a DELIMIT.
    if (!SaveEntries(stream, object, type) || !stream.m_tagged)
        return;
    if (!SaveConversions(stream, object, type))
        return;
    stream.write_tag(kiv::DELIMIT);
}

void load_class(kiv::istream& stream, void* object, const type_reg& type)
{
    if (stream.m_tagged)
        LoadTagged(stream, object, type);
    else
        LoadUntagged(stream, object, type);
}

void load_enum(kiv::istream& stream, void* object, const type_reg& type)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    stream.read(bytes, sizeof bytes);
    // Big-endian: bytes 00 00 01 02 give 258.
    uint32_t value = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    const enum_desc& desc = *type.m_enum;
    // The range is inclusive: with minimum 0 and maximum 3, a stored 7 becomes the default.
    if (value < desc.m_minimum || value > desc.m_maximum) {
        OS_LOG(GetLogContext(), Os::Log::kInformation,
               "Out of range value " << value << " for " << type.m_name << ", using default value");
        value = desc.m_default;
    }
    std::memcpy(object, &value, sizeof value);
}

void save_int32(kiv::ostream& stream, const void* object, const type_reg&)
{
    uint32_t value;
    std::memcpy(&value, object, sizeof value);
    stream << value;
}

void save_object(kiv::ostream& stream, const void* object, uint32_t dynamicCode, uint32_t staticCode)
{
    if (object == nullptr) {
        // A null record is the tag with code 0 and no skip field; load_object returns null on code
        // 0.
        stream.write_tag_pair(kBlobTag, 0);
        return;
    }
    const type_reg& dynamicType = Lookup(dynamicCode);
    const type_reg& staticType = Lookup(staticCode);
    uint32_t offset = 0;
    // FindMember sets offset to where the static type's sub-object lies within the dynamic object.
    const bool related = dynamicType.m_code == staticType.m_code ||
                         FindMember(dynamicType, staticType.m_code, offset) != nullptr;
    // Unrelated types get the CannotConvert message, and a related type without SaveBinary gets
    // the derived-code message; in both cases nothing is written before the stream fails.
    if (!related || dynamicType.SaveBinary == nullptr) {
        kiv::text<char> message = Message();
        if (related)
            message << "Unrecognised derived type code " << dynamicCode << " in class " << staticType.m_name;
        else
            message = CannotConvert(dynamicType, staticType);
        OS_LOG(GetLogContext(), Os::Log::kError, message.c_str());
        stream.fail(Wide(message).c_str());
        return;
    }
    // The record carries the code as passed, not dynamicType.m_code, cast to the 16-bit field.
    stream.write_tag_pair(kBlobTag, static_cast<uint16_t>(dynamicCode));
    int32_t fpos = 0;
    BeginChecked(stream, fpos);
    // Steps back from the static sub-object to the start of the whole object, which SaveBinary
    // expects: a base at offset 8 seen at p is saved from p - 8.
    const void* whole = static_cast<const char*>(object) - offset;
    dynamicType.SaveBinary(stream, whole, dynamicType);
    stream.end_skip(fpos);
}

void* load_object(kiv::istream& stream, uint32_t staticCode)
{
    uint16_t code = 0;
    stream.read_tagged(kBlobTag, code);
    // Code 0 is a null record; a failed read also returns null before any skip field is read.
    if (code == 0 || !stream.good())
        return nullptr;
    const int32_t skip = stream.read_skip();
    // An untagged stream must carry skip 0 or it traps; on a tagged stream a value below 1 is only
    // logged.
    if (!stream.m_tagged)
        KIV_TRAP_IF(skip != 0);
    else if (skip < 1)
        OS_LOG(GetLogContext(), Os::Log::kDetail,
               "Invalid skip value " << skip << " found for blob with type code " << code);
    const type_reg& staticType = Lookup(staticCode);
    const type_reg* type = FindLoader(code);
    // An unknown type, an unrelated type and a type without New are each passed over by skip, and
    // null is returned.
    if (type == nullptr) {
        OS_LOG(GetLogContext(), Os::Log::kInformation,
               "Unrecognised derived type code " << code << " in class " << staticType.m_name);
        stream.skip(skip);
        return nullptr;
    }
    uint32_t offset = 0;
    if (type->m_code != staticType.m_code && FindMember(*type, staticType.m_code, offset) == nullptr) {
        const kiv::text<char> message = CannotConvert(*type, staticType);
        OS_LOG(GetLogContext(), Os::Log::kInformation, message.c_str());
        stream.skip(skip);
        return nullptr;
    }
    if (type->New == nullptr) {
        OS_LOG(GetLogContext(), Os::Log::kInformation, "No constructor registered for type " << type->m_name);
        stream.skip(skip);
        return nullptr;
    }
    void* object = type->New(*type);
    // If the load throws, the exception is logged, the object is deleted when the type has Delete,
    // and the exception is rethrown.
    try {
        type->LoadBinary(stream, object, *type);
    } catch (...) {
        LogFailure("Error loading object: ");
        if (type->Delete != nullptr)
            type->Delete(object, *type);
        throw;
    }
    // Adds the offset back, giving the static type's sub-object, the reverse of save_object's step
    // back.
    return At(object, offset);
}

temp_object::temp_object(const type_reg& type)
    : m_type(type), m_block(allocate(type.m_size))
{
    // The guard owns the block while PCtor runs, so a throwing PCtor frees it with delete[],
    // matching allocate; release hands ownership to m_block once construction succeeded.
    std::unique_ptr<char[]> guard(m_block);
    type.PCtor(m_block, type);
    guard.release();
}

temp_object::~temp_object()
{
    // Destruct is optional; the block is freed either way.
    if (m_type.Destruct != nullptr)
        m_type.Destruct(m_block, m_type);
    release(m_block);
}

char* temp_object::allocate(uint32_t size)
{
    // Blocks from here must be freed through release, whose delete[] pairs with this new[].
    return new char[size];
}

void temp_object::release(char* block)
{
    delete[] block;
}

} // namespace xtti
