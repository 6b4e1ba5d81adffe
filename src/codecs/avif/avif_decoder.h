#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "codecs/decoding/decoded_pixels.h"

namespace ketro::decoding {

/// Takes the whole file in memory, checks the size its header claims before allocating, keeps every
/// library message to itself and throws ConversionError::readFailed on any failure. Any thread.
/// AVIF through libavif, read as browsers read it (libavif's strict checks off). The item's clean
/// aperture ('clap') is applied to the pixels; irot/imir, which the format applies after it, are not
/// applied but returned as an EXIF orientation.
[[nodiscard]] DecodedPixels decodeAVIF(std::span<const std::uint8_t> file);

/// Width and height of the coded picture, before any crop: the size its primary item's size box claims,
/// from the whole file (parsed as decodeAVIF parses it, nothing decoded). None when the bytes do not say.
/// Allocates nothing in proportion to the claimed size; prints nothing. Any thread.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> avifPixelSize(
    std::span<const std::uint8_t> file);

}  // namespace ketro::decoding
