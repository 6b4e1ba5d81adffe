/*
 * Turns the encode settings into one `JXLWriter` call. It renders the image into the output colour
 * space at 8 or 16 bits, then chooses lossless or a quality, searching for one when a target file
 * size is set. It then writes the file with the Exif and XMP blobs. A rendering failure becomes a
 * generic write failure, while writer errors are thrown as they come.
 */
#include "codecs/jxl/jxl_encoder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/encoding/encoder_factories.h"
#include "codecs/encoding/output_rendering.h"
#include "codecs/encoding/target_size_search.h"
#include "codecs/jxl/jxl_writer.h"
#include "model/quality.h"

namespace ketro {

namespace {

constexpr int kEncoderEffort = 5;

// An absent blob becomes an empty span, which the writer takes as no box.
std::span<const std::uint8_t> bytesOf(const std::shared_ptr<const std::vector<std::uint8_t>>& blob) {
    return blob != nullptr ? std::span<const std::uint8_t>(*blob) : std::span<const std::uint8_t>();
}

PreparedImage render(const Image& image, const EncodeSettings& settings,
                     const std::shared_ptr<const ColorSpace>& space, SampleType type) {
    try {
        return prepareForOutput(image, space, type, AlphaOutput::keepWhenTransparent,
                                settings.useWideWorkingSpace);
    } catch (const ConversionError&) {
        // The renderer's own error detail is dropped in favour of one fixed message.
        throw ConversionError::writeFailed("JXL: rendering the image for output failed");
    }
}

}  // namespace

void JXLEncoder::encode(const Image& image, const std::filesystem::path& destination,
                        const EncodeSettings& settings) const {
    const auto space = settings.outputColorSpace();
    const auto& icc = space->iccData();
    const bool keepOriginalProfile = settings.colorProfile == OutputColorProfile::proPhotoRGB;
    const bool eightBit = settings.jxlForce8 || settings.sourceBitsPerComponent <= 8;
    const PreparedImage prepared =
        render(image, settings, space, eightBit ? SampleType::uint8 : SampleType::uint16);
    const Image& pixels = prepared.image();

    double quality = settings.quality;
    bool lossless = settings.lossless;
    if (!lossless && !settings.targetFileSize) {
        lossless = !(quality < 100.0);  // NaN counts as lossy
    } else if (!lossless) {
        // Each trial encodes in memory without metadata at the candidate quality and reports its
        // size; a failed trial reports none. The found quality still passes through
        // `clampedQuality` before the final write.
        quality = findQualityForTargetSize(
            *settings.targetFileSize,
            [&pixels, &icc, keepOriginalProfile](double mid) -> std::optional<std::uint64_t> {
                std::vector<std::uint8_t> trial;
                if (JXLWriter::encodeJXL(pixels, static_cast<float>(mid), false, kEncoderEffort, icc,
                                         keepOriginalProfile, {}, {}, trial)) {
                    return std::nullopt;
                }
                return trial.size();
            });
    }
    // When `lossless` is set the quality is passed along, but the writer does not use it.
    if (auto error = JXLWriter::writeJXL(pixels, destination, static_cast<float>(clampedQuality(quality)),
                                         lossless, kEncoderEffort, icc, keepOriginalProfile,
                                         bytesOf(settings.exifBlob), bytesOf(settings.xmpBlob))) {
        throw *error;
    }
}

std::unique_ptr<FormatEncoder> makeJXLEncoder() {
    return std::make_unique<JXLEncoder>();
}

}  // namespace ketro
