/*
 * Turns a rendered image into a WebP file through WebPWriter's mux writers. encode and encodeOwned
 * first render the image into the output colour space as 8-bit samples. They then take the quality
 * as given, or from a target-size search that runs lossy trial encodings, and hand pixels, profile
 * and metadata to writeWebPMux, throwing any error it returns. encodeWebPRows skips rendering and
 * the search, checks memory up front and passes its rows to writeWebPMuxRows.
 */
#include "codecs/webp/webp_encoder.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/encoding/encoder_factories.h"
#include "codecs/encoding/output_rendering.h"
#include "codecs/encoding/target_size_search.h"
#include "codecs/webp/webp_writer.h"
#include "model/quality.h"

namespace ketro {

namespace {
// A missing metadata blob becomes an empty view, which the writers treat as absent, so no chunk is
// written for it.
ByteView bytesOf(const std::shared_ptr<const std::vector<std::uint8_t>>& blob) {
    return blob != nullptr ? ByteView(*blob) : ByteView();
}

// Bytes a pixel the row writer holds at its peak: the picture's ARGB samples (4), the YUV 4:2:0
// planes a lossy encoding makes from them (1.5) and the encoder's own buffers; lossless encoding
// works on the ARGB samples with several transforms and hash tables of the same size.
constexpr std::uint64_t kLossyRowWriterBytesPerPixel = 7;
constexpr std::uint64_t kLosslessRowWriterBytesPerPixel = 25;

/// The quality of the lossy encoding: `settings.quality`, or with a target size the quality the
/// WebP target-size search settles on for `pixels` (lossy trials without profile).
double chosenQuality(const Image& pixels, const EncodeSettings& settings) {
    // Lossless output does not use quality, and without a target size there is nothing to search
    // for.
    if (settings.lossless || !settings.targetFileSize) {
        return settings.quality;
    }
    return findQualityForTargetSize(
        *settings.targetFileSize, [&pixels](double mid) -> std::optional<std::uint64_t> {
            std::vector<std::uint8_t> trial;
            if (WebPWriter::encodeWebPMT(pixels, static_cast<float>(mid), {}, trial)) {
                return std::nullopt;
            }
            return trial.size();
        });
}
}  // namespace

void encodeWebPRows(std::uint32_t width, std::uint32_t height, const WebPRowAt& row,
                    const std::filesystem::path& destination, const EncodeSettings& settings) {
    // Zero sizes are refused with the rendering error before the memory check and before libwebp
    // sees them.
    if (width == 0 || height == 0) {
        throw ConversionError::writeFailed("Rendering the image for output failed");
    }
    // Lossless output is checked with the larger per-pixel estimate, so a picture that passes for
    // lossy output may be refused for lossless output.
    checkImageMemory(width, height,
                     settings.lossless ? kLosslessRowWriterBytesPerPixel : kLossyRowWriterBytesPerPixel);
    const auto space = settings.outputColorSpace();
    // The row path never runs the target-size search and passes settings.quality straight through,
    // clamped.
    if (auto error = WebPWriter::writeWebPMuxRows(
            width, height, row, static_cast<float>(clampedQuality(settings.quality)), settings.lossless,
            space->iccData(), bytesOf(settings.exifBlob), bytesOf(settings.xmpBlob), destination)) {
        throw *error;
    }
}

void WebPEncoder::encode(const Image& image, const std::filesystem::path& destination,
                         const EncodeSettings& settings) const {
    const auto space = settings.outputColorSpace();
    const PreparedImage prepared = prepareForOutput(
        image, space, SampleType::uint8, AlphaOutput::keepWhenTransparent, settings.useWideWorkingSpace);
    const Image& pixels = prepared.image();
    // The search runs on the rendered pixels, so trial sizes reflect what is finally encoded,
    // apart from the chunks.
    const double quality = chosenQuality(pixels, settings);
    if (auto error = WebPWriter::writeWebPMux(pixels, static_cast<float>(clampedQuality(quality)),
                                              settings.lossless, space->iccData(), bytesOf(settings.exifBlob),
                                              bytesOf(settings.xmpBlob), destination)) {
        throw *error;
    }
}

void WebPEncoder::encodeOwned(Image image, const std::filesystem::path& destination,
                              const EncodeSettings& settings) const {
    const auto space = settings.outputColorSpace();
    Image pixels = prepareOwnedForOutput(std::move(image), space, SampleType::uint8,
                                         AlphaOutput::keepWhenTransparent, settings.useWideWorkingSpace);
    const double quality = chosenQuality(pixels, settings);
    // Moving the pixels in lets the writer free them once libwebp's picture has imported them,
    // before the encoding itself runs.
    if (auto error = WebPWriter::writeWebPMux(std::move(pixels), static_cast<float>(clampedQuality(quality)),
                                              settings.lossless, space->iccData(), bytesOf(settings.exifBlob),
                                              bytesOf(settings.xmpBlob), destination)) {
        throw *error;
    }
}

std::unique_ptr<FormatEncoder> makeWebPEncoder() {
    return std::make_unique<WebPEncoder>();
}

}  // namespace ketro
