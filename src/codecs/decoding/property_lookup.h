#pragma once

#include <cstdint>

#include "codecs/metadata/image_properties.h"

namespace ketro::decoding {

/// A resolution in dots per inch.
struct Resolution {
    float dpiX = 72.0f;
    float dpiY = 72.0f;
};

/// The resolution a file's properties state. The first group present decides: JFIF (density
/// unit 0, aspect ratio only, gives 72; dots per centimetre are converted), PNG (pixels per
/// metre, the horizontal value for both axes), TIFF (X/Y resolution, converted when the unit is
/// centimetres). Missing, zero, negative or non-finite values give 72.
[[nodiscard]] Resolution resolutionFromProperties(const ImageProperties& properties);

/// The EXIF orientation 1..8 of the properties; 1 when missing or out of range.
[[nodiscard]] std::uint32_t orientationFromProperties(const ImageProperties& properties);

/// An orientation value 1..8, or 1 for anything else.
[[nodiscard]] constexpr std::uint32_t validOrientation(long long value) noexcept {
    return value >= 1 && value <= 8 ? static_cast<std::uint32_t>(value) : 1u;
}

/// The EXIF orientation of a LibRaw flip code. 3, 5 and 6 give 3, 8 and 6; the mirrored codes
/// give the mirrored orientations (1 gives 2, 2 gives 4, 4 gives 5, 7 gives 7); 0 and anything
/// else give 1.
[[nodiscard]] constexpr std::uint32_t orientationFromFlip(int flip) noexcept {
    switch (flip) {
        case 1:
            return 2;
        case 2:
            return 4;
        case 3:
            return 3;
        case 4:
            return 5;
        case 5:
            return 8;
        case 6:
            return 6;
        case 7:
            return 7;
        default:
            return 1;
    }
}

}  // namespace ketro::decoding
