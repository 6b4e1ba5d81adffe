#pragma once

#include "codecs/core/image.h"

namespace ketro {

/// Converts the samples of a CIELab TIFF, read as stored into `samples` (8 or 16 bits; 3 channels,
/// or 4 with alpha last), to sRGB of the same sample type. As TIFF stores them: L* spans the
/// whole sample range (0 to 100), a* and b* are two's complement numbers (in units of 1 at 8 bits,
/// of 1/256 at 16 bits), relative to the D50 white. Premultiplied colours are divided by their
/// alpha first, so the result's alpha is straight.
///
/// Throws `ConversionError::readFailed` when LittleCMS cannot build the conversion. Any thread.
[[nodiscard]] Image convertCIELabToSRGB(const Image& samples);

}  // namespace ketro
