/*
 * Hashes a status from its kind and then its message, the same two fields that operator==
 * compares.
 */
#include "model/conversion_status.h"

#include "model/hash_combine.h"

std::size_t std::hash<ketro::ConversionStatus>::operator()(
    const ketro::ConversionStatus& status) const noexcept {
    std::size_t seed = 0;
    ketro::hashCombine(seed, status.kind());
    ketro::hashCombine(seed, status.message());
    return seed;
}
