#include "codecs/encoding/encode_settings.h"

#include "codecs/core/color_space.h"

namespace ketro {

namespace {

std::shared_ptr<const ColorSpace> namedSpace(OutputColorProfile profile) {
    switch (profile) {
        case OutputColorProfile::displayP3:
            return ColorSpace::displayP3();
        case OutputColorProfile::adobeRGB:
            return ColorSpace::adobeRGB();
        case OutputColorProfile::dciP3:
            return ColorSpace::dciP3();
        case OutputColorProfile::proPhotoRGB:
            return ColorSpace::proPhotoRGB();
        case OutputColorProfile::sRGB:
        case OutputColorProfile::cmyk:
        case OutputColorProfile::original:
        case OutputColorProfile::customRGB:
            break;
    }
    return ColorSpace::sRGB();
}

bool isRGB(const std::shared_ptr<const ColorSpace>& space) {
    return space != nullptr && space->model() == ColorModel::rgb;
}

}  // namespace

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
            chosen = namedSpace(colorProfile);
            break;
    }
    if (isRGB(chosen)) {
        return chosen;
    }
    return ColorSpace::sRGB();
}

}  // namespace ketro
