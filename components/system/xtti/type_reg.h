#pragma once
// The run-time type registry. Every persistent type has a fixed code below
// type_code_limit and one static descriptor, xtti::type_reg, whose operation
// slots let the archives and containers create, copy, compare, print, parse,
// save and load objects of the type without knowing it at compile time.
//
// Descriptors and alias registrars are static objects that register
// themselves while the program loads. Initialise() then resolves the aliases
// and closes registration; until it has run, every lookup finds nothing.
// Afterwards the registry is only read, from any thread.

#include <cstdint>

namespace kiv {
class istream;
class ostream;
// The text archive's reader and writer.
class file_istream;
class file_ostream;
template <typename T>
class text;
} // namespace kiv

namespace xtti {

// Codes run from 0 (no type) to type_code_limit - 1.
constexpr uint32_t type_code_limit = 1712;

struct type_reg;

// The operation slots. Each receives the descriptor it was registered with
// as its last argument; an empty slot (null) means the type does not offer it.
using SaveBinaryFn = void (*)(kiv::ostream& stream, const void* object, const type_reg& type);
using LoadBinaryFn = void (*)(kiv::istream& stream, void* object, const type_reg& type);
using SaveTextFn = void (*)(kiv::file_ostream& stream, const void* object, const type_reg& type);
using LoadTextFn = void (*)(kiv::file_istream& stream, void* object, const type_reg& type);
// Constructs a default object in raw storage of the type's size.
using PCtorFn = void (*)(void* storage, const type_reg& type);
// Destroys in place; the caller frees the storage.
using DestructFn = void (*)(void* object, const type_reg& type);
// A new heap object that the caller releases with Delete.
using NewFn = void* (*)(const type_reg& type);
// Destroys and frees an object made by New or Clone; null does nothing.
using DeleteFn = void (*)(void* object, const type_reg& type);
using CloneFn = void* (*)(const void* object, const type_reg& type);
using AssignFn = void (*)(void* destination, const void* source, const type_reg& type);
using CopyConstructFn = void (*)(void* storage, const void* source, const type_reg& type);
// Negative when left orders first, 0 when equal, positive when right does.
using CompareFn = int32_t (*)(const void* left, const void* right, const type_reg& type);
// Appends the display form.
using ToTextFn = void (*)(kiv::text<char16_t>& text, const void* object, const type_reg& type);
// Parses from the text's read position.
using FromTextFn = void (*)(kiv::text<char16_t>& text, void* object, const type_reg& type);
// The index-th element (from 0) or null at or past the end. The two cursor
// words belong to the caller, one pair per walk, started at (0, -1); an
// operation may keep its position there.
using ElementFn = const void* (*)(uint32_t index, intptr_t& cursor, intptr_t& position, const void* container,
                                  const type_reg& type);

// Flags of a class entry.
namespace entry_flag {
// The text archive writes no name attribute (base entries).
constexpr uint16_t no_name = 0x02;
// Left out of every archive form.
constexpr uint16_t omitted = 0x08;
// Left out of tagged binary streams and the text archive, kept on untagged ones.
constexpr uint16_t untagged_only = 0x10;
// What the tagged binary forms and the text archive leave out.
constexpr uint16_t tagged_mask = omitted | untagged_only;
} // namespace entry_flag

// One member or one base of a class.
struct class_entry {
    // Bytes from the start of the object to the member or base sub-object.
    uint16_t m_offset;
    uint16_t m_flags;
    // The declared type; may be an alias code.
    uint16_t m_typeCode;
    // The member's identifier within the archives.
    uint16_t m_dataCode;
    // The member's name; for a base, the base type's name.
    const char16_t* m_name;
    // The lowest stream version that carries the entry.
    uint16_t m_since;
};

struct conversion_entry {
    uint16_t m_typeCode;
    uint16_t m_dataCode;
    uint16_t m_minVersion;
    uint16_t m_maxVersion;
};

// Fills the temporary object from the class object.
using ConvertToFn = bool (*)(void* temporary, const type_reg& temporaryType, uint16_t dataCode, const void* object);
// Takes a loaded temporary object into the class object.
using ConvertFromFn = bool (*)(void* temporary, const type_reg& temporaryType, uint16_t dataCode, void* object);

struct conversion_table {
    const conversion_entry* m_entries;
    ConvertToFn ConvertTo;
    ConvertFromFn ConvertFrom;
    uint16_t m_count;
};

struct class_layout {
    uint16_t m_members;
    uint16_t m_bases;
    // m_members + m_bases entries: the members, then the bases, each group
    // in declaration order.
    const class_entry* m_entries;
    uint32_t m_reserved;
    const conversion_table* m_conversions;

    uint32_t entry_count() const { return uint32_t(m_members) + m_bases; }
};

struct enum_desc {
    // What PCtor and New give, and what a load takes for a value out of range.
    uint32_t m_default;
    // What FromText stores when no name matches.
    uint32_t m_fallback;
    uint32_t m_minimum;
    uint32_t m_maximum;
    // m_maximum - m_minimum + 1.
    uint32_t m_count;
    // One word per value from m_minimum on: a word below the catalogue's
    // count is a catalogue id, any other the address of a wide literal.
    const uintptr_t* m_names;
};

// The descriptor of one persistent type; a static object that registers
// itself under its code when constructed.
struct type_reg {
    // Throws kiv::boundary for a code of type_code_limit or more and
    // kiv::invalid for a descriptor whose address could pass for a code; traps
    // after Initialise(). A code registered before is overwritten.
    type_reg(uint32_t code, const char* name, uint16_t size, uint16_t reserved, const class_layout* layout,
             const enum_desc* enumDesc, SaveBinaryFn saveBinary, LoadBinaryFn loadBinary, SaveTextFn saveText,
             LoadTextFn loadText, PCtorFn pctor, DestructFn destruct, NewFn newObject, DeleteFn deleteObject,
             CloneFn clone, AssignFn assign, CopyConstructFn copyConstruct, CompareFn compare, ToTextFn toText,
             FromTextFn fromText, ElementFn element, uint16_t elementCode);
    // The registry holds its address.
    type_reg(const type_reg&) = delete;
    type_reg& operator=(const type_reg&) = delete;

    uint32_t m_code;
    // As registered, blanks included ("std::vector< unsigned char>").
    const char* m_name;
    // Bytes of one object.
    uint16_t m_size;
    uint16_t m_reserved;
    // Class types only.
    const class_layout* m_layout;
    // Enum types only.
    const enum_desc* m_enum;
    // The element type of a container type, 0 for others.
    uint32_t m_elementCode;

    SaveBinaryFn SaveBinary;
    LoadBinaryFn LoadBinary;
    SaveTextFn SaveText;
    LoadTextFn LoadText;
    PCtorFn PCtor;
    DestructFn Destruct;
    NewFn New;
    DeleteFn Delete;
    CloneFn Clone;
    AssignFn Assign;
    CopyConstructFn CopyConstruct;
    CompareFn Compare;
    ToTextFn ToText;
    FromTextFn FromText;
    ElementFn Element;

    // Where the container lies within an object of a container type; 0 as registered.
    uint32_t m_containerOffset;
};

// Records that `alias` stands for `target`: `static xtti::RegisterAlias a(1135, 22);`.
// The chain may pass through other aliases. Throws kiv::boundary for a code
// of type_code_limit or more; traps after Initialise().
struct RegisterAlias {
    RegisterAlias(uint32_t alias, uint32_t target);
};

// The registry's initialisation step, for the host program (or a test) to
// call once after every registration and before the first lookup; nothing in
// the library calls it. It makes every code below type_code_limit lookable,
// replaces each alias by the descriptor at the end of its chain (an alias
// whose chain ends at an empty code or loops becomes empty) and closes
// registration. Later calls do nothing.
void Initialise();

// The descriptor registered under `code`; throws xtti::unknown when there is
// none or the registry is not initialised.
const type_reg& Lookup(uint32_t code);
// The same, null in place of the exception.
const type_reg* Find(uint32_t code);

// Searches the base hierarchy of `type` (depth first, base entries only) for
// the base class `baseClass` and gives the base sub-object's offset within a
// `type` object; null and offset 0 when it is no base. Codes are compared as
// registered, so a base entry naming an alias does not match its target.
// Asking for the type itself traps: callers compare the codes first.
const class_entry* FindMember(const type_reg& type, uint32_t baseClass, uint32_t& offset);

// The codes that the container operations need at compile time.
template <typename T>
constexpr uint32_t TypeCode()
{
    static_assert(sizeof(T) == 0, "no type code for this type");
    return 0;
}
template <> constexpr uint32_t TypeCode<short>() { return 19; }
template <> constexpr uint32_t TypeCode<unsigned short>() { return 20; }
template <> constexpr uint32_t TypeCode<int>() { return 21; }
template <> constexpr uint32_t TypeCode<unsigned int>() { return 22; }

} // namespace xtti
