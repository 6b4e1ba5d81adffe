/*
 * Encodes an image as AVIF by rendering it into the output colour space and passing it to one of
 * AVIFWriter's file writers, choosing the 8-bit or the deep path from the settings. For a target
 * file size, the quality comes from a search whose trials are encoded in memory through
 * AVIFWriter::encodeAVIF. The quality found then drives the real 8-bit write, and a writer's error
 * is thrown unchanged.
 */
#include "codecs/avif/avif_encoder.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "codecs/avif/avif_writer.h"
#include "codecs/core/color_space.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/encoding/encoder_factories.h"
#include "codecs/encoding/output_rendering.h"
#include "codecs/encoding/target_size_search.h"
#include "model/quality.h"

namespace ketro {

namespace {

// Bits per sample of the deep path's AV1 stream; writeAVIF16 takes 10 or 12 and turns any other
// value into 10.
constexpr int kDeepAVIFDepth = 10;

std::span<const std::uint8_t> bytesOf(const std::shared_ptr<const std::vector<std::uint8_t>>& blob) {
    // A null blob becomes an empty span, which the writers treat as absent.
    return blob != nullptr ? std::span<const std::uint8_t>(*blob) : std::span<const std::uint8_t>();
}

/// The AVIF target-size search on 8-bit pixels in the output space: trials are the colours
/// converted to sRGB (composited onto black where transparent), without profile.
double searchQuality(const Image& pixels, std::int64_t target, bool wideWorkingSpace) {
    // Alpha is flattened because the trial writer encodes only the colour samples, so trial sizes
    // never include an alpha plane.
    const PreparedImage trialPixels = prepareForOutput(pixels, ColorSpace::sRGB(), SampleType::uint8,
                                                       AlphaOutput::flatten, wideWorkingSpace);
    const Image& trial = trialPixels.image();
    // A failed trial encode reports no size instead of throwing.
    return findQualityForTargetSize(target, [&trial](double mid) -> std::optional<std::uint64_t> {
        std::vector<std::uint8_t> bytes;
        if (AVIFWriter::encodeAVIF(trial, static_cast<float>(mid), {}, bytes)) {
            return std::nullopt;
        }
        return bytes.size();
    });
}

}  // namespace

void AVIFEncoder::encode(const Image& image, const std::filesystem::path& destination,
                         const EncodeSettings& settings) const {
    const auto space = settings.outputColorSpace();
    const auto& icc = space->iccData();
    // Lossless and target-size output always go through the 8-bit writer, even from deeper
    // sources.
    const bool eightBit =
        settings.sourceBitsPerComponent <= 8 || settings.lossless || settings.targetFileSize;
    const PreparedImage prepared =
        prepareForOutput(image, space, eightBit ? SampleType::uint8 : SampleType::uint16,
                         AlphaOutput::keepWhenTransparent, settings.useWideWorkingSpace);
    const Image& pixels = prepared.image();

    std::optional<CodecError> error;
    if (eightBit) {
        double quality = settings.quality;
        // Lossless output skips the search, since writeAVIF8 ignores quality when lossless.
        if (!settings.lossless && settings.targetFileSize) {
            quality = searchQuality(pixels, *settings.targetFileSize, settings.useWideWorkingSpace);
        }
        error = AVIFWriter::writeAVIF8(pixels, settings.lossless, bytesOf(settings.exifBlob),
                                       bytesOf(settings.xmpBlob), destination,
                                       static_cast<float>(clampedQuality(quality)), icc);
    } else {
        error = AVIFWriter::writeAVIF16(pixels, kDeepAVIFDepth, bytesOf(settings.exifBlob),
                                        bytesOf(settings.xmpBlob), destination,
                                        static_cast<float>(clampedQuality(settings.quality)), icc);
    }
    if (error) {
        throw *error;
    }
}

std::unique_ptr<FormatEncoder> makeAVIFEncoder() {
    return std::make_unique<AVIFEncoder>();
}

}  // namespace ketro
