#pragma once

#include <memory>

#include "codecs/core/image.h"

namespace ketro {

class ColorSpace;

/// Converts an image to 8-bit CMYK (four channels, no alpha) in `cmykSpace`, or in the built-in
/// press profile (`defaultCMYKColorSpace`) when `cmykSpace` is null. The pixels are read in the
/// image's own RGB space, else as sRGB: grey and CMYK images are first converted to sRGB. Alpha is
/// dropped by compositing onto black, as drawing into a bitmap without alpha does.
///
/// Intent: relative colorimetric without black-point compensation when `relativeColorimetric`
/// is set, otherwise perceptual with black-point compensation.
///
/// The result carries the CMYK space, ready to be written with its ICC bytes. Throws
/// `ConversionError::writeFailed` naming the CMYK conversion when it cannot be done (an empty
/// image, a space that is not CMYK, a profile LittleCMS cannot use), so that a CMYK request never
/// silently turns into RGB output. Holds no state; any thread.
[[nodiscard]] Image convertToCMYK(const Image& image, std::shared_ptr<const ColorSpace> cmykSpace,
                                  bool relativeColorimetric);

}  // namespace ketro
