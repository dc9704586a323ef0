#pragma once
// One thread-local slot per object; every thread's value starts null.
// Running out of slots, or a failing set or free, traps.

#include <cstdint>

namespace Os {

class TlsKey {
public:
    TlsKey();
    TlsKey(const TlsKey&) = delete;
    TlsKey& operator=(const TlsKey&) = delete;
    virtual ~TlsKey();

    // The calling thread's value.
    void* Get() const;
    void Set(void* value);

private:
    uint32_t m_index;
};

} // namespace Os
