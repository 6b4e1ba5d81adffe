#pragma once

// What a per-format reader (jpeg/jpeg_decoder.h, png/png_decoder.h, ...) hands to
// decodeStandardImage.

#include <cstdint>
#include <optional>

#include "codecs/core/image.h"

namespace ketro::decoding {

/// Pixels plus what the format itself says about them.
struct DecodedPixels {
    /// The pixels, their colour space set (never null after a successful decode).
    Image image;
    /// Bits per component of the source.
    int bitsPerComponent = 8;
    /// The orientation still to apply when the container decides it (HEIF, AVIF, JPEG XL, RAW);
    /// none means the file's image properties decide.
    std::optional<std::uint32_t> orientation;
};

}  // namespace ketro::decoding
