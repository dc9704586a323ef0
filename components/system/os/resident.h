#pragma once
// An object built on first use in the static storage of the module that
// holds it and never destroyed: a thread may still use it while the process
// ends, and it goes with the module's mapping when the module is unloaded.
// Only an object that allocates nothing leaves nothing behind then (the Os
// locks keep their system objects in themselves).

#include <new>
#include <type_traits>
#include <utility>

namespace Os {

template <class T>
class Resident {
public:
    // For a function-local static: `static Os::Resident<Os::CriticalSection> lock;`.
    template <class... Arguments>
    explicit Resident(Arguments&&... arguments)
        : m_object(new (m_storage) T(std::forward<Arguments>(arguments)...))
    {
    }
    Resident(const Resident&) = delete;
    Resident& operator=(const Resident&) = delete;

    T& Get() const { return *m_object; }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
    T* m_object;
};

// So no destructor is registered for one.
static_assert(std::is_trivially_destructible_v<Resident<char>>);

} // namespace Os
