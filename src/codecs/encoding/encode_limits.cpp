#include "codecs/encoding/encode_limits.h"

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

int truncatedDPI(float dpi) noexcept {
    if (!(dpi >= 1.0f)) {
        return 0;
    }
    if (dpi >= 65535.0f) {
        return 65535;
    }
    return static_cast<int>(dpi);
}

bool hasDPI(float dpi) noexcept {
    return dpi > 0.0f;
}

}  // namespace ketro
