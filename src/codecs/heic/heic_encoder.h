#pragma once

#include "codecs/encoding/format_encoder.h"

namespace ketro {

/// The encoder of HEIC output, over libheif with x265.
///
/// Renders the image into the output colour space: 8-bit RGB without alpha (composited onto black)
/// for sources of 8 bits or less, 16-bit RGB(A) encoded at 10 bits per sample for deeper ones. The
/// quality is `quality`, or with a target size the result of the HEIC target-size search (trials
/// carry only the pixels and the quality); `lossless` plays no part. The output profile is embedded as
/// an ICC colour profile; Exif (orientation 1, resolution = `dpi` when above 0) and XMP are built
/// from `exifProperties` and `imageMetadata` and added as metadata items. No rotation property.
///
/// Throws `ConversionError::writeFailed` with "Rendering the image for output failed" (rendering),
/// "Cannot create HEIC destination" (no encoder or image) or "HEIC finalize failed" (encoding or writing),
/// each followed by ": " and libheif's own message when libheif refused the step.
/// Stateless; any thread.
class HEICEncoder final : public FormatEncoder {
  public:
    void encode(const Image& image, const std::filesystem::path& destination,
                const EncodeSettings& settings) const override;
};

}  // namespace ketro
