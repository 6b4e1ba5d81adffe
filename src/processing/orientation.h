#pragma once

#include <cstdint>

#include "codecs/core/image.h"

namespace ketro {

/// Turns and mirrors `image` upright as the EXIF/TIFF orientation value prescribes: 1 keeps it,
/// 2 mirrors left-right, 3 is a half turn, 4 mirrors top-bottom, 5 mirrors along the main
/// diagonal (transpose), 6 is a quarter turn clockwise, 7 mirrors along the other diagonal
/// (transverse) and 8 is a quarter turn counter-clockwise. Values outside 1 to 8 keep the image.
///
/// Only moves samples (every layout, no arithmetic); the colour space and alpha mode stay. Never
/// throws except std::bad_alloc. Any thread.
[[nodiscard]] Image applyOrientation(Image image, std::uint32_t orientation);

/// The orientation value for a LibRaw flip code: 3 gives 3, 5 gives 8, 6 gives 6, any other 1.
[[nodiscard]] constexpr std::uint32_t orientationForFlip(int flip) noexcept {
    switch (flip) {
        case 3:
            return 3;
        case 5:
            return 8;
        case 6:
            return 6;
        default:
            return 1;
    }
}

}  // namespace ketro
