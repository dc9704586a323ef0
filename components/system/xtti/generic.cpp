/*
 * Generic operations that type registrations point at: allocation, copying and comparison of plain
 * byte blocks of m_size bytes, member-by-member comparison and text of classes, element-by-element
 * comparison of containers, and conversion of enums to and from names. Class and container
 * operations look up each member's or element's own type_reg in the registry and call its
 * operation, so they recurse through nested types. An enum value is a 32-bit unsigned word, and
 * its name is found in the enum_desc names table at value minus m_minimum.
 */
#include "xtti/generic.h"

#include "kivlib/catalogue.h"
#include "kivlib/text.h"
#include "xtti/unknown.h"

#include <cstring>
#include <limits>

namespace xtti {

namespace {

// A name word against the texts stored with the library, not a host's table.
const char16_t* StoredText(uintptr_t word)
{
    // Words below the stored catalogue's size are indices into it; any larger word is taken as the
    // address of the text itself.
    if (word >= kiv::stored_catalogue_size)
        return reinterpret_cast<const char16_t*>(word);
    return kiv::stored_catalogue_text(uint32_t(word));
}

const unsigned char* Bytes(const void* object, uint32_t offset)
{
    return static_cast<const unsigned char*>(object) + offset;
}

// memcpy reads the four bytes whatever the alignment of the address.
int32_t ReadInt32(const void* object)
{
    int32_t value;
    std::memcpy(&value, object, sizeof value);
    return value;
}

uint32_t ReadUInt32(const void* object)
{
    uint32_t value;
    std::memcpy(&value, object, sizeof value);
    return value;
}

void StoreUInt32(void* object, uint32_t value)
{
    std::memcpy(object, &value, sizeof value);
}

char16_t LowerLatin(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// The whole of `name` against the n units of `s`, basic Latin letters caseless.
bool MatchesCaseless(const char16_t* name, const char16_t* s, uint32_t n)
{
    uint32_t i = 0;
    for (; i < n; ++i) {
        if (name[i] == 0 || LowerLatin(name[i]) != LowerLatin(s[i]))
            return false;
    }
    // Every unit of s matched, and the name must end here too: "Red" against "re" (n = 2) fails
    // because name[2] is 'd'.
    return name[i] == 0;
}

const enum_desc& EnumOf(const type_reg& type)
{
    // m_enum must be set for every type that reaches the enum operations; it is dereferenced
    // without a check.
    return *type.m_enum;
}

} // namespace

void EmptyOperation(void*, const type_reg&) {}

void* NewPlain(const type_reg& type)
{
    // The bytes are left uninitialised; NewEnum fills them for enums.
    return new unsigned char[type.m_size];
}

void DeletePlain(void* object, const type_reg&)
{
    delete[] static_cast<unsigned char*>(object);
}

void* ClonePlain(const void* object, const type_reg& type)
{
    void* copy = NewPlain(type);
    std::memcpy(copy, object, type.m_size);
    return copy;
}

void CopyPlain(void* destination, const void* source, const type_reg& type)
{
    // memcpy onto the same region is undefined, so a self-copy is skipped.
    if (destination != source)
        std::memcpy(destination, source, type.m_size);
}

int32_t CompareInt(const void* left, const void* right, const type_reg&)
{
    // A wrapped 32-bit difference would put the largest value before -1.
    const int64_t difference = int64_t(ReadInt32(left)) - ReadInt32(right);
    // For example, left 2147483647 and right -1 give 2147483648, which is clamped to INT32_MAX so
    // the result stays positive.
    if (difference > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (difference < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(difference);
}

int32_t CompareUnsigned(const void* left, const void* right, const type_reg&)
{
    const uint32_t l = ReadUInt32(left);
    const uint32_t r = ReadUInt32(right);
    // Only the sign is returned, since the unsigned difference may not fit in int32_t.
    return l < r ? -1 : (l > r ? 1 : 0);
}

int32_t CompareClass(const void* left, const void* right, const type_reg& type)
{
    const class_layout* layout = type.m_layout;
    // A type without a layout has no entries and so compares equal.
    const uint32_t count = layout == nullptr ? 0 : layout->entry_count();
    for (uint32_t i = 0; i < count; ++i) {
        const class_entry& e = layout->m_entries[i];
        const type_reg* entryType = Find(e.m_typeCode);
        // An entry whose code the registry does not know cannot be compared, so it throws, naming
        // the code.
        if (entryType == nullptr) {
            kiv::text<char16_t> message(u"unrecognised type code %1");
            message.arg(static_cast<unsigned int>(e.m_typeCode));
            throw unknown(message.c_str());
        }
        // Entries are compared in layout order, and the first unequal one decides.
        const int32_t result = entryType->Compare(Bytes(left, e.m_offset), Bytes(right, e.m_offset), *entryType);
        if (result != 0)
            return result;
    }
    return 0;
}

void ClassToText(kiv::text<char16_t>& text, const void* object, const type_reg& type)
{
    const class_layout* layout = type.m_layout;
    const uint32_t count = layout == nullptr ? 0 : layout->entry_count();
    for (uint32_t i = 0; i < count; ++i) {
        const class_entry& e = layout->m_entries[i];
        const type_reg* entryType = Find(e.m_typeCode);
        // An entry with an unknown type or no ToText adds nothing, yet its separator is still
        // written: n entries give n - 1 separators.
        if (entryType != nullptr && entryType->ToText != nullptr)
            entryType->ToText(text, Bytes(object, e.m_offset), *entryType);
        if (i + 1 < count)
            text << u", ";
    }
}

int32_t CompareContainer(const void* left, const void* right, const type_reg& type)
{
    const type_reg& element = Lookup(type.m_elementCode);
    left = Bytes(left, type.m_containerOffset);
    right = Bytes(right, type.m_containerOffset);
    // Element keeps a cursor and a position for each side between calls, starting at 0 and -1.
    intptr_t leftCursor = 0, leftPosition = -1;
    intptr_t rightCursor = 0, rightPosition = -1;
    for (uint32_t index = 0;; ++index) {
        const void* l = type.Element(index, leftCursor, leftPosition, left, type);
        const void* r = type.Element(index, rightCursor, rightPosition, right, type);
        // When one sequence is a prefix of the other, the shorter orders first. The walk ends only
        // when a side runs out or an element differs.
        if (l == nullptr)
            return r == nullptr ? 0 : -1;
        if (r == nullptr)
            return 1;
        const int32_t result = element.Compare(l, r, element);
        if (result != 0)
            return result;
    }
}

void* NewEnum(const type_reg& type)
{
    void* object = NewPlain(type);
    ConstructEnum(object, type);
    return object;
}

void ConstructEnum(void* storage, const type_reg& type)
{
    StoreUInt32(storage, EnumOf(type).m_default);
}

void EnumToText(kiv::text<char16_t>& text, const void* object, const type_reg& type)
{
    // A value with no name text writes nothing.
    if (const char16_t* name = EnumName(EnumOf(type), ReadUInt32(object)))
        text << name;
}

void EnumFromText(kiv::text<char16_t>& text, void* object, const type_reg& type)
{
    const enum_desc& desc = EnumOf(type);
    // 64 bits, so that a maximum of 0xFFFFFFFF ends the walk.
    for (uint64_t value = desc.m_minimum; value <= desc.m_maximum; ++value) {
        const char16_t* name = kiv::catalogue_or_literal(desc.m_names[value - desc.m_minimum]);
        // Names match caselessly and whole, and the first match in value order wins; a null name
        // is skipped.
        if (name != nullptr && MatchesCaseless(name, text.c_str(), text.size())) {
            StoreUInt32(object, static_cast<uint32_t>(value));
            return;
        }
    }
    // No name matched, so the fallback is stored, not m_default.
    StoreUInt32(object, desc.m_fallback);
}

const char16_t* EnumName(const enum_desc& desc, uint32_t value)
{
    if (value < desc.m_minimum || value > desc.m_maximum)
        return kiv::catalogue_text(kiv::catalogue_id::invalid);
    return kiv::catalogue_or_literal(desc.m_names[value - desc.m_minimum]);
}

const char16_t* EnumNameId(const enum_desc& desc, uint32_t value)
{
    // The same range rule applies, but each word goes through StoredText.
    if (value < desc.m_minimum || value > desc.m_maximum)
        return StoredText(kiv::catalogue_id::invalid);
    return StoredText(desc.m_names[value - desc.m_minimum]);
}

} // namespace xtti
