#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "codecs/core/image.h"

namespace ketro {

/// The preview a camera stored in a RAW file, as LibRaw hands it over: not turned.
struct RawPreview {
    /// 8-bit RGB (grey previews are expanded); bitmap previews of 16 bits stay 16-bit RGB.
    /// Treated as sRGB.
    Image image;
    /// LibRaw's flip code of the RAW image (0 none, 3 half turn, 5 quarter turn counter-clockwise,
    /// 6 quarter turn clockwise); the preview needs this turn to be upright.
    int flip = 0;
    /// The size of the RAW image as LibRaw reports it (before the flip).
    std::uint32_t rawWidth = 0;
    std::uint32_t rawHeight = 0;
};

/// Reads the embedded preview of the RAW file at `path` with LibRaw (the thumbnail LibRaw picks:
/// JPEG previews are decoded by the JPEG decompressor every JPEG read shares, bitmap previews taken
/// as they are). Nothing when the path is not a regular file, LibRaw cannot open it, it holds no
/// preview, the preview cannot be decoded (for a JPEG: what the shared decompressor refuses, such
/// as too many progressive scans or lost pixels), or it is larger than the pixel limit or (with
/// its decoder's buffers) the calling thread's memory budget. Nothing is printed.
///
/// Never throws except std::bad_alloc. Any thread: every LibRaw and libjpeg object is per call.
[[nodiscard]] std::optional<RawPreview> readRawPreview(const std::filesystem::path& path);

}  // namespace ketro
