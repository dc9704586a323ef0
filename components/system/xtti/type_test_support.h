#pragma once
// Test support for the descriptors that a test program registers itself:
// object slots that count the objects they make and have not released yet,
// descriptors holding one archive's slots, member and base offsets measured on
// an object, class entries, and the registry initialised before the first test
// of a program.

#include "xtti/binary_archive.h"
#include "xtti/text_forms.h"
#include "xtti/type_reg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace xtti {
namespace test_support {

// For ::testing::AddGlobalTestEnvironment: runs xtti::Initialise() once every
// static registration of the program has been made.
class initialised_registry : public ::testing::Environment {
public:
    void SetUp() override { xtti::Initialise(); }
};

// ---- Counting object slots -------------------------------------------------------

// Objects made through the slots below and not yet released.
inline int g_live = 0;

template <typename T>
void Construct(void* storage, const type_reg&)
{
    new (storage) T();
    ++g_live;
}

template <typename T>
void Destroy(void* object, const type_reg&)
{
    static_cast<T*>(object)->~T();
    --g_live;
}

template <typename T>
void* Create(const type_reg&)
{
    ++g_live;
    return new T();
}

template <typename T>
void Remove(void* object, const type_reg&)
{
    if (object == nullptr)
        return;
    delete static_cast<T*>(object);
    --g_live;
}

// ---- Descriptors of one archive form ---------------------------------------------

// The save and load slots of one archive form and the object slots.
template <typename SaveFn, typename LoadFn>
struct slots {
    SaveFn save;
    LoadFn load;
    PCtorFn pctor;
    DestructFn destruct;
    NewFn create;
    DeleteFn remove;
};

using binary_slots = slots<SaveBinaryFn, LoadBinaryFn>;
using text_slots = slots<SaveTextFn, LoadTextFn>;

// The archive slots with T's counting object slots.
template <typename T>
binary_slots Slots(SaveBinaryFn save, LoadBinaryFn load)
{
    return {save, load, Construct<T>, Destroy<T>, Create<T>, Remove<T>};
}

template <typename T>
text_slots Slots(SaveTextFn save, LoadTextFn load)
{
    return {save, load, Construct<T>, Destroy<T>, Create<T>, Remove<T>};
}

// A descriptor with only the given slots (and layout or enum description) filled.
inline type_reg Type(uint32_t code, const char* name, uint16_t size, const binary_slots& s,
                     const class_layout* layout = nullptr, const enum_desc* enumDesc = nullptr)
{
    return type_reg(code, name, size, 0, layout, enumDesc, s.save, s.load, nullptr, nullptr, s.pctor, s.destruct,
                    s.create, s.remove, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

inline type_reg Type(uint32_t code, const char* name, uint16_t size, const text_slots& s,
                     const class_layout* layout = nullptr, const enum_desc* enumDesc = nullptr)
{
    return type_reg(code, name, size, 0, layout, enumDesc, nullptr, nullptr, s.save, s.load, s.pctor, s.destruct,
                    s.create, s.remove, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

// A class C with the class forms of the binary archive, or of the text
// archive, and C's counting object slots.
template <typename C>
type_reg BinaryClass(uint32_t code, const char* name, const class_layout& layout)
{
    return Type(code, name, sizeof(C), Slots<C>(save_class, load_class), &layout);
}

template <typename C>
type_reg TextClass(uint32_t code, const char* name, const class_layout& layout)
{
    return Type(code, name, sizeof(C), Slots<C>(save_class_text, load_class_text), &layout);
}

// ---- Class layouts ---------------------------------------------------------------

// Offsets measured on an object, which also serves classes with bases.
template <typename C, typename M>
uint16_t OffsetOf(M C::*member)
{
    static const C object{};
    return uint16_t(reinterpret_cast<const char*>(&(object.*member)) - reinterpret_cast<const char*>(&object));
}

template <typename C, typename B>
uint16_t BaseOffset()
{
    static const C object{};
    const B* base = &object;
    return uint16_t(reinterpret_cast<const char*>(base) - reinterpret_cast<const char*>(&object));
}

inline class_entry Entry(uint16_t offset, uint16_t typeCode, uint16_t dataCode, const char16_t* name,
                         uint16_t since = 0, uint16_t flags = 0)
{
    return class_entry{offset, flags, typeCode, dataCode, name, since};
}

} // namespace test_support
} // namespace xtti
