#pragma once

#include <cstdint>
#include <span>

#include "codecs/decoding/decoded_pixels.h"

namespace ketro::decoding {

/// Takes the whole file in memory, checks the size its header claims before allocating, keeps every
/// library message to itself and throws ConversionError::readFailed on any failure, except a chunk
/// that needs more than kMaxPNGBlockBytes (png_reader.h), whose error says so. Any thread.
[[nodiscard]] DecodedPixels decodePNG(std::span<const std::uint8_t> file);

}  // namespace ketro::decoding
