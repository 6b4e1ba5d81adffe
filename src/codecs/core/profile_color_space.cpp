/*
 * Maps an output colour profile choice to a shared named ColorSpace, or to null where the space is
 * decided per file.
 */
#include "codecs/core/profile_color_space.h"

#include "codecs/core/color_space.h"

namespace ketro {

std::shared_ptr<const ColorSpace> colorSpaceFor(OutputColorProfile profile) {
    switch (profile) {
        case OutputColorProfile::sRGB:
        case OutputColorProfile::cmyk:
            return ColorSpace::sRGB();
        case OutputColorProfile::displayP3:
            return ColorSpace::displayP3();
        case OutputColorProfile::adobeRGB:
            return ColorSpace::adobeRGB();
        case OutputColorProfile::dciP3:
            return ColorSpace::dciP3();
        case OutputColorProfile::proPhotoRGB:
            return ColorSpace::proPhotoRGB();
        case OutputColorProfile::original:
        case OutputColorProfile::customRGB:
            break;
    }
    // Reached by original and customRGB, and by any value outside the enum.
    return nullptr;
}

}  // namespace ketro
