/*
 * Defines the WebP, HEIF, AVIF, JPEG XL and GIF decoders. Each one ignores its bytes and throws
 * ConversionError::readFailed, so a file sniffed as one of these formats is reported as
 * unreadable.
 */
#include "codecs/core/conversion_error.h"
#include "codecs/decoders/decoders.h"
#include "codecs/decoders/format_decoders.h"

namespace ketro {
namespace decoding {
DecodedPixels decodeWebP(std::span<const std::uint8_t>) {
    throw ConversionError::readFailed();
}
DecodedPixels decodeHEIF(std::span<const std::uint8_t>) {
    throw ConversionError::readFailed();
}
DecodedPixels decodeAVIF(std::span<const std::uint8_t>) {
    throw ConversionError::readFailed();
}
DecodedPixels decodeJXL(std::span<const std::uint8_t>) {
    throw ConversionError::readFailed();
}
DecodedPixels decodeGIF(std::span<const std::uint8_t>) {
    throw ConversionError::readFailed();
}
}  // namespace decoding
}  // namespace ketro
