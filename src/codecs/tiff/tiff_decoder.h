#pragma once

#include <filesystem>

#include "codecs/core/decoded_image.h"

namespace ketro {

/// Decodes a TIFF file (first image) with libtiff. Striped and tiled files with 8 or 16 bits per
/// sample (unsigned), contiguous or separate planes, grey, RGB (JPEG-compressed YCbCr included),
/// CIELab and CMYK are read at their own depth; CMYK becomes sRGB through the embedded profile or
/// the built-in press profile, CIELab through LittleCMS's Lab profile (any embedded profile is not
/// the samples' and is ignored). Anything else libtiff's RGBA reader understands (1/2/4-bit,
/// palette, other YCbCr ...) is read at 8 bits through it. Alpha declared by ExtraSamples is kept.
///
/// The Orientation tag (all eight values) is reported, not applied; the resolution comes from
/// XResolution/YResolution (72 where missing; centimetres converted).
///
/// Throws `ConversionError::readFailed` when the file is not a regular file, is not a TIFF, claims
/// a size above the pixel limit, has a layout neither reader understands (e.g. floating point
/// samples), or cannot be decoded.
[[nodiscard]] DecodedImage decodeTIFF(const std::filesystem::path& path);

}  // namespace ketro
