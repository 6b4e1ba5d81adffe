#pragma once

#include "codecs/encoding/format_encoder.h"

namespace ketro {

/// The encoder of AVIF output, over `AVIFWriter`'s AVIF writers (libavif with libaom).
///
/// 8-bit path (sources of 8 bits or less, lossless output, or a target size): the image rendered into
/// the output colour space as 8-bit RGB(A) with straight alpha, written lossy 4:2:0 at `quality` (or
/// the quality of the AVIF target-size search, whose trials are sRGB without profile), or lossless
/// 4:4:4 with the identity matrix. 16-bit path (deeper sources, lossy, no target): 16-bit samples
/// encoded at 10 bits, 4:4:4. Both embed the output profile, `exifBlob` and `xmpBlob`.
///
/// Throws `ConversionError::writeFailed("Rendering the image for output failed")` when the image
/// cannot be rendered, and the writer's `CodecError` unchanged. Stateless; any thread.
class AVIFEncoder final : public FormatEncoder {
  public:
    void encode(const Image& image, const std::filesystem::path& destination,
                const EncodeSettings& settings) const override;
};

}  // namespace ketro
