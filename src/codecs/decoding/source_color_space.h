#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "codecs/core/color_space.h"
#include "codecs/core/image.h"

namespace ketro::decoding {

/// The embedded ICC profile's colour space when it opens, describes `colorChannels` colour
/// channels (1 grey, 3 RGB, 4 CMYK) and converts into sRGB (`convertsToSRGB`), otherwise null.
[[nodiscard]] std::shared_ptr<const ColorSpace> embeddedColorSpace(std::span<const std::uint8_t> icc,
                                                                   int colorChannels);

/// The colour space of decoded pixels with `colorChannels` colour channels (1 grey, 3 RGB,
/// 4 CMYK): the embedded ICC profile when `embeddedColorSpace` takes it, otherwise
/// grey with the sRGB curve, sRGB, or null for CMYK (the caller then uses the press profile).
[[nodiscard]] std::shared_ptr<const ColorSpace> sourceColorSpace(std::span<const std::uint8_t> icc,
                                                                 int colorChannels);

/// Converts 4-channel CMYK pixels (8 or 16 bits; `inverted` when 0 means full ink, as in Adobe
/// JPEGs) to sRGB of the same sample type, through `cmykSpace` or, when that is null, the
/// built-in press profile. Throws `ConversionError::readFailed` when the conversion fails.
[[nodiscard]] Image convertCMYKToRGB(Image cmyk, std::shared_ptr<const ColorSpace> cmykSpace, bool inverted);

}  // namespace ketro::decoding
