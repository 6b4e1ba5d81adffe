#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "codecs/core/image.h"
#include "support/scratch_folder.h"

namespace ketro::testing {

/// The bytes of a baseline JPEG of an 8-bit RGB image (quality 95).
std::vector<std::uint8_t> encodeJpeg(const Image& rgb);

/// The bytes of a progressive JPEG of an 8-bit RGB image (quality 95) sent in exactly `scans`
/// scans (1 to 2080). Throws std::invalid_argument for other counts.
std::vector<std::uint8_t> encodeProgressiveJpeg(const Image& rgb, int scans);

/// The bytes of a PNG of an 8-bit image (1 to 4 channels; 2 and 4 with straight alpha).
std::vector<std::uint8_t> encodePng(const Image& image);

/// Writes a minimal 64 x 48 DNG (RGGB mosaic, 16 bits) with the TIFF orientation `orientation`
/// and, when `preview` is not empty, a second IFD holding it as a JPEG thumbnail (`asJpeg`) or as
/// an uncompressed 8-bit RGB thumbnail.
void writeDngWithPreview(const std::filesystem::path& path, std::uint16_t orientation, const Image& preview,
                         bool asJpeg);

/// Writes the DNG of `writeDngWithPreview` (orientation 1) whose JPEG thumbnail of `width` x
/// `height` is `jpeg` exactly as given (damaged or unusual files included).
void writeDngWithJpegPreview(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                             const std::vector<std::uint8_t>& jpeg);

}  // namespace ketro::testing
