/*
 * Defines the registry's own static descriptors: the number types, strings, values, two enums, the
 * Date class, ByteBuffer, the containers, and alias registrars that map extra codes onto a final
 * type. Each descriptor is a namespace-scope constant built by one of a few factory templates.
 * Each template fixes the slot order of the type_reg constructor for one kind of type, so every
 * entry of a kind fills the same slots. The objects register themselves when they are constructed,
 * which only happens if this file is linked in; LinkRegisteredTypes exists so that a program can
 * pull it in.
 */
#include "xtti/registered_types.h"

#include "kivlib/circ.h"
#include "kivlib/software_id.h"
#include "kivlib/string.h"
#include "kivlib/vector.h"
#include "xtti/binary_archive.h"
#include "xtti/container_ops.h"
#include "xtti/generic.h"
#include "xtti/scalar_ops.h"
#include "xtti/scalar_strings.h"
#include "xtti/text_forms.h"
#include "xtti/type_reg.h"
#include "xtti/value_bitvec.h"
#include "xtti/value_byte_buffer.h"
#include "xtti/value_fixed.h"
#include "xtti/value_ops.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <type_traits>
#include <vector>

namespace xtti {

// Deliberately empty: only a reference to this function is needed, so that the linker keeps this
// object file and its static registrations.
void LinkRegisteredTypes() {}

namespace {

// Stored files carry these codes and the names' identifiers: neither may
// change once files exist, and a new type takes a code no type or alias uses.

template <typename T>
constexpr uint16_t SizeOf()
{
    // The descriptor stores an object size in 16 bits, so a larger type has to fail here at
    // compile time rather than be truncated.
    static_assert(sizeof(T) <= UINT16_MAX, "an object's size fits the descriptor");
    return static_cast<uint16_t>(sizeof(T));
}

// The number types: their own binary, text, comparison and display
// operations; plain allocation and copies; nothing to construct or destroy.
template <typename T>
type_reg NumberType(uint32_t code, const char* name, SaveBinaryFn save, LoadBinaryFn load, CompareFn compare)
{
    using ops = number_ops<T>;
    // Numbers need no construction or destruction, so PCtor and Destruct are EmptyOperation. New,
    // Delete and Clone are the plain allocation helpers, and Assign and CopyConstruct share
    // CopyPlain. Element is null and the element code is 0, so KindOf in the tests sees a plain
    // type.
    return type_reg(code, name, SizeOf<T>(), 0, nullptr, nullptr, save, load, ops::SaveText, ops::LoadText,
                    EmptyOperation, EmptyOperation, NewPlain, DeletePlain, ClonePlain, CopyPlain, CopyPlain, compare,
                    ops::ToText, ops::FromText, nullptr, 0);
}

template <typename T>
type_reg NumberType(uint32_t code, const char* name)
{
    using ops = number_ops<T>;
    // The default overload, whose binary forms and comparison are number_ops<T>'s own. Int32Type
    // uses the other overload so that all 32-bit integers share one payload.
    return NumberType<T>(code, name, ops::SaveBinary, ops::LoadBinary, ops::Compare);
}

// The 32-bit integers: the shared 4-byte payload, compared as signed or
// unsigned values as T is.
template <typename T>
type_reg Int32Type(uint32_t code, const char* name, SaveBinaryFn save = save_int32)
{
    // The signedness of T picks the comparison. For example, 0x80000000 orders after 0x7FFFFFFF
    // under CompareUnsigned but before it under CompareInt, because as int32_t it is -2^31.
    return NumberType<T>(code, name, save, load_int32, std::is_signed<T>::value ? CompareInt : CompareUnsigned);
}

// A type whose operation struct offers every slot but Element.
template <typename T, typename Ops>
type_reg ValueType(uint32_t code, const char* name)
{
    // Element is null and the element code is 0, so a value type never counts as a container. Its
    // layout and enum descriptor are null as well.
    return type_reg(code, name, SizeOf<T>(), 0, nullptr, nullptr, Ops::SaveBinary, Ops::LoadBinary, Ops::SaveText,
                    Ops::LoadText, Ops::PCtor, Ops::Destruct, Ops::New, Ops::Delete, Ops::Clone, Ops::Assign,
                    Ops::CopyConstruct, Ops::Compare, Ops::ToText, Ops::FromText, nullptr, 0);
}

// A container: all fifteen slots, compared element by element.
template <typename C, typename Ops>
type_reg ContainerType(uint32_t code, const char* name, uint16_t elementCode)
{
    // The comparison is always CompareContainer, whatever Ops offers. The non-zero element code
    // both names the element's type and marks the descriptor as a container.
    return type_reg(code, name, SizeOf<C>(), 0, nullptr, nullptr, Ops::SaveBinary, Ops::LoadBinary, Ops::SaveText,
                    Ops::LoadText, Ops::PCtor, Ops::Destruct, Ops::New, Ops::Delete, Ops::Clone, Ops::Assign,
                    Ops::CopyConstruct, CompareContainer, Ops::ToText, Ops::FromText, Ops::Element, elementCode);
}

// An enum held as 32 bits: the generic enum operations.
template <typename E>
type_reg EnumType(uint32_t code, const char* name, const enum_desc& desc)
{
    static_assert(sizeof(E) == sizeof(uint32_t), "an enum object is 32 bits");
    // The binary payload is the shared 32-bit integer form, and enums compare as signed ints.
    // Loading, text, default construction and New go through the enum descriptor, and the tests
    // check that New yields its default value.
    return type_reg(code, name, SizeOf<E>(), 0, nullptr, &desc, save_int32, load_enum, save_enum_text,
                    load_enum_text, ConstructEnum, EmptyOperation, NewEnum, DeletePlain, ClonePlain, CopyPlain,
                    CopyPlain, CompareInt, EnumToText, EnumFromText, nullptr, 0);
}

// Enum name tables hold their names as integers, and this stores the literal's address. The tests
// show that EnumName and EnumNameId both return these very words.
uintptr_t Literal(const char16_t* name) { return reinterpret_cast<uintptr_t>(name); }

// ---- Numbers -------------------------------------------------------------------------

const type_reg g_charType = NumberType<char>(14, "char");
const type_reg g_signedCharType = NumberType<signed char>(16, "signed char");
const type_reg g_unsignedCharType = NumberType<unsigned char>(17, "unsigned char");
const type_reg g_boolType = NumberType<bool>(18, "bool");
const type_reg g_shortType = NumberType<int16_t>(19, "short");
const type_reg g_unsignedShortType = NumberType<uint16_t>(20, "unsigned short");
const type_reg g_intType = Int32Type<int32_t>(21, "int");
const type_reg g_unsignedIntType = Int32Type<uint32_t>(22, "unsigned int");
// A long is 32 bits in every stored form.
const type_reg g_longType = Int32Type<int32_t>(23, "long");
// Only saving differs from "long": it writes through save_ulong32 but reads back through the
// shared load_int32.
const type_reg g_unsignedLongType = Int32Type<uint32_t>(24, "unsigned long", save_ulong32);
const type_reg g_floatType = NumberType<float>(25, "float");
const type_reg g_doubleType = NumberType<double>(1650, "double");

// The containers' element codes are written as numbers below, so this ties them to the codes
// TypeCode gives at compile time.
static_assert(TypeCode<short>() == 19 && TypeCode<unsigned short>() == 20 && TypeCode<int>() == 21 &&
                  TypeCode<unsigned int>() == 22 && TypeCode<unsigned char>() == 17,
              "the containers' compile-time codes are the registered ones");

// ---- Strings -------------------------------------------------------------------------

const type_reg g_cstringType = ValueType<kiv::cstring, string_ops<kiv::cstring>>(30, "kiv::cstring");
const type_reg g_wstringType = ValueType<kiv::wstring, string_ops<kiv::wstring>>(42, "kiv::wstring");
// No text archive element: its SaveText and LoadText do nothing.
const type_reg g_qstringType = ValueType<QString, qstring_ops>(1645, "QString");

// ---- Values --------------------------------------------------------------------------

const type_reg g_bitvecType = ValueType<kiv::bitvec, bitvec_ops>(26, "kiv::bitvec");
const type_reg g_decimalType = ValueType<decimal, decimal_ops>(31, "decimal");
const type_reg g_circType = ValueType<circ, circ_ops>(32, "circ");
const type_reg g_percentageType = ValueType<Percentage, percentage_ops>(41, "Percentage");
const type_reg g_softwareIdType = ValueType<software_id, software_id_ops>(773, "software_id");

// ---- Enums ---------------------------------------------------------------------------

const uintptr_t kDateFormatNames[] = {
    Literal(u"dd/mm/yy"),
    Literal(u"mm/dd/yy"),
    Literal(u"dd month yy"),
    Literal(u"month dd yy"),
};
// A failed parse gives one past the maximum, which shows as "#Invalid#".
const enum_desc kDateFormatDesc = {DayMonthYear, MonthNameDayYear + 1, DayMonthYear, MonthNameDayYear, 4,
                                   kDateFormatNames};
const type_reg g_dateFormatType = EnumType<FDateFormat>(36, "FDateFormat", kDateFormatDesc);

const uintptr_t kMonthNames[] = {
    Literal(u"January"), Literal(u"February"), Literal(u"March"),     Literal(u"April"),
    Literal(u"May"),     Literal(u"June"),     Literal(u"July"),      Literal(u"August"),
    Literal(u"September"), Literal(u"October"), Literal(u"November"), Literal(u"December"),
};
// Values run from 1 to 12. A failed parse stores 13, one past December, which shows as
// "#Invalid#".
const enum_desc kMonthDesc = {January, December + 1, January, December, 12, kMonthNames};
const type_reg g_monthType = EnumType<Month>(39, "Month", kMonthDesc);

// The count in each enum_desc must match its name table, and this holds the two together.
static_assert(sizeof kDateFormatNames / sizeof kDateFormatNames[0] == 4 &&
                  sizeof kMonthNames / sizeof kMonthNames[0] == 12,
              "one name per value");

// ---- Classes -------------------------------------------------------------------------

// Day and year are declared through aliases of "unsigned int".
const class_entry kDateEntries[] = {
    {offsetof(Date, day), 0, 37, 17, u"day", 0},
    {offsetof(Date, month), 0, 39, 18, u"month", 0},
    {offsetof(Date, year), 0, 38, 19, u"year", 0},
};
// Three members, no bases and no conversions. The entries give offset, flags, declared type code,
// data code, name and the version the member appears from.
const class_layout kDateLayout = {3, 0, kDateEntries, 0, nullptr};
// Only the class forms of the archives: a Date cannot be made, copied,
// compared or shown through the registry.
const type_reg g_dateType(40, "Date", SizeOf<Date>(), 0, &kDateLayout, nullptr, save_class, load_class,
                          save_class_text, load_class_text, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, 0);

// Its layout's only entry is its base, code 1349.
const type_reg g_byteBufferType(1350, "ByteBuffer", SizeOf<ByteBuffer>(), 0, &byte_buffer_layout, nullptr,
                                byte_buffer_ops::SaveBinary, byte_buffer_ops::LoadBinary, byte_buffer_ops::SaveText,
                                byte_buffer_ops::LoadText, byte_buffer_ops::PCtor, byte_buffer_ops::Destruct,
                                byte_buffer_ops::New, byte_buffer_ops::Delete, byte_buffer_ops::Clone,
                                byte_buffer_ops::Assign, byte_buffer_ops::CopyConstruct, byte_buffer_ops::Compare,
                                byte_buffer_ops::ToText, byte_buffer_ops::FromText, nullptr, 0);

// ---- Containers ----------------------------------------------------------------------

const type_reg g_uintVectorType =
    ContainerType<kiv::vector<unsigned int>, vector_ops<unsigned int>>(233, "kiv::vector<unsigned int>", 22);
// The last argument is the element's code, which is the registered number type: 19 short, 20
// unsigned short, 21 int, 22 unsigned int.
const type_reg g_shortVectorType = ContainerType<kiv::vector<short>, vector_ops<short>>(368, "kiv::vector<short>", 19);
const type_reg g_ushortVectorType =
    ContainerType<kiv::vector<unsigned short>, vector_ops<unsigned short>>(487, "kiv::vector<unsigned short>", 20);
const type_reg g_intVectorType = ContainerType<kiv::vector<int>, vector_ops<int>>(491, "kiv::vector<int>", 21);

// The standard containers' names keep their blanks: element names are made from them.
const type_reg g_uintSetType = ContainerType<std::set<unsigned int>, standard_container_ops<std::set<unsigned int>>>(
    1311, "std::set< unsigned int >", 22);
const type_reg g_uintListType =
    ContainerType<std::list<unsigned int>, standard_container_ops<std::list<unsigned int>>>(
        1312, "std::list< unsigned int >", 22);
const type_reg g_uintStdVectorType =
    ContainerType<std::vector<unsigned int>, standard_container_ops<std::vector<unsigned int>>>(
        1313, "std::vector< unsigned int >", 22);
// The registered name has no blank before the closing sign. The tests expect this exact spelling,
// while ByteBuffer's base entry spells it with the blank.
const type_reg g_byteVectorType =
    ContainerType<std::vector<unsigned char>, standard_container_ops<std::vector<unsigned char>>>(
        1349, "std::vector< unsigned char>", 17);

// ---- Aliases -------------------------------------------------------------------------

const RegisterAlias g_alias1135(1135, 22);
// Each registrar maps its first code onto its second, and Find on the alias returns the final
// type's descriptor. Here 15 gives "unsigned short".
const RegisterAlias g_alias15(15, 20);
const RegisterAlias g_alias27(27, 42);
// 27 maps onto "kiv::wstring", and 34 and 35 below chain through it.
const RegisterAlias g_alias33(33, 31);
// Through 27 to "kiv::wstring".
const RegisterAlias g_alias34(34, 27);
const RegisterAlias g_alias35(35, 27);
// The day and year of a Date.
const RegisterAlias g_alias37(37, 22);
const RegisterAlias g_alias38(38, 22);
const RegisterAlias g_alias43(43, 22);
const RegisterAlias g_alias44(44, 22);
const RegisterAlias g_alias45(45, 22);
const RegisterAlias g_alias46(46, 22);
const RegisterAlias g_alias47(47, 22);
// 48 through 50, and 1069 below, map onto "int"; the neighbouring aliases map onto "unsigned int".
const RegisterAlias g_alias48(48, 21);
const RegisterAlias g_alias49(49, 21);
const RegisterAlias g_alias50(50, 21);
const RegisterAlias g_alias51(51, 22);
// 507 maps onto "circ".
const RegisterAlias g_alias507(507, 32);
const RegisterAlias g_alias1069(1069, 21);

} // namespace

} // namespace xtti
