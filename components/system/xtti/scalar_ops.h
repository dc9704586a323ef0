#pragma once
// The type operations of the built-in number types: their binary payloads
// (big-endian), their text archive elements, comparisons, display forms and
// parses. Allocation, copy and construction are the plain generic operations
// (xtti/generic.h); PCtor and Destruct do nothing.
//
// number_ops<T> is instantiated for the object form of each type:
//   bool                  "bool" (one byte, 0 or 1)
//   char, signed char     "char", "signed char" (8-bit signed)
//   unsigned char         "unsigned char"
//   int16_t, uint16_t     "short", "unsigned short"
//   int32_t               "int" and "long" (a long is 32 bits in every stored form)
//   uint32_t              "unsigned int" and "unsigned long"
//   float, double         "float", "double" (IEEE 754)
// The 32-bit integers save with xtti::save_int32 ("unsigned long" with
// save_ulong32), load with load_int32 and compare with xtti::CompareInt (the
// unsigned ones with xtti::CompareUnsigned); their number_ops members do the
// same, so either may be registered.
//
// A load from a stream that delivers fewer bytes than the type needs stores
// the value with the missing bytes taken as 0; the stream reports the failure.

#include "xtti/type_reg.h"

#include <cstdint>

namespace xtti {

// The text archive element of a value: the start tag with the descriptor's
// name and code, the display form that `toText` appends to the writer's
// (emptied) content buffer, the end tag. Loading reads the start tag, parses
// the content with `fromText` and reads the end tag.
void save_value_text(kiv::file_ostream& stream, const void* object, const type_reg& type, ToTextFn toText);
void load_value_text(kiv::file_istream& stream, void* object, const type_reg& type, FromTextFn fromText);

// LoadBinary of the 32-bit types ("int", "long", "unsigned int", "unsigned
// long", and the fixed-point values): 4 bytes, most significant first.
void load_int32(kiv::istream& stream, void* object, const type_reg& type);
// SaveBinary of "unsigned long": the same 4 bytes as save_int32.
void save_ulong32(kiv::ostream& stream, const void* object, const type_reg& type);

template <typename T>
struct number_ops {
    static void SaveBinary(kiv::ostream& stream, const void* object, const type_reg& type);
    static void LoadBinary(kiv::istream& stream, void* object, const type_reg& type);
    // One element of the text archive: the start tag with the descriptor's
    // name and code, the value's content form, the end tag.
    static void SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type);
    static void LoadText(kiv::file_istream& stream, void* object, const type_reg& type);
    static int32_t Compare(const void* left, const void* right, const type_reg& type);
    // Appends the display form ("bool" first ensures a separating blank).
    static void ToText(kiv::text<char16_t>& text, const void* object, const type_reg& type);
    // Parses from the text's read position with the text's own reader of T.
    static void FromText(kiv::text<char16_t>& text, void* object, const type_reg& type);
};

extern template struct number_ops<bool>;
extern template struct number_ops<char>;
extern template struct number_ops<signed char>;
extern template struct number_ops<unsigned char>;
extern template struct number_ops<int16_t>;
extern template struct number_ops<uint16_t>;
extern template struct number_ops<int32_t>;
extern template struct number_ops<uint32_t>;
extern template struct number_ops<float>;
extern template struct number_ops<double>;

} // namespace xtti
