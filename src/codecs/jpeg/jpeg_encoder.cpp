/*
 * Writes JPEG files by one of three routes: CMYK output, rendered in bands when the frame is large
 * or else as a whole image; large RGB output widened in bands when no target file size is set; or
 * the whole prepared frame, with an optional search for the quality that meets a target size.
 * Every route ends in finishAndWrite, which adds metadata, the JFIF density and the ICC profile,
 * then writes the file in one atomic write. encodeJPEGRows serves callers that supply rows
 * themselves, so it refuses CMYK output and target sizes. Writer errors are thrown unchanged.
 */
#include "codecs/jpeg/jpeg_encoder.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/core/codec_error.h"
#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/written_file.h"
#include "codecs/encoding/banded_rows.h"
#include "codecs/encoding/cmyk_banded_rows.h"
#include "codecs/encoding/cmyk_output.h"
#include "codecs/encoding/encode_limits.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/encoding/encoder_factories.h"
#include "codecs/encoding/output_metadata.h"
#include "codecs/encoding/output_rendering.h"
#include "codecs/encoding/target_size_search.h"
#include "codecs/jpeg/jpeg_segments.h"
#include "codecs/jpeg/jpeg_writer.h"
#include "model/quality.h"

namespace ketro {

namespace {

/// The size of a trial: the pixels at one quality, nothing else, encoded in memory.
std::optional<std::uint64_t> trialSize(const Image& pixels, const JPEGWriteOptions& options) {
    std::vector<std::uint8_t> bytes;
    // JPEGWriter::encode returns an error when it fails, so a failed trial gives no size to the
    // quality search.
    if (JPEGWriter::encode(pixels, options, bytes)) {
        return std::nullopt;
    }
    return bytes.size();
}

/// The compressed pixels; throws the writer's error unchanged.
std::vector<std::uint8_t> compress(const Image& pixels, const JPEGWriteOptions& options) {
    std::vector<std::uint8_t> bytes;
    if (auto error = JPEGWriter::encode(pixels, options, bytes)) {
        throw std::move(*error);
    }
    return bytes;
}

/// Metadata, then the colour profile, then one atomic write.
void finishAndWrite(std::vector<std::uint8_t> bytes, const std::filesystem::path& destination,
                    const EncodeSettings& settings, std::uint32_t width, std::uint32_t height,
                    const ColorSpace& written, bool cmyk) {
    // The DPI in the facts is 0 when the settings carry none. The metadata writer is told to write
    // the density itself only for CMYK output, where no JFIF density is set below.
    const OutputFacts facts{width, height, hasDPI(settings.dpi) ? settings.dpi : 0.0f};
    (void)applyOutputMetadata(bytes, settings, facts, cmyk && hasDPI(settings.dpi));
    if (hasDPI(settings.dpi) && !cmyk) {
        // The JFIF header already carries the density; setting it again keeps a header that the
        // metadata writer rewrote correct as well.
        (void)setJFIFDensity(bytes, truncatedDPI(settings.dpi));
    }
    // An empty profile embeds nothing, so the file has no ICC segment.
    if (!written.iccData().empty()) {
        bytes = embedJPEGICCProfile(bytes, written.iccData());
    }
    // Code -4 in the writer's domain marks a failed file write, as distinct from an encoding
    // failure.
    if (auto error =
            writeFileOrFailure(destination, bytes, JPEGWriter::domain, -4, "JPEG: failed to write file")) {
        throw std::move(*error);
    }
}

}  // namespace

void JPEGEncoder::encode(const Image& image, const std::filesystem::path& destination,
                         const EncodeSettings& settings) const {
    // When a DPI is set, the density is at least 1; 0 means no density.
    const int density = hasDPI(settings.dpi) ? std::max(truncatedDPI(settings.dpi), 1) : 0;

    if (settings.colorProfile == OutputColorProfile::cmyk) {
        const auto cmykSpace = cmykOutputSpace(settings);
        // No CMYK space means the conversion cannot be set up, so nothing is encoded.
        if (cmykSpace == nullptr) {
            throw ConversionError::writeFailed(kCMYKConversionFailed);
        }
        JPEGWriteOptions options;
        // CMYK options carry only quality and progressive; the density reaches the file through
        // applyOutputMetadata instead.
        options.quality = roundedQuality(settings.quality);
        options.progressive = settings.progressive;
        // An empty image never takes the banded path, even though its layout size would be small
        // anyway.
        if (!image.empty() && cmykOutputLayoutBytes(image) > kWholeFrameOutputLimit) {
            // Rendered a band at a time, never as whole output-RGB and CMYK copies.
            CMYKBandedRows bands(image, settings, cmykSpace);
            std::vector<std::uint8_t> bytes;
            if (auto error = JPEGWriter::encodeCMYKRows(
                    bands.width(), bands.height(), [&](std::uint32_t y) { return bands.row(y); }, options,
                    bytes)) {
                throw std::move(*error);
            }
            finishAndWrite(std::move(bytes), destination, settings, image.width(), image.height(), *cmykSpace,
                           true);
            return;
        }
        // Below the whole-frame limit, the CMYK pixels are rendered in one piece and compressed
        // from memory.
        const Image cmyk = renderCMYKForOutput(image, settings, cmykSpace);
        finishAndWrite(compress(cmyk, options), destination, settings, cmyk.width(), cmyk.height(),
                       *cmykSpace, true);
        return;
    }

    const auto space = settings.outputColorSpace();
    // Banding applies only without a target size, and only when the uint8 RGB layout without alpha
    // exceeds the whole-frame limit.
    if (!settings.targetFileSize && !image.empty() &&
        outputLayoutBytes(image, SampleType::uint8, false) > kWholeFrameOutputLimit) {
        // Widened a band at a time; a target-size search, which compresses the pixels again and
        // again, keeps the whole rendered frame instead.
        BandedRows bands(image, space, SampleType::uint8, false);
        JPEGWriteOptions options;
        options.progressive = settings.progressive;
        options.density = density;
        options.chroma444 = settings.chroma444;
        // With 4:4:4 chroma the quality is truncated; otherwise it is rounded. encodeJPEGRows uses
        // the same rule, so the two routes give equal output for equal settings.
        options.quality =
            settings.chroma444 ? truncatedQuality(settings.quality) : roundedQuality(settings.quality);
        std::vector<std::uint8_t> bytes;
        if (auto error = JPEGWriter::encodeRows(
                bands.width(), bands.height(), [&](std::uint32_t y) { return bands.row(y); }, options,
                bytes)) {
            throw std::move(*error);
        }
        finishAndWrite(std::move(bytes), destination, settings, image.width(), image.height(), *space, false);
        return;
    }
    const PreparedImage prepared =
        prepareForOutput(image, space, SampleType::uint8, AlphaOutput::flatten, settings.useWideWorkingSpace);
    const Image& pixels = prepared.image();
    JPEGWriteOptions options;
    options.progressive = settings.progressive;
    options.density = density;
    if (settings.chroma444) {
        options.chroma444 = true;
        if (settings.targetFileSize) {
            // The 4:4:4 search tries whole-number qualities, and each trial encodes with the same
            // chroma and progressive settings as the final file.
            options.quality = findIntegerQualityForTargetSize(*settings.targetFileSize, [&](int quality) {
                JPEGWriteOptions trial;
                trial.quality = quality;
                trial.chroma444 = true;
                trial.progressive = settings.progressive;
                return trialSize(pixels, trial);
            });
        } else {
            options.quality = truncatedQuality(settings.quality);
        }
    } else {
        double quality = settings.quality;
        if (settings.targetFileSize) {
            // The 4:2:0 search passes real-valued qualities, and each trial rounds them the way
            // the final encode does.
            quality = findQualityForTargetSize(*settings.targetFileSize, [&](double trialQuality) {
                JPEGWriteOptions trial;
                trial.quality = roundedQuality(trialQuality);
                return trialSize(pixels, trial);
            });
        }
        // Without a target size, this is the settings' own quality, rounded.
        options.quality = roundedQuality(quality);
    }
    finishAndWrite(compress(pixels, options), destination, settings, pixels.width(), pixels.height(), *space,
                   false);
}

void encodeJPEGRows(std::uint32_t width, std::uint32_t height, const JPEGRowSource& source,
                    const std::filesystem::path& destination, const EncodeSettings& settings) {
    // Both CMYK rendering and the size search need the whole frame in hand, which a row source
    // cannot give.
    if (settings.colorProfile == OutputColorProfile::cmyk || settings.targetFileSize) {
        throw ConversionError::writeFailed("JPEG: this output needs the whole image");
    }
    // The options of the encoder's paths without a search.
    JPEGWriteOptions options;
    options.progressive = settings.progressive;
    options.density = hasDPI(settings.dpi) ? std::max(truncatedDPI(settings.dpi), 1) : 0;
    options.chroma444 = settings.chroma444;
    options.quality =
        settings.chroma444 ? truncatedQuality(settings.quality) : roundedQuality(settings.quality);
    std::vector<std::uint8_t> bytes;
    if (auto error = JPEGWriter::encodeRows(width, height, source, options, bytes)) {
        throw std::move(*error);
    }
    // The output colour space is dereferenced without a check, so callers must pass settings that
    // yield one.
    finishAndWrite(std::move(bytes), destination, settings, width, height, *settings.outputColorSpace(),
                   false);
}

// Each call returns a new, independent encoder.
std::unique_ptr<FormatEncoder> makeJPEGEncoder() {
    return std::make_unique<JPEGEncoder>();
}

}  // namespace ketro
