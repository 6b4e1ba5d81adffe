/*
 * Maps quality to an AV1 quantizer in integer arithmetic: 75.9 truncates to 75, giving (25 * 63 +
 * 50) / 100 = 16.
 */
#include "codecs/avif/avif_quantizer.h"

#include <cmath>

namespace ketro {

int avifQuantizerForQuality(float quality) noexcept {
    int q = 0;
    if (std::isnan(quality) || quality <= 0.0f) {
        q = 0;
    } else if (quality >= 100.0f) {
        q = 100;
    } else {
        q = static_cast<int>(quality);
    }
    return ((100 - q) * 63 + 50) / 100;
}

}  // namespace ketro
