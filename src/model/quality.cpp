/*
 * Clamps a quality to 1...100 once and derives both integer forms from that clamp, so each cast to
 * int sees an in-range value.
 */
#include "model/quality.h"

#include <cmath>

namespace ketro {

double clampedQuality(double quality) noexcept {
    if (std::isnan(quality) || quality < 1.0) {
        return 1.0;
    }
    if (quality > 100.0) {
        return 100.0;
    }
    return quality;
}

int roundedQuality(double quality) noexcept {
    return static_cast<int>(std::lround(clampedQuality(quality)));
}

int truncatedQuality(double quality) noexcept {
    return static_cast<int>(clampedQuality(quality));
}

}  // namespace ketro
