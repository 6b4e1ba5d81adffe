#include "codecs/formats/output_format_table.h"

#include "codecs/core/pixel_limits.h"
#include "codecs/encoding/encoder_factories.h"

namespace ketro {

namespace {

// The libraries' own limits: libjpeg's JPEG_MAX_DIMENSION, libwebp's WEBP_MAX_DIMENSION and the
// 16-bit frame size of AV1. The others write anything within the project's pixel limit.
constexpr std::uint32_t kJPEGMaxSide = 65500;
constexpr std::uint32_t kWebPMaxSide = 16383;
constexpr std::uint32_t kAV1MaxSide = 65536;

// Encoder bytes per source pixel: bench/memory/per_pixel.sh converts one-bit PNGs of 3000² and
// 6000² and takes the slope of the peak resident set (bytes per pixel, rounded up): JPEG 7.1
// (libjpeg's coefficient buffer for optimised tables), PNG 7.1, TIFF 8-bit 4.0, TIFF 16-bit 7.1,
// WebP 9.6 (libwebp's ARGB picture and YUV planes), HEIC 19.9 (x265), AVIF 14.6 (libaom), JPEG XL
// 46.1 (libjxl's float planes). Each figure holds one byte of decoded grey and the rendering (4
// bytes, 8 for 16-bit TIFF), which the estimate counts on its own; the columns hold the rest.

/// A row whose stored string, short label and CMYK rule come from the model's row.
constexpr OutputFormatInfo row(OutputFormat format, std::string_view extension,
                               std::array<std::string_view, 2> commandLineNames, std::string_view mediaType,
                               bool reportsQuality, bool takesMetadataBlobs, bool memoryHeavy,
                               bool streamsRows, std::uint64_t renderedBytesPerPixel,
                               std::uint64_t encoderBytesPerPixel, std::uint32_t maxSide,
                               std::unique_ptr<FormatEncoder> (*makeEncoder)()) {
    const OutputFormatModelFacts& model = outputFormatModelFacts(format);
    return {format,
            rawValue(format),
            model.shortLabel,
            extension,
            commandLineNames,
            mediaType,
            model.supportsCMYK,
            reportsQuality,
            takesMetadataBlobs,
            memoryHeavy,
            streamsRows,
            renderedBytesPerPixel,
            encoderBytesPerPixel,
            maxSide,
            makeEncoder};
}

// Columns: extension, command-line names, media type, reports quality, takes metadata blobs, memory
// heavy, streams rows, rendered and encoder bytes per pixel, longest side, encoder.
constexpr std::array<OutputFormatInfo, 8> kFormats{{
    row(OutputFormat::jpeg, "jpg", {"jpeg", "jpg"}, "image/jpeg", true, false, false, true, 4, 3,
        kJPEGMaxSide, &makeJPEGEncoder),
    row(OutputFormat::png, "png", {"png", ""}, "image/png", false, false, false, true, 4, 3, kMaxImageSide,
        &makePNGEncoder),
    row(OutputFormat::tiff8, "tiff", {"tiff8", ""}, "image/tiff", false, false, false, true, 4, 0,
        kMaxImageSide, &makeTIFF8Encoder),
    row(OutputFormat::tiff16, "tiff", {"tiff16", ""}, "image/tiff", false, false, false, true, 8, 0,
        kMaxImageSide, &makeTIFF16Encoder),
    row(OutputFormat::heic, "heic", {"heic", ""}, "image/heic", true, false, true, false, 4, 15,
        kMaxImageSide, &makeHEICEncoder),
    row(OutputFormat::webp, "webp", {"webp", ""}, "", true, true, false, false, 4, 5, kWebPMaxSide,
        &makeWebPEncoder),
    row(OutputFormat::avif, "avif", {"avif", ""}, "", true, true, true, false, 4, 10, kAV1MaxSide,
        &makeAVIFEncoder),
    row(OutputFormat::jxl, "jxl", {"jxl", ""}, "", true, true, false, false, 4, 42, kMaxImageSide,
        &makeJXLEncoder),
}};

/// Both tables list every format once, in `OutputFormat` order, so no lookup falls back to the
/// first row.
constexpr bool rowsFollowTheEnumeration() {
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        if (kFormats[i].format != EnumTable<OutputFormat>::cases[i].value ||
            kOutputFormatModelFacts[i].format != EnumTable<OutputFormat>::cases[i].value) {
            return false;
        }
    }
    return kFormats.size() == EnumTable<OutputFormat>::cases.size() &&
           kOutputFormatModelFacts.size() == EnumTable<OutputFormat>::cases.size();
}
static_assert(rowsFollowTheEnumeration());

}  // namespace

const std::array<OutputFormatInfo, 8>& outputFormatTable() noexcept {
    return kFormats;
}

const OutputFormatInfo& formatInfo(OutputFormat format) noexcept {
    for (const auto& info : kFormats) {
        if (info.format == format) {
            return info;
        }
    }
    return kFormats.front();
}

std::unique_ptr<FormatEncoder> encoderForFormat(OutputFormat format) {
    return formatInfo(format).makeEncoder();
}

std::optional<OutputFormat> formatForCommandLineName(std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    for (const auto& info : kFormats) {
        for (const std::string_view candidate : info.commandLineNames) {
            if (candidate == name) {
                return info.format;
            }
        }
    }
    return std::nullopt;
}

}  // namespace ketro
