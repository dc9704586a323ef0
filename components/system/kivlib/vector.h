#pragma once
// kiv::vector: one contiguous block of plain values whose capacity the caller
// states; it grows only when resized to a larger capacity. No block may hold
// more than MAX_VECTOR_BYTES. Elements are copied by assignment and never
// constructed or destroyed one by one; those not copied or filled are left
// uninitialised.

#include "kivlib/trap.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace kiv {

constexpr uint64_t MAX_VECTOR_BYTES = 16777216;

template <typename T>
class vector {
    static_assert(std::is_trivially_copyable<T>::value, "kiv::vector holds plain values");

public:
    vector() = default;

    // nobjs uninitialised elements.
    explicit vector(uint32_t nobjs) { allocate(nobjs); }

    vector(uint32_t nobjs, const T& value)
    {
        allocate(nobjs);
        std::fill(m_begin, m_end, value);
    }

    // Exactly the other's size, whatever its capacity.
    vector(const vector& other) { copy_from(other); }

    vector& operator=(const vector& other)
    {
        if (this == &other)
            return *this;
        release();
        copy_from(other);
        return *this;
    }

    ~vector() { release(); }

    // Sets the size to ns. Without force, a capacity that already suffices is
    // kept (never lowered); otherwise the block is replaced by one of exactly
    // newCapacity elements holding the first min(ns, size) of the old ones.
    // A failed allocation leaves the vector as it was.
    void resize(uint32_t ns, uint32_t newCapacity, bool force)
    {
        KIV_TRAP_IF(ns > newCapacity);
        if (!force && newCapacity <= m_capacity) {
            m_end = m_begin + ns;
            return;
        }
        T* block = new_block(newCapacity);
        assign_each(m_begin, std::min(ns, size()), block);
        delete[] m_begin;
        m_begin = block;
        m_end = block + ns;
        m_capacity = newCapacity;
    }

    uint32_t size() const { return static_cast<uint32_t>(m_end - m_begin); }
    uint32_t capacity() const { return m_capacity; }
    T* begin() { return m_begin; }
    T* end() { return m_end; }
    const T* begin() const { return m_begin; }
    const T* end() const { return m_end; }

    // Within [0, size()).
    T& operator[](uint32_t index) { return m_begin[index]; }
    const T& operator[](uint32_t index) const { return m_begin[index]; }

private:
    // Null for 0 elements. The product is formed in 64 bits, so no count
    // can wrap past the limit.
    static T* new_block(uint64_t nobjs)
    {
        KIV_TRAP_IF(nobjs*sizeof(T)>MAX_VECTOR_BYTES);
        return nobjs == 0 ? nullptr : new T[nobjs];
    }

    // Size and capacity nobjs; the fields stay as they were when it throws.
    void allocate(uint32_t nobjs)
    {
        m_begin = new_block(nobjs);
        m_end = m_begin + nobjs;
        m_capacity = nobjs;
    }

    void copy_from(const vector& other)
    {
        const uint32_t n = other.size();
        allocate(n);
        assign_each(other.m_begin, n, m_begin);
    }

    static void assign_each(const T* from, uint32_t n, T* to)
    {
        for (uint32_t i = 0; i < n; ++i)
            to[i] = from[i];
    }

    void release()
    {
        delete[] m_begin;
        m_end = nullptr;
        m_begin = nullptr;
        m_capacity = 0;
    }

    T* m_end = nullptr;
    T* m_begin = nullptr;
    uint32_t m_capacity = 0;
};

} // namespace kiv
