#pragma once

#include <cstdint>

namespace ketro {

/// What an output file is: its pixel size and resolution, stated in the Exif written into it.
struct ExifOutputGeometry {
    std::uint32_t pixelWidth = 0;   ///< 0: not stated
    std::uint32_t pixelHeight = 0;  ///< 0: not stated
    double dpi = 0.0;               ///< 0 or less (or not finite): no resolution at all
};

}  // namespace ketro
