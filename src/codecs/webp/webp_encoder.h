#pragma once

#include <cstdint>
#include <filesystem>

#include "codecs/encoding/format_encoder.h"
#include "codecs/webp/webp_writer.h"

namespace ketro {

/// The encoder of WebP output, over `WebPWriter`'s WebP writers.
///
/// Renders the image into the output colour space as 8-bit RGB, or RGBA with straight alpha when it
/// has transparency, and writes it with the mux writer: lossless (`lossless`), or lossy at `quality`
/// or, with a target size and without `lossless`, at the quality of the WebP target-size search
/// (lossy trials without profile), with the output profile, `exifBlob` and `xmpBlob` as chunks.
///
/// Throws `ConversionError::writeFailed("Rendering the image for output failed")` when the image
/// cannot be rendered, and the writer's `CodecError` unchanged. Stateless; any thread.
/// What `WebPEncoder` writes without a target size for an opaque image of `width` x `height` pixels
/// already rendered into `settings.outputColorSpace()` as 8-bit RGB rows handed over by `row`: the
/// same bytes, profile and metadata included, while only the encoder's own picture is held. Refuses
/// first, with `checkImageMemory`'s error, a picture whose encoding exceeds the thread's memory
/// budget. Throws as `WebPEncoder::encode`, and what `row` throws.
void encodeWebPRows(std::uint32_t width, std::uint32_t height, const WebPRowAt& row,
                    const std::filesystem::path& destination, const EncodeSettings& settings);

class WebPEncoder final : public FormatEncoder {
  public:
    void encode(const Image& image, const std::filesystem::path& destination,
                const EncodeSettings& settings) const override;
    /// Frees the image (or its rendering) as soon as the encoder's picture holds the pixels.
    void encodeOwned(Image image, const std::filesystem::path& destination,
                     const EncodeSettings& settings) const override;
};

}  // namespace ketro
