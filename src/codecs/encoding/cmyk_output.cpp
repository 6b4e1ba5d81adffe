#include "codecs/encoding/cmyk_output.h"

#include "codecs/core/color_space.h"
#include "codecs/core/color_transform.h"
#include "codecs/core/conversion_error.h"
#include "codecs/encoding/encode_settings.h"

namespace ketro {

std::shared_ptr<const ColorSpace> cmykOutputSpace(const EncodeSettings& settings) {
    auto space = settings.cmykColorSpace;
    if (space != nullptr && space->model() == ColorModel::cmyk) {
        return space;
    }
    return nullptr;
}

Image renderCMYKForOutput(const Image& image, const EncodeSettings& settings,
                          const std::shared_ptr<const ColorSpace>& cmykSpace) {
    if (cmykSpace == nullptr || cmykSpace->model() != ColorModel::cmyk || image.empty()) {
        throw ConversionError::writeFailed(kCMYKConversionFailed);
    }
    ColorTransformOptions options;
    options.sampleType = SampleType::uint8;
    options.dropAlpha = true;
    if (settings.cmykRelativeColorimetric) {
        options.intent = RenderingIntent::relativeColorimetric;
        options.blackPointCompensation = false;
    } else {
        options.intent = RenderingIntent::perceptual;
        options.blackPointCompensation = true;
    }
    try {
        // The pixels are brought into the output RGB space first (sRGB for CMYK output), so that
        // what is converted is what an RGB output of the same settings would show.
        const Image rgb = transformImage(image, settings.outputColorSpace(), {});
        return transformImage(rgb, cmykSpace, options);
    } catch (const ConversionError&) {
        throw ConversionError::writeFailed(kCMYKConversionFailed);
    }
}

}  // namespace ketro
