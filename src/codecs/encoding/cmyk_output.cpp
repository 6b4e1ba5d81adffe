#include "codecs/encoding/cmyk_output.h"

#include "codecs/cmyk/bundled_press_profile.h"
#include "codecs/cmyk/cmyk_conversion.h"
#include "codecs/core/color_space.h"
#include "codecs/core/color_transform.h"
#include "codecs/core/conversion_error.h"
#include "codecs/encoding/encode_settings.h"

namespace ketro {

std::shared_ptr<const ColorSpace> cmykOutputSpace(const EncodeSettings& settings) {
    if (settings.cmykColorSpace != nullptr && settings.cmykColorSpace->model() == ColorModel::cmyk) {
        return settings.cmykColorSpace;
    }
    if (settings.cmykColorSpace != nullptr) {
        return nullptr;  // a chosen profile that is not CMYK is not silently replaced
    }
    return defaultCMYKColorSpace();
}

Image renderCMYKForOutput(const Image& image, const EncodeSettings& settings,
                          const std::shared_ptr<const ColorSpace>& cmykSpace) {
    if (cmykSpace == nullptr || cmykSpace->model() != ColorModel::cmyk || image.empty()) {
        throw ConversionError::writeFailed(kCMYKConversionFailed);
    }
    try {
        // The pixels are brought into the output RGB space first (sRGB for CMYK output), so that
        // what is converted is what an RGB output of the same settings would show.
        const Image rgb = transformImage(image, settings.outputColorSpace(), {});
        return convertToCMYK(rgb, cmykSpace, settings.cmykRelativeColorimetric);
    } catch (const ConversionError&) {
        throw ConversionError::writeFailed(kCMYKConversionFailed);
    }
}

}  // namespace ketro
