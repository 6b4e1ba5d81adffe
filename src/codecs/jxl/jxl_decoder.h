#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "codecs/decoding/decoded_pixels.h"

namespace ketro::decoding {

/// Takes the whole file in memory, checks the size its header claims before allocating, keeps every
/// library message to itself and throws ConversionError::readFailed on any failure. Any thread.
/// JPEG XL through libjxl, which applies the codestream orientation: the orientation is 1.
[[nodiscard]] DecodedPixels decodeJXL(std::span<const std::uint8_t> file);

/// Width and height of the picture: the size its basic information states (orientation applied), from the
/// first bytes of the file (the header comes first; 64 KiB is plenty). None when the bytes do not say.
/// Allocates nothing in proportion to the claimed size; prints nothing. Any thread.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> jxlPixelSize(
    std::span<const std::uint8_t> file);

}  // namespace ketro::decoding
