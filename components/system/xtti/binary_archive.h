#pragma once
// The binary object archive: registered objects written to kiv::ostream and
// read back from kiv::istream, big-endian, driven by the type registry. Each
// type writes its own payload through its SaveBinary and LoadBinary slots;
// these are the generic ones of classes, enums and the 32-bit integers, and
// the polymorphic object record through which containers hold elements.
//
// On a tagged stream every class member is a blob: blob tag, type code, data
// code, skip field (the stream's own form), payload; a class payload ends with
// DELIMIT. A reader matches members by type and data code, passes over what it
// cannot load and converts what changed type. On an untagged stream a class is
// the bare payloads of its members in entry order.
//
// Failures are reported on the "Xtti" log context and through the stream's
// fail(); what fail() does (record, throw) is the stream's. The operations
// keep no state and take no locks.

#include "xtti/type_reg.h"

#include <cstdint>

namespace kiv {
class istream;
class ostream;
} // namespace kiv

namespace xtti {

// A tagged stream of this version saves classes without versioning: every
// entry whatever its since version, and no conversion blobs.
constexpr uint32_t unversioned_stream = 19;

// SaveBinary of class types: the member blobs (tagged) or bare payloads
// (untagged) of the entries the stream carries.
void save_class(kiv::ostream& stream, const void* object, const type_reg& type);
// LoadBinary of class types, into an object already constructed; members the
// stream does not supply keep their values.
void load_class(kiv::istream& stream, void* object, const type_reg& type);
// LoadBinary of enum types: a 32-bit value; one outside the descriptor's range
// gives its default.
void load_enum(kiv::istream& stream, void* object, const type_reg& type);
// SaveBinary of the 32-bit types: the value at the object as 4 bytes.
void save_int32(kiv::ostream& stream, const void* object, const type_reg& type);

// Writes an object record: blob tag, the dynamic code as passed (an alias
// stays an alias), skip field, the whole object's payload. `object` points at
// the sub-object of the static type, or is null (tag and code 0 alone). A
// static type that is neither the dynamic type nor one of its bases writes
// nothing and fails the stream. Unregistered codes throw xtti::unknown.
void save_object(kiv::ostream& stream, const void* object, uint32_t dynamicCode, uint32_t staticCode);
// Reads an object record into a new object of the recorded type and returns
// its static type's sub-object, or null (a null record, or one that cannot be
// loaded as the static type: passed over on a tagged stream). The caller
// releases the object with the dynamic type's Delete. An unregistered static
// code throws xtti::unknown.
void* load_object(kiv::istream& stream, uint32_t staticCode);

// A default object of a type in a raw block of the type's size, for the time
// one conversion takes: constructed with PCtor (the type must offer it),
// destroyed in place with Destruct and freed by the archive itself, also when
// an exception passes.
class temp_object {
public:
    explicit temp_object(const type_reg& type);
    temp_object(const temp_object&) = delete;
    temp_object& operator=(const temp_object&) = delete;
    ~temp_object();

    void* get() const { return m_block; }

    // A raw block of `size` bytes, suitably aligned for any object that fits.
    static char* allocate(uint32_t size);
    static void release(char* block);

private:
    const type_reg& m_type;
    char* m_block;
};

} // namespace xtti
