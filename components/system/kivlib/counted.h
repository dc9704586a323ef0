#pragma once
// Intrusive reference counting: an object derived from kiv::counter is shared
// through kiv::counted_ref and deleted through its virtual destructor when the
// last reference goes. Count changes are atomic, so references may be taken
// and dropped on any thread.

#include <atomic>
#include <cstdint>
#include <utility>

namespace kiv {

class counter {
public:
    counter() = default;
    // A copy is a new object: it starts without references.
    counter(const counter&) : m_count(0) {}
    counter& operator=(const counter&) { return *this; }
    virtual ~counter() = default;

    void add_reference() noexcept { m_count.fetch_add(1, std::memory_order_relaxed); }

    // True when this dropped the last reference; the caller then deletes.
    bool drop_reference() noexcept { return m_count.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    uint32_t reference_count_for_testing() const noexcept { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_count{0};
};

template <class T>
class counted_ref {
public:
    counted_ref() noexcept = default;

    explicit counted_ref(T* object) noexcept
        : m_object(object)
    {
        take(m_object);
    }

    counted_ref(const counted_ref& other) noexcept
        : m_object(other.m_object)
    {
        take(m_object);
    }

    // From a reference to a derived type.
    template <class U>
    counted_ref(const counted_ref<U>& other) noexcept
        : m_object(other.get())
    {
        take(m_object);
    }

    counted_ref(counted_ref&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }

    virtual ~counted_ref() { drop(std::exchange(m_object, nullptr)); }

    // The new object is taken before the old one is dropped, so assigning an
    // object that only the old reference keeps alive does not delete it.
    counted_ref& operator=(T* object) noexcept
    {
        if (object == m_object)
            return *this;
        take(object);
        drop(std::exchange(m_object, object));
        return *this;
    }

    counted_ref& operator=(const counted_ref& other) noexcept { return *this = other.m_object; }

    counted_ref& operator=(counted_ref&& other) noexcept
    {
        if (this != &other)
            drop(std::exchange(m_object, std::exchange(other.m_object, nullptr)));
        return *this;
    }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    static void take(T* object) noexcept
    {
        if (object)
            static_cast<counter*>(object)->add_reference();
    }

    static void drop(T* object)
    {
        if (object && static_cast<counter*>(object)->drop_reference())
            delete static_cast<counter*>(object);
    }

    T* m_object = nullptr;
};

} // namespace kiv
