#pragma once
// What the class forms of both archives use to walk a class through its
// layout: a member's address, a type's entries and conversion table (none for
// a type without a layout), and the descriptor of a member type that offers
// the slot an archive calls.

#include "xtti/type_reg.h"

#include <cstdint>

namespace xtti {
namespace class_walk {

// A member's address within its object.
inline const void* At(const void* object, uint32_t offset) { return static_cast<const char*>(object) + offset; }
inline void* At(void* object, uint32_t offset) { return static_cast<char*>(object) + offset; }

inline const class_entry* Entries(const type_reg& type)
{
    return type.m_layout != nullptr ? type.m_layout->m_entries : nullptr;
}

inline uint32_t EntryCount(const type_reg& type) { return type.m_layout != nullptr ? type.m_layout->entry_count() : 0; }

inline const conversion_table* Conversions(const type_reg& type)
{
    return type.m_layout != nullptr ? type.m_layout->m_conversions : nullptr;
}

// The descriptor registered under `code` when it fills `slot`, else null. A
// type registered without the slot cannot take part, so it counts as not
// registered: calling the empty slot would crash.
template <typename Slot>
const type_reg* FindWith(uint32_t code, Slot type_reg::*slot)
{
    const type_reg* type = Find(code);
    return type != nullptr && type->*slot != nullptr ? type : nullptr;
}

} // namespace class_walk
} // namespace xtti
