#pragma once
// The object slots of a type whose C++ constructors, destructor and copy
// assignment do what its descriptor's slots must: a default object, a copy,
// an object destroyed in place or freed. An operations struct takes them by
// deriving from object_ops<T> and declares its own only for a slot that
// differs.
//
// The members are defined here so that any type can use them; a type that is
// incomplete where its operations struct is declared must be complete where
// the slots are named.

#include "xtti/delete_object.h"
#include "xtti/type_reg.h"

#include <new>

namespace xtti {

template <typename T>
struct object_ops {
    static void PCtor(void* storage, const type_reg&) { new (storage) T(); }
    // The storage is the caller's.
    static void Destruct(void* object, const type_reg&) { static_cast<T*>(object)->~T(); }
    static void* New(const type_reg&) { return new T(); }
    // Null does nothing; an object of a type derived from T goes whole when
    // T's destructor is virtual.
    static void Delete(void* object, const type_reg& type) { delete_object<T>(object, type); }
    static void* Clone(const void* object, const type_reg&) { return new T(*static_cast<const T*>(object)); }
    // Assigning an object to itself changes nothing.
    static void Assign(void* destination, const void* source, const type_reg&)
    {
        *static_cast<T*>(destination) = *static_cast<const T*>(source);
    }
    static void CopyConstruct(void* storage, const void* source, const type_reg&)
    {
        new (storage) T(*static_cast<const T*>(source));
    }
};

} // namespace xtti
