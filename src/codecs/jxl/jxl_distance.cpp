/*
 * Maps a quality to a Butteraugli distance, linear from 30 up and quadratic below; both pieces
 * give 6.4 at 30.
 */
#include "codecs/jxl/jxl_distance.h"

#include <algorithm>
#include <cmath>

namespace ketro {

namespace {
constexpr double kMaxDistance = 25.0;
}

float jxlDistanceFromQuality(float quality) noexcept {
    const double q = std::isnan(quality) ? 0.0 : static_cast<double>(quality);
    double distance = 0.0;
    if (q >= 100.0) {
        distance = 0.0;
    } else if (q >= 30.0) {
        distance = 0.1 + (100.0 - q) * 0.09;
    } else {
        // At 30 this gives 15.9 - 34.5 + 25 = 6.4.
        distance = 53.0 / 3000.0 * q * q - 1.15 * q + 25.0;
    }
    return static_cast<float>(std::clamp(distance, 0.0, kMaxDistance));
}

}  // namespace ketro
