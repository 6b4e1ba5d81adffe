#pragma once

#include "codecs/encoding/format_encoder.h"

namespace ketro {

/// The encoder of JPEG XL output, over `JXLWriter` at effort 5.
///
/// Renders the image into the output colour space as RGB, or RGBA with straight alpha when it has
/// transparency, 8-bit when
/// `jxlForce8` is set or the source has 8 bits or less, 16-bit otherwise. Lossless when `lossless`
/// is set, or when no target size is given and `quality` is 100 or more; with a target size (and
/// without `lossless`) lossy at the quality of the JPEG XL target-size search (trials with the
/// profile, without Exif and XMP); otherwise lossy at `quality`. The profile's own colour space is
/// kept for coding when the output profile is ProPhoto RGB. Exif and XMP go into container boxes.
///
/// Throws `ConversionError::writeFailed("JXL: rendering the image for output failed")` when the
/// image cannot be rendered, and the writer's `CodecError` unchanged. Stateless; any thread.
class JXLEncoder final : public FormatEncoder {
  public:
    void encode(const Image& image, const std::filesystem::path& destination,
                const EncodeSettings& settings) const override;
};

}  // namespace ketro
