/*
 * Resolves the chosen output profile into the RGB colour space the encoders render into.
 */
#include "codecs/encoding/encode_settings.h"

#include "codecs/core/color_space.h"
#include "codecs/core/profile_color_space.h"

namespace ketro {

std::shared_ptr<const ColorSpace> EncodeSettings::outputColorSpace() const {
    std::shared_ptr<const ColorSpace> chosen;
    switch (colorProfile) {
        case OutputColorProfile::original:
            chosen = sourceColorSpace;
            break;
        case OutputColorProfile::customRGB:
            chosen = customRGBColorSpace;
            break;
        default:
            chosen = colorSpaceFor(colorProfile);
            break;
    }
    // A null or non-RGB choice, such as a CMYK source under original, falls back to sRGB, so the
    // result is never null.
    if (chosen != nullptr && chosen->model() == ColorModel::rgb) {
        return chosen;
    }
    return ColorSpace::sRGB();
}

}  // namespace ketro
