/*
 * Converts any image to 8-bit CMYK, routing non-RGB sources through sRGB, and maps every transform
 * failure to one write error naming the CMYK conversion.
 */
#include "codecs/cmyk/cmyk_conversion.h"

#include "codecs/cmyk/bundled_press_profile.h"
#include "codecs/core/color_space.h"
#include "codecs/core/color_transform.h"
#include "codecs/core/conversion_error.h"

namespace ketro {

namespace {
constexpr const char* kFailure = "Could not convert the image to CMYK with the chosen profile.";
}  // namespace

Image convertToCMYK(const Image& image, std::shared_ptr<const ColorSpace> cmykSpace,
                    bool relativeColorimetric) {
    // A null space falls back to the bundled press profile, which can itself be null and then
    // fails the check below.
    if (!cmykSpace) {
        cmykSpace = defaultCMYKColorSpace();
    }
    if (image.empty() || !cmykSpace || cmykSpace->model() != ColorModel::cmyk) {
        throw ConversionError::writeFailed(kFailure);
    }
    ColorTransformOptions options;
    options.sampleType = SampleType::uint8;
    options.intent =
        relativeColorimetric ? RenderingIntent::relativeColorimetric : RenderingIntent::perceptual;
    // Black-point compensation goes with perceptual only and is off for relative colorimetric.
    options.blackPointCompensation = !relativeColorimetric;
    options.dropAlpha = true;
    try {
        if (image.colorChannels() != 3) {
            // Grey and CMYK pixels are brought into sRGB first, as the RGB source format asks.
            ColorTransformOptions toSRGB;
            // The intermediate sRGB image stays 8-bit for 8-bit sources and is 16-bit otherwise,
            // so deeper samples keep their precision until the final 8-bit CMYK step.
            toSRGB.sampleType =
                image.sampleType() == SampleType::uint8 ? SampleType::uint8 : SampleType::uint16;
            const Image rgb = transformImage(image, ColorSpace::sRGB(), toSRGB);
            return transformImage(rgb, std::move(cmykSpace), options);
        }
        return transformImage(image, std::move(cmykSpace), options);
    } catch (const ConversionError&) {
        throw ConversionError::writeFailed(kFailure);
    }
}

}  // namespace ketro
