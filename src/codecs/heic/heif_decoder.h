#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "codecs/decoding/decoded_pixels.h"

namespace ketro::decoding {

/// Takes the whole file in memory, checks the size its header claims before allocating, keeps every
/// library message to itself and throws ConversionError::readFailed on any failure. Any thread.
/// HEIF/HEIC through libheif; the container's rotation and mirroring are applied here, so the
/// orientation is always 1.
[[nodiscard]] DecodedPixels decodeHEIF(std::span<const std::uint8_t> file);

/// Width and height of the picture: the size of its primary image, from the whole file (parsed, nothing
/// decoded). None when the bytes do not say. Allocates nothing in proportion to the claimed size; prints
/// nothing. Any thread.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> heifPixelSize(
    std::span<const std::uint8_t> file);

}  // namespace ketro::decoding
