#pragma once

#include <cstddef>
#include <functional>

namespace ketro {

/// Mixes the hash of `value` into `seed` (order-dependent), for hashing records field by field.
template <typename T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

/// Hash of a double consistent with numeric equality: 0.0 and -0.0 hash alike.
inline void hashCombineDouble(std::size_t& seed, double value) {
    hashCombine(seed, value == 0.0 ? 0.0 : value);
}

}  // namespace ketro
