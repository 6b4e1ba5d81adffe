#pragma once

#include "codecs/encoding/format_encoder.h"

namespace ketro {

/// The encoder of JPEG output, over `JPEGWriter` (libjpeg-turbo). Three paths, chosen in order:
/// CMYK (when the profile is `cmyk`: Adobe CMYK, no search, resolution in Exif), 4:4:4 (when
/// `chroma444` is set: integer quality, integer target-size search) and the default 4:2:0 path
/// (quality rounded, eight-step target-size search). Every path writes the output metadata
/// (Exiv2), the JFIF resolution when a dpi is set, and the profile of the written colour space as
/// APP2 "ICC_PROFILE" segments directly behind the start-of-image marker, then writes the file
/// atomically in one go.
///
/// Throws `ConversionError::writeFailed` ("CGImage creation failed", a CMYK conversion failure) or
/// the `CodecError` of `JPEGWriter` (-1 to -4). Stateless; any thread.
class JPEGEncoder final : public FormatEncoder {
  public:
    void encode(const Image& image, const std::filesystem::path& destination,
                const EncodeSettings& settings) const override;
};

}  // namespace ketro
