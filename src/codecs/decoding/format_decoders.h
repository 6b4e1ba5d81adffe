#pragma once

// The per-format pixel decoders behind decodeStandardImage. Each takes the whole file in memory,
// checks the size its header claims before allocating, keeps every library message to itself and
// throws ConversionError::readFailed on any failure. Any thread; no state.

#include <cstdint>
#include <optional>
#include <span>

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

/// With a box (`longEdge`, `shortEdge` above 0) the image may come at 1/2, 1/4 or 1/8 of its size
/// (DCT scaling), as small as keeps its longer side at least twice `longEdge` and its shorter side
/// at least twice `shortEdge`.
[[nodiscard]] DecodedPixels decodeJPEG(std::span<const std::uint8_t> file, std::uint32_t longEdge = 0,
                                       std::uint32_t shortEdge = 0);
[[nodiscard]] DecodedPixels decodePNG(std::span<const std::uint8_t> file);
[[nodiscard]] DecodedPixels decodeWebP(std::span<const std::uint8_t> file);
/// HEIF/HEIC through libheif; the container's rotation and mirroring are applied here, so the
/// orientation is always 1.
[[nodiscard]] DecodedPixels decodeHEIF(std::span<const std::uint8_t> file);
/// AVIF through libavif; irot/imir are not applied but returned as an EXIF orientation.
[[nodiscard]] DecodedPixels decodeAVIF(std::span<const std::uint8_t> file);
/// JPEG XL through libjxl, which applies the codestream orientation: the orientation is 1.
[[nodiscard]] DecodedPixels decodeJXL(std::span<const std::uint8_t> file);
/// The first frame of a GIF, on its logical screen.
[[nodiscard]] DecodedPixels decodeGIF(std::span<const std::uint8_t> file);

}  // namespace ketro::decoding
