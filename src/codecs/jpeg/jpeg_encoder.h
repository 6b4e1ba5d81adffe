#pragma once

#include <cstdint>

#include "codecs/encoding/format_encoder.h"
#include "codecs/jpeg/jpeg_writer.h"

namespace ketro {

/// The encoder of JPEG output, over `JPEGWriter` (libjpeg-turbo). Three paths, chosen in order:
/// CMYK (when the profile is `cmyk`: Adobe CMYK, no search, resolution in Exif), 4:4:4 (when
/// `chroma444` is set: integer quality, integer target-size search) and the default 4:2:0 path
/// (quality rounded, eight-step target-size search). Every path writes the output metadata
/// (Exiv2), the JFIF resolution when a dpi is set, and the profile of the written colour space as
/// APP2 "ICC_PROFILE" segments directly behind the start-of-image marker, then writes the file
/// atomically in one go.
///
/// Throws `ConversionError::writeFailed` ("Rendering the image for output failed", a CMYK
/// conversion failure) or the `CodecError` of `JPEGWriter` (-1 to -4). Stateless; any thread.
class JPEGEncoder final : public FormatEncoder {
  public:
    void encode(const Image& image, const std::filesystem::path& destination,
                const EncodeSettings& settings) const override;
};

/// What `JPEGEncoder` writes for an opaque image of `width` x `height` pixels already rendered into
/// `settings.outputColorSpace()` as 8-bit RGB, whose rows come from `source` a few at a time: the
/// same bytes, metadata, resolution and profile included. For settings without CMYK output and
/// without a target size only (those need the whole image); anything else throws
/// `ConversionError::writeFailed`. Throws as `JPEGEncoder::encode` otherwise. Any thread.
void encodeJPEGRows(std::uint32_t width, std::uint32_t height, const JPEGRowSource& source,
                    const std::filesystem::path& destination, const EncodeSettings& settings);

}  // namespace ketro
