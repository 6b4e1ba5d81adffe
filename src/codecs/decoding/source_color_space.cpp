/*
 * Chooses the colour space for decoded pixels and converts CMYK pixels to sRGB. An embedded ICC
 * profile is used only when it opens, matches the channel count's colour model and can convert to
 * sRGB. Otherwise grey and RGB fall back to sRGB-based spaces, and CMYK is left to the press
 * profile used by convertCMYKToRGB.
 */
#include "codecs/decoding/source_color_space.h"

#include <vector>

#include "codecs/cmyk/bundled_press_profile.h"
#include "codecs/core/color_transform.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/icc_profile_check.h"

namespace ketro::decoding {

namespace {

// Any count other than 1, 3 or 4 maps to other, for which sourceColorSpace has no fallback.
ColorModel modelForChannels(int colorChannels) noexcept {
    switch (colorChannels) {
        case 1:
            return ColorModel::gray;
        case 3:
            return ColorModel::rgb;
        case 4:
            return ColorModel::cmyk;
        default:
            return ColorModel::other;
    }
}

}  // namespace

std::shared_ptr<const ColorSpace> embeddedColorSpace(std::span<const std::uint8_t> icc, int colorChannels) {
    if (icc.empty()) {
        return nullptr;
    }
    // The profile bytes are copied, so the returned space does not depend on the caller's buffer.
    auto space = ColorSpace::fromICC(std::vector<std::uint8_t>(icc.begin(), icc.end()));
    // A profile that opens but from which no conversion can be made (cut short, a damaged tag) is
    // as good as none.
    if (space != nullptr && space->model() == modelForChannels(colorChannels) && convertsToSRGB(*space)) {
        return space;
    }
    return nullptr;
}

std::shared_ptr<const ColorSpace> sourceColorSpace(std::span<const std::uint8_t> icc, int colorChannels) {
    if (auto space = embeddedColorSpace(icc, colorChannels)) {
        return space;
    }
    // A rejected or absent profile leaves CMYK and unusual channel counts null here.
    switch (modelForChannels(colorChannels)) {
        case ColorModel::gray:
            return ColorSpace::graySRGB();
        case ColorModel::rgb:
            return ColorSpace::sRGB();
        default:
            return nullptr;
    }
}

Image convertCMYKToRGB(Image cmyk, std::shared_ptr<const ColorSpace> cmykSpace, bool inverted) {
    // Only 4-channel CMYK without alpha in integer samples is converted; anything else fails as a
    // read error.
    if (cmyk.channels() != 4 || cmyk.hasAlpha() || cmyk.sampleType() == SampleType::float32) {
        throw ConversionError::readFailed();
    }
    if (cmykSpace == nullptr) {
        cmykSpace = defaultCMYKColorSpace();
    }
    // A space chosen by the caller that is not CMYK is refused rather than replaced with the press
    // profile.
    if (cmykSpace == nullptr || cmykSpace->model() != ColorModel::cmyk) {
        throw ConversionError::readFailed();
    }
    if (inverted) {
        if (cmyk.sampleType() == SampleType::uint8) {
            std::uint8_t* p = cmyk.data();
            for (std::size_t i = 0; i < cmyk.byteSize(); ++i) {
                // Flips each 8-bit sample so that 0 means no ink: 0 becomes 255 and 200 becomes
                // 55.
                p[i] = static_cast<std::uint8_t>(255 - p[i]);
            }
        } else {
            for (std::uint32_t y = 0; y < cmyk.height(); ++y) {
                std::uint16_t* row = cmyk.rowAs<std::uint16_t>(y);
                for (std::size_t i = 0; i < std::size_t{cmyk.width()} * 4; ++i) {
                    row[i] = static_cast<std::uint16_t>(65535 - row[i]);
                }
            }
        }
    }
    // The pixels are tagged with the CMYK space before the transform, which converts from the
    // image's own space.
    cmyk.setColorSpace(std::move(cmykSpace));
    try {
        ColorTransformOptions options;
        options.sampleType = cmyk.sampleType();
        options.intent = RenderingIntent::perceptual;
        return transformImage(cmyk, ColorSpace::sRGB(), options);
    } catch (const ConversionError&) {
        // Every conversion failure becomes a read failure, so callers see a damaged source rather
        // than a write error.
        throw ConversionError::readFailed();
    }
}

}  // namespace ketro::decoding
