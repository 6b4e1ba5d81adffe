/*
 * Clamps a float resolution to the integer DPI that encoders write and tests whether any is set;
 * NaN fails every comparison, so it gives 0.
 */
#include "codecs/encoding/encode_limits.h"

#include <cmath>

namespace ketro {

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
