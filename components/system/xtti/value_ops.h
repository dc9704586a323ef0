#pragma once
// The type operations of the registered value types, one struct of slot
// functions per type, for the registration table to name:
//
//   code  registered name                 size                 operations
//   41    "Percentage"                    sizeof(Percentage)   percentage_ops
//   31    "decimal"                       sizeof(decimal)      decimal_ops
//   32    "circ"                          sizeof(circ)         circ_ops
//   773   "software_id"                   sizeof(software_id)  software_id_ops
//   26    "kiv::bitvec"                   sizeof(kiv::bitvec)  bitvec_ops
//   1312  "std::list< unsigned int >"     (element 22)         standard_container_ops<std::list<unsigned int>>
//   1311  "std::set< unsigned int >"      (element 22)         standard_container_ops<std::set<unsigned int>>
//   1313  "std::vector< unsigned int >"   (element 22)         standard_container_ops<std::vector<unsigned int>>
//   1349  "std::vector< unsigned char>"   (element 17)         standard_container_ops<std::vector<unsigned char>>
//   1350  "ByteBuffer"                    sizeof(ByteBuffer)   byte_buffer_ops, layout byte_buffer_layout
//
// Every struct offers each of its type's slots under the slot's name (some
// are the generic operations, named here so that a registration can take all
// of them from one place); a slot the type does not offer is absent. None
// offers Element except the standard containers.
//
// The value types' text archive element is the value pattern: the start tag
// with the descriptor's name and code, the ToText form as content, the end
// tag; loading parses the content with FromText.

#include "xtti/binary_archive.h"
#include "xtti/container_ops.h"
#include "xtti/generic.h"
#include "xtti/object_ops.h"
#include "xtti/scalar_ops.h"
#include "xtti/text_forms.h"
#include "xtti/type_reg.h"

#include <cstdint>
#include <list>
#include <set>
#include <vector>

class circ;
struct software_id;
struct Percentage;
struct decimal;
class ByteBuffer;

namespace kiv {
class bitvec;
} // namespace kiv

namespace xtti {

// Percentage and decimal: T holds its raw 32-bit value. The object slots copy
// its 4 bytes; a default one is 0.
template <typename T>
struct fixed_point_ops : object_ops<T> {
    // The raw value, 4 bytes big-endian.
    static constexpr SaveBinaryFn SaveBinary = save_int32;
    static constexpr LoadBinaryFn LoadBinary = load_int32;
    static void SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type);
    static void LoadText(kiv::file_istream& stream, void* object, const type_reg& type);
    // Nothing to destroy.
    static constexpr DestructFn Destruct = EmptyOperation;
    // The raw values as unsigned numbers: their difference where it fits in
    // 32 signed bits, otherwise the 32-bit limit of its sign. (A plain 32-bit
    // difference would order 40000 before 1.)
    static int32_t Compare(const void* left, const void* right, const type_reg& type);
    // T::ToText and T::FromText.
    static void ToText(kiv::text<char16_t>& text, const void* object, const type_reg& type);
    static void FromText(kiv::text<char16_t>& text, void* object, const type_reg& type);
};

extern template struct fixed_point_ops<Percentage>;
extern template struct fixed_point_ops<decimal>;

using percentage_ops = fixed_point_ops<Percentage>;
using decimal_ops = fixed_point_ops<decimal>;

// circ. New, Clone and CopyConstruct make a circ, never a derived type, also
// from an Os::TimeMs; Assign copies the value only, so the target keeps its
// own type.
struct circ_ops {
    // The value, 4 bytes big-endian.
    static void SaveBinary(kiv::ostream& stream, const void* object, const type_reg& type);
    static void LoadBinary(kiv::istream& stream, void* object, const type_reg& type);
    static void SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type);
    static void LoadText(kiv::file_istream& stream, void* object, const type_reg& type);
    // A circ of value 0.
    static void PCtor(void* storage, const type_reg& type);
    static constexpr DestructFn Destruct = EmptyOperation;
    static void* New(const type_reg& type);
    static void Delete(void* object, const type_reg& type);
    static void* Clone(const void* object, const type_reg& type);
    static void Assign(void* destination, const void* source, const type_reg& type);
    static void CopyConstruct(void* storage, const void* source, const type_reg& type);
    // The difference left - right read as a signed 32-bit number, so the
    // order follows the wrap: 0 against 4294967295 gives 1.
    static int32_t Compare(const void* left, const void* right, const type_reg& type);
    // The value in unsigned decimal; parsing skips white space first.
    static void ToText(kiv::text<char16_t>& text, const void* object, const type_reg& type);
    static void FromText(kiv::text<char16_t>& text, void* object, const type_reg& type);
};

// software_id, copied and cleared as its 8 bytes.
struct software_id_ops {
    // The record's 6-byte stream form.
    static void SaveBinary(kiv::ostream& stream, const void* object, const type_reg& type);
    static void LoadBinary(kiv::istream& stream, void* object, const type_reg& type);
    static void SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type);
    static void LoadText(kiv::file_istream& stream, void* object, const type_reg& type);
    // All 8 bytes 0.
    static void PCtor(void* storage, const type_reg& type);
    static constexpr DestructFn Destruct = EmptyOperation;
    static void* New(const type_reg& type);
    static void Delete(void* object, const type_reg& type);
    static void* Clone(const void* object, const type_reg& type);
    static void Assign(void* destination, const void* source, const type_reg& type);
    static void CopyConstruct(void* storage, const void* source, const type_reg& type);
    // By k = major << 24 | minor << 16 | patch << 8 | beta, then by build:
    // the difference of the first that differs (a difference of k beyond 32
    // signed bits gives the limit of its sign). A beta orders after the
    // release of the same numbers and build.
    static int32_t Compare(const void* left, const void* right, const type_reg& type);
    // The record's text form, v3.16.0 (b 3306).
    static void ToText(kiv::text<char16_t>& text, const void* object, const type_reg& type);
    static void FromText(kiv::text<char16_t>& text, void* object, const type_reg& type);
};

// kiv::bitvec. A default one has 0 bits; copies have words allocated to
// exactly the source's size.
struct bitvec_ops : object_ops<kiv::bitvec> {
    // n, then the (n + 31) / 32 bit words, each a 32-bit value big-endian.
    static void SaveBinary(kiv::ostream& stream, const void* object, const type_reg& type);
    // Reads n, then the words as stored, the word block growing as they
    // arrive. A count that cannot be read leaves 0 bits; a count beyond
    // kiv::bitvec::max_bits leaves 0 bits and fails the stream. When the
    // stream fails before the last word, the bits are those of the words that
    // came (32 for each).
    static void LoadBinary(kiv::istream& stream, void* object, const type_reg& type);
    // The value pattern; an element whose count is beyond the limit fails the
    // stream and loads 0 bits.
    static void SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type);
    static void LoadText(kiv::file_istream& stream, void* object, const type_reg& type);
    // Frees the words and leaves the word vector's fields 0, as the
    // kiv::vector types do. The storage is the caller's.
    static void Destruct(void* object, const type_reg& type);
    // kiv::bitvec::Compare.
    static int32_t Compare(const void* left, const void* right, const type_reg& type);
    // kiv::bitvec::ToText and FromText.
    static void ToText(kiv::text<char16_t>& text, const void* object, const type_reg& type);
    static void FromText(kiv::text<char16_t>& text, void* object, const type_reg& type);
};

// The standard containers of unsigned numbers: the payloads of
// container_ops<C> and the remaining slots. A default container is empty (a
// vector's three pointers null); Destruct frees all its storage.
template <typename C>
struct standard_container_ops : container_ops<C>, object_ops<C> {
    // Element by element through Element.
    static constexpr CompareFn Compare = CompareContainer;
    // Do nothing: a container has no display form.
    static void ToText(kiv::text<char16_t>& text, const void* object, const type_reg& type);
    static void FromText(kiv::text<char16_t>& text, void* object, const type_reg& type);
    // The element at `index` in container order (the set's ascending order),
    // null at or past the size; counted from the first element on every call,
    // the cursor words are not used.
    static const void* Element(uint32_t index, intptr_t& cursor, intptr_t& position, const void* container,
                               const type_reg& type);
};

extern template struct standard_container_ops<std::list<unsigned int>>;
extern template struct standard_container_ops<std::set<unsigned int>>;
extern template struct standard_container_ops<std::vector<unsigned int>>;
extern template struct standard_container_ops<std::vector<unsigned char>>;

// ByteBuffer. Its layout's only entry is its base, "std::vector< unsigned
// char>" (code 1349, data code byte_buffer_data_code, no name in text), so the
// class operations compare, print and write it through the base type.
struct byte_buffer_ops : object_ops<ByteBuffer> {
    // The byte count (32-bit, big-endian), the bytes, then DELIMIT on a
    // tagged stream.
    static void SaveBinary(kiv::ostream& stream, const void* object, const type_reg& type);
    // Replaces the bytes with the stored ones and, on a tagged stream,
    // requires DELIMIT after them ("expected tag %1, got %2" otherwise). The
    // buffer grows as bytes arrive, so a stored count that the stream cannot
    // back allocates no more than the bytes read; once the stream fails the
    // buffer holds the bytes read before. A count that cannot be read leaves
    // it empty.
    static void LoadBinary(kiv::istream& stream, void* object, const type_reg& type);
    // The class element: a ByteBuffer element holding the base's element.
    static constexpr SaveTextFn SaveText = save_class_text;
    static constexpr LoadTextFn LoadText = load_class_text;
    // Member-wise through the layout: the bytes as unsigned numbers, the
    // shorter buffer first when one is a prefix of the other.
    static constexpr CompareFn Compare = CompareClass;
    // The base's display form, which is empty.
    static constexpr ToTextFn ToText = ClassToText;
    // Does nothing.
    static void FromText(kiv::text<char16_t>& text, void* object, const type_reg& type);
};

constexpr uint16_t byte_buffer_data_code = 2851;
extern const class_layout byte_buffer_layout;

} // namespace xtti
