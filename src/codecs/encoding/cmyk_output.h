#pragma once

#include <memory>

#include "codecs/core/image.h"

namespace ketro {

class ColorSpace;
struct EncodeSettings;

/// The CMYK space of a CMYK output: the settings' `cmykColorSpace`, else (when none is chosen) the
/// built-in press profile; null when the chosen space is not CMYK or the built-in one is
/// unusable. Any thread.
[[nodiscard]] std::shared_ptr<const ColorSpace> cmykOutputSpace(const EncodeSettings& settings);

/// The CMYK preparation of the JPEG and 8-bit TIFF encoders: renders `image` into the settings'
/// output RGB space (alpha composited onto black), then converts it into `cmykSpace` with
/// relative colorimetric (no black-point compensation) or perceptual (with black-point
/// compensation) intent as the settings choose. Returns 8-bit CMYK (4 channels, no alpha) tagged
/// with `cmykSpace`.
///
/// Throws `ConversionError::writeFailed` with a message saying that the image could not be
/// converted to CMYK when rendering or conversion fails: a CMYK request never silently becomes an
/// RGB file. Any thread.
[[nodiscard]] Image renderCMYKForOutput(const Image& image, const EncodeSettings& settings,
                                        const std::shared_ptr<const ColorSpace>& cmykSpace);

/// The message of a CMYK output that cannot be made.
inline constexpr const char* kCMYKConversionFailed =
    "CMYK conversion failed: the image could not be converted "
    "with the chosen CMYK profile";

}  // namespace ketro
