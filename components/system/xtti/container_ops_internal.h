#pragma once
// How the loads of kiv::vector payloads (the container types' and the bit
// vector's words) grow their block: a stored count may be anything, so the
// block follows the elements that arrive instead of the count. Only
// container_ops.cpp and value_ops.cpp include it.

#include "kivlib/stream.h"
#include "kivlib/vector.h"

#include <algorithm>
#include <cstdint>

namespace xtti {
namespace container_ops_detail {

// The capacity that makes room for the next of `count` elements once
// `loaded` are in: at first no more than reserve_limit, then as far ahead as
// what has arrived, so the copies stay linear in the size; the last step is
// `count` itself, so a complete load ends in a block of exactly its count.
inline uint32_t NextCapacity(uint32_t loaded, uint32_t count)
{
    const uint32_t ahead = std::max(loaded, kiv::reserve_limit);
    return count - loaded <= ahead ? count : loaded + ahead;
}

// Loads elements into `v` behind those it holds until it holds `count` (which
// must fit the vector) or `loadOne` (T&) returns false: the stream failed,
// and that element is not kept. The block grows by NextCapacity before the
// elements that fill it are read; whatever ends the load, an element load
// that throws included, the size is that of the elements loaded.
template <typename T, typename LoadOne>
void LoadArriving(kiv::vector<T>& v, uint32_t count, LoadOne loadOne)
{
    struct loaded_size {
        kiv::vector<T>& v;
        uint32_t n;
        ~loaded_size() { v.resize(n, v.capacity(), false); }
    } loaded{v, v.size()};
    while (loaded.n < count) {
        if (loaded.n == v.capacity())
            v.resize(loaded.n, NextCapacity(loaded.n, count), true);
        const uint32_t room = std::min(v.capacity(), count);
        v.resize(room, v.capacity(), false);
        for (; loaded.n < room; ++loaded.n) {
            if (!loadOne(v[loaded.n]))
                return;
        }
    }
}

} // namespace container_ops_detail
} // namespace xtti
