#pragma once

// The first directory's pixel layout as both TIFF readers see it. Only the TIFF area includes this.

#include <tiffio.h>

#include <cstdint>
#include <vector>

#include "codecs/decoding/property_lookup.h"

namespace ketro {

/// One strip, tile or scanline buffer larger than this is refused (libtiff's allocations too).
constexpr tmsize_t kMaxChunkBytes = tmsize_t{1} << 30;

/// The largest single allocation libtiff may make for a reader on the calling thread:
/// kMaxChunkBytes, lowered to the thread's memory budget (platform/memory_budget.h).
[[nodiscard]] tmsize_t maxTiffAllocation() noexcept;

/// What the first directory says about the pixel layout.
struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t inkSet = INKSET_CMYK;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t extraCount = 0;
    std::uint16_t firstExtra = EXTRASAMPLE_UNSPECIFIED;
    bool tiled = false;
    std::vector<std::uint8_t> icc;
};

/// The layout of the current directory. Throws `ConversionError::readFailed` without a size.
[[nodiscard]] TiffLayout readLayout(TIFF* tif);

/// The resolution in dots per inch, 72 where the file states none or nonsense.
[[nodiscard]] decoding::Resolution readResolution(TIFF* tif);

}  // namespace ketro
