#pragma once
// Generic type operations that many descriptors register in their slots: the
// plain operations of the built-in number types and the enums, the member-wise
// class operations, the element-wise container comparison and the enum names.

#include "xtti/type_reg.h"

#include <cstdint>

namespace xtti {

// Does nothing: the PCtor and Destruct of types that need neither.
void EmptyOperation(void* object, const type_reg& type);

// A raw block of the type's size, not initialised (a load fills it).
void* NewPlain(const type_reg& type);
// Frees a block of NewPlain, ClonePlain or NewEnum; null does nothing.
void DeletePlain(void* object, const type_reg& type);
// A new block holding a copy of the object's bytes.
void* ClonePlain(const void* object, const type_reg& type);
// Copies the type's size in bytes; serves Assign and CopyConstruct.
void CopyPlain(void* destination, const void* source, const type_reg& type);

// Compares two signed 32-bit values: left - right where that fits, clamped
// to the 32-bit range otherwise, so the sign always says the order.
int32_t CompareInt(const void* left, const void* right, const type_reg& type);
// Compares two unsigned 32-bit values: -1, 0 or 1. A signed difference would
// put 2147483648 before 2147483647.
int32_t CompareUnsigned(const void* left, const void* right, const type_reg& type);

// Member-wise, members then bases whatever their flags; the first non-zero
// result wins. Throws xtti::unknown for an entry type that is not registered.
// Every entry type must offer Compare.
int32_t CompareClass(const void* left, const void* right, const type_reg& type);
// The entries' display forms joined by ", " (an entry without ToText still
// takes its separator).
void ClassToText(kiv::text<char16_t>& text, const void* object, const type_reg& type);

// Element by element through the container type's Element; equal prefixes
// order the shorter container first. Throws xtti::unknown when the element
// type is not registered. The element type must offer Compare.
int32_t CompareContainer(const void* left, const void* right, const type_reg& type);

// The enum operations; objects hold the value as 32 bits.
void* NewEnum(const type_reg& type);
void ConstructEnum(void* storage, const type_reg& type);
// Appends the value's display name; nothing when it has none.
void EnumToText(kiv::text<char16_t>& text, const void* object, const type_reg& type);
// Matches the whole rest of the text, read position on, against the names,
// ignoring the case of basic Latin letters; no match stores the fallback.
// The read position does not move.
void EnumFromText(kiv::text<char16_t>& text, void* object, const type_reg& type);

// The display name of a value, resolved through the current catalogue; the
// catalogue's "#Invalid#" outside the range. Null when a catalogue id has no text.
const char16_t* EnumName(const enum_desc& desc, uint32_t value);
// The name the text archive writes: like EnumName, but a catalogue id is
// resolved against the texts stored with the library, whatever catalogue is
// installed.
const char16_t* EnumNameId(const enum_desc& desc, uint32_t value);

} // namespace xtti
