#pragma once

#include <cstdint>
#include <span>

#include "codecs/decoding/decoded_pixels.h"

namespace ketro::decoding {

/// Takes the whole file in memory, checks the size its header claims before allocating, keeps every
/// library message to itself and throws ConversionError::readFailed on any failure. Any thread.
/// With a box (`longEdge`, `shortEdge` above 0) the image may come at 1/2, 1/4 or 1/8 of its size
/// (DCT scaling), as small as keeps its longer side at least twice `longEdge` and its shorter side
/// at least twice `shortEdge`.
/// The denominator (1, 2, 4 or 8) decodeJPEG scales a `width` x `height` JPEG by for the box
/// `longEdge` x `shortEdge` (1 without a box). Pure.
[[nodiscard]] unsigned jpegScaleDenominator(std::uint64_t width, std::uint64_t height, std::uint32_t longEdge,
                                            std::uint32_t shortEdge) noexcept;

[[nodiscard]] DecodedPixels decodeJPEG(std::span<const std::uint8_t> file, std::uint32_t longEdge = 0,
                                       std::uint32_t shortEdge = 0);

}  // namespace ketro::decoding
