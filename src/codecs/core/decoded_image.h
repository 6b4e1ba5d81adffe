#pragma once

#include <cstdint>
#include <memory>

#include "codecs/core/image.h"

namespace ketro {

class ColorSpace;

/// What every decoder returns: the pixels plus the facts the later steps need.
struct DecodedImage {
    /// The decoded pixels; the orientation below is not yet applied.
    Image image;
    /// EXIF/TIFF orientation 1..8 still to be applied by `applyOrientation`; 1 means none.
    std::uint32_t orientation = 1;
    float dpiX = 72.0f;
    float dpiY = 72.0f;
    /// The colour space of the decoded pixels where the decoder knows it.
    std::shared_ptr<const ColorSpace> colorSpace;
    /// Bits per colour component of the source (8 for ordinary images, 16 for RAW and deep sources).
    int bitsPerComponent = 8;
};

}  // namespace ketro
