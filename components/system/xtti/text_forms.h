#pragma once
// The text archive forms of class and enum types, and the polymorphic object
// entry points that the container types use for their elements.
//
// A class is one element holding one nested element per member or base, each
// carrying the entry's data code (and its name, bases excepted):
//
//     <Date type="40">
//         <unsigned_int data="17" name="day" type="22">14</unsigned_int>
//         <Month data="18" name="month" type="39" val="3">March</Month>
//         <unsigned_int data="19" name="year" type="22">2021</unsigned_int>
//     </Date>
//
// A class is read member by member in layout order. From the first start tag
// of an unexpected type or data code on, each remaining element is matched to
// a member by type and data code, converted through the class's conversion
// table, or skipped; the load never returns to layout order. An enum is
// written with its value as a number (val) and as its name (content).
//
// Load failures that can be stepped over are shown through the message hook
// of Os::DialogueHooks with the caption "Loading", and the load goes on;
// polymorphic failures are logged on the "Xtti" context instead. Failures
// that stop an operation go to the stream's fail().

#include "xtti/type_reg.h"

#include <cstdint>

namespace kiv {
class file_istream;
class file_ostream;
} // namespace kiv

namespace xtti {

// SaveText of class types. A writer of version unversioned_stream (19) writes
// every entry without flag 0x08 or 0x10; any other version only those whose
// since version is at most its own, then the conversion entries whose version
// range holds it. A member type that is not registered fails the stream with
// "unrecognised type code <code>" and leaves the class element open.
void save_class_text(kiv::file_ostream& stream, const void* object, const type_reg& type);
// LoadText of class types, into an object already constructed; members that
// the file does not supply keep their values. A kiv::tag_mismatch of one of
// the class's own members is handled here; one raised while matching members
// out of order passes to the caller.
void load_class_text(kiv::file_istream& stream, void* object, const type_reg& type);

// SaveText and LoadText of enum types; the object is the 32-bit value. A value
// out of the enum's range loads as its default, after a message.
void save_enum_text(kiv::file_ostream& stream, const void* object, const type_reg& type);
void load_enum_text(kiv::file_istream& stream, void* object, const type_reg& type);

// Writes one element for the object, or a null_element element (type 0) for
// null. `object` points at the sub-object of the static type; the element is
// the dynamic type's, whole. A static type that is neither the dynamic type
// nor one of its bases writes nothing, logs a kError and fails the stream.
// Unregistered codes throw xtti::unknown.
void save_object_text(kiv::file_ostream& stream, const void* object, uint32_t dynamicCode, uint32_t staticCode);
// Reads one element into a new object of the stored type and returns its
// static type's sub-object; null for a null_element, and for an element that
// cannot be loaded as the static type (logged as kInformation, skipped). The
// caller releases the object with the stored type's Delete. An unregistered
// static code throws xtti::unknown.
void* load_object_text(kiv::file_istream& stream, uint32_t staticCode);

// The message hook's box for a load failure that the load steps over
// (caption "Loading"), and for one of a save (no caption).
void show_load_message(const char16_t* text);
void show_save_message(const char16_t* text);

} // namespace xtti
