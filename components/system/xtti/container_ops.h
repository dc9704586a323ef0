#pragma once
// The type operations of the registered container types: the four kiv::vector
// instances and four standard containers of unsigned numbers.
//
//   code  registered name                 element  elements stored as
//   491   "kiv::vector<int>"              21       element payloads
//   368   "kiv::vector<short>"            19       element payloads
//   233   "kiv::vector<unsigned int>"     22       element payloads
//   487   "kiv::vector<unsigned short>"   20       element payloads
//   1349  "std::vector< unsigned char>"   17       object records
//   1312  "std::list< unsigned int >"     22       object records
//   1311  "std::set< unsigned int >"      22       object records
//   1313  "std::vector< unsigned int >"   22       object records
//
// Binary payload: the element count (unsigned 32-bit, never a byte size), the
// elements in container order (index, list or ascending order), then DELIMIT
// on a tagged stream. A kiv::vector writes each element with the element
// type's own SaveBinary (no tag, code or skip field); a standard container
// writes each as an object record whose dynamic and static codes are both the
// element code. The text payload is one element named after the container
// type, with a "size" attribute holding the count, around the elements.
//
// A count that cannot be read, or (for a kiv::vector) one whose elements
// would exceed MAX_VECTOR_BYTES, leaves the container empty; the latter fails
// the stream. A load stops reading elements once the stream has failed, and
// a container holds the elements that arrived before that (an element whose
// read failed is not kept). Blocks grow with the elements that arrive, never
// more than kiv::reserve_limit ahead at first, so a short record that claims
// a large count costs no more than it carries; a complete kiv::vector load
// still ends in a block of exactly its count.

#include "kivlib/vector.h"
#include "xtti/object_ops.h"
#include "xtti/type_reg.h"

#include <cstdint>
#include <list>
#include <set>
#include <vector>

namespace xtti {

// The codes of the element and container types.
template <> constexpr uint32_t TypeCode<unsigned char>() { return 17; }
template <> constexpr uint32_t TypeCode<std::list<unsigned int>>() { return 1312; }
template <> constexpr uint32_t TypeCode<std::set<unsigned int>>() { return 1311; }
template <> constexpr uint32_t TypeCode<std::vector<unsigned char>>() { return 1349; }
template <> constexpr uint32_t TypeCode<kiv::vector<short>>() { return 368; }
template <> constexpr uint32_t TypeCode<kiv::vector<unsigned short>>() { return 487; }
template <> constexpr uint32_t TypeCode<kiv::vector<int>>() { return 491; }
template <> constexpr uint32_t TypeCode<kiv::vector<unsigned int>>() { return 233; }
template <> constexpr uint32_t TypeCode<std::vector<unsigned int>>() { return 1313; }

// The descriptor registered under T's code; throws xtti::unknown as Lookup does.
template <typename T>
const type_reg& LookupType()
{
    return Lookup(TypeCode<T>());
}

// The payload operations of container type C, typed and in slot form (the
// descriptor last, for a registration to name directly).
template <typename C>
struct container_ops {
    static void save(kiv::ostream& stream, const C& container);
    // Replaces the container's elements with the stored ones.
    static void load(kiv::istream& stream, C& container);
    static void save_text(kiv::file_ostream& stream, const C& container);
    static void load_text(kiv::file_istream& stream, C& container);

    static void SaveBinary(kiv::ostream& stream, const void* object, const type_reg& type);
    static void LoadBinary(kiv::istream& stream, void* object, const type_reg& type);
    static void SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type);
    static void LoadText(kiv::file_istream& stream, void* object, const type_reg& type);
};

// The remaining slots of a kiv::vector<T> type. Its Compare is the registry's
// xtti::CompareContainer, which walks both vectors through Element. PCtor and
// New give the empty state; Clone and CopyConstruct give copies whose capacity
// is the source's size (kiv::vector's copy constructor).
template <typename T>
struct vector_ops : container_ops<kiv::vector<T>>, object_ops<kiv::vector<T>> {
    using vector_type = kiv::vector<T>;

    // Frees the block and leaves the empty state; the storage is the caller's.
    static void Destruct(void* object, const type_reg& type);
    // Do nothing: a vector has no display form.
    static void ToText(kiv::text<char16_t>& text, const void* object, const type_reg& type);
    static void FromText(kiv::text<char16_t>& text, void* object, const type_reg& type);
    // The element at `index`, null at or past the size; the cursor words are
    // not used.
    static const void* Element(uint32_t index, intptr_t& cursor, intptr_t& position, const void* container,
                               const type_reg& type);
};

extern template struct container_ops<kiv::vector<int>>;
extern template struct container_ops<kiv::vector<short>>;
extern template struct container_ops<kiv::vector<unsigned int>>;
extern template struct container_ops<kiv::vector<unsigned short>>;
extern template struct container_ops<std::vector<unsigned char>>;
extern template struct container_ops<std::list<unsigned int>>;
extern template struct container_ops<std::set<unsigned int>>;
extern template struct container_ops<std::vector<unsigned int>>;

extern template struct vector_ops<int>;
extern template struct vector_ops<short>;
extern template struct vector_ops<unsigned int>;
extern template struct vector_ops<unsigned short>;

} // namespace xtti
