#include "xtti/type_reg.h"

#include "kivlib/exception.h"
#include "kivlib/trap.h"
#include "xtti/unknown.h"

namespace xtti {

namespace {

// One code's entry. Before initialisation it may name an alias's target;
// the tag keeps that state apart from a descriptor.
struct entry {
    const type_reg* descriptor;
    uint32_t target;
    bool alias;
};

// Zero-initialised before any static initialiser runs, so registrations from
// other files may come first. In static storage, not on the heap: it goes
// with the module that holds it, so a library that is unloaded takes it along.
entry typeDatabase[type_code_limit];
uint32_t typeCount = 0;
bool initialised = false;

void CheckCode(uint32_t code)
{
    if (code >= type_code_limit)
        throw kiv::boundary(u"boundary exception");
}

// Registration ends with the initialisation step.
void CheckOpen()
{
    KIV_TRAP_IF(initialised);
}

void RegisterDescriptor(const type_reg& type)
{
    CheckCode(type.m_code);
    CheckOpen();
    // A table entry once held either a code or an address in one word.
    const uintptr_t address = reinterpret_cast<uintptr_t>(&type);
    if (address >= 1 && address <= type_code_limit)
        throw kiv::invalid(u"invalid exception");
    typeDatabase[type.m_code] = entry{&type, 0, false};
}

// The descriptor at the end of the alias chain from `code`; null when the
// chain ends at an empty entry or loops.
const type_reg* Resolve(uint32_t code)
{
    for (uint32_t step = 0; step < type_code_limit; ++step) {
        const entry& e = typeDatabase[code];
        if (!e.alias)
            return e.descriptor;
        code = e.target;
    }
    return nullptr;
}

// Reads like the table for a check's text: the descriptor registered under a code.
struct registered_view {
    const type_reg* operator[](uint32_t code) const { return Find(code); }
};

const class_entry* SearchBases(const type_reg& type, uint32_t baseClass, uint32_t start, uint32_t& offset)
{
    const class_layout* layout = type.m_layout;
    if (layout == nullptr)
        return nullptr;
    const class_entry* bases = layout->m_entries + layout->m_members;
    for (uint32_t i = 0; i < layout->m_bases; ++i) {
        const class_entry& base = bases[i];
        const uint32_t at = start + base.m_offset;
        if (base.m_typeCode == baseClass) {
            offset = at;
            return &base;
        }
        const type_reg* baseType = Find(base.m_typeCode);
        if (baseType == nullptr)
            continue;
        if (const class_entry* found = SearchBases(*baseType, baseClass, at, offset))
            return found;
    }
    return nullptr;
}

} // namespace

type_reg::type_reg(uint32_t code, const char* name, uint16_t size, uint16_t reserved, const class_layout* layout,
                   const enum_desc* enumDesc, SaveBinaryFn saveBinary, LoadBinaryFn loadBinary, SaveTextFn saveText,
                   LoadTextFn loadText, PCtorFn pctor, DestructFn destruct, NewFn newObject, DeleteFn deleteObject,
                   CloneFn clone, AssignFn assign, CopyConstructFn copyConstruct, CompareFn compare,
                   ToTextFn toText, FromTextFn fromText, ElementFn element, uint16_t elementCode)
    : m_code(code), m_name(name), m_size(size), m_reserved(reserved), m_layout(layout), m_enum(enumDesc),
      m_elementCode(elementCode), SaveBinary(saveBinary), LoadBinary(loadBinary), SaveText(saveText),
      LoadText(loadText), PCtor(pctor), Destruct(destruct), New(newObject), Delete(deleteObject), Clone(clone),
      Assign(assign), CopyConstruct(copyConstruct), Compare(compare), ToText(toText), FromText(fromText),
      Element(element), m_containerOffset(0)
{
    RegisterDescriptor(*this);
}

RegisterAlias::RegisterAlias(uint32_t alias, uint32_t target)
{
    CheckCode(alias);
    CheckCode(target);
    CheckOpen();
    typeDatabase[alias] = entry{nullptr, target, true};
}

void Initialise()
{
    if (initialised)
        return;
    // Resolving in code order is safe: an alias already replaced holds the
    // descriptor its chain ends at, or nothing when the chain is broken.
    for (uint32_t code = 0; code < type_code_limit; ++code) {
        if (typeDatabase[code].alias)
            typeDatabase[code] = entry{Resolve(code), 0, false};
    }
    typeCount = type_code_limit;
    initialised = true;
}

const type_reg* Find(uint32_t code)
{
    if (code >= typeCount)
        return nullptr;
    return typeDatabase[code].descriptor;
}

const type_reg& Lookup(uint32_t code)
{
    const type_reg* type = Find(code);
    if (type == nullptr)
        throw unknown(code);
    return *type;
}

const class_entry* FindMember(const type_reg& type, uint32_t baseClass, uint32_t& offset)
{
    // Named after the table so that the check reads as it is reported.
    const registered_view typeDatabase;
    KIV_TRAP_IF(&type == typeDatabase[baseClass]);
    offset = 0;
    return SearchBases(type, baseClass, 0, offset);
}

} // namespace xtti
