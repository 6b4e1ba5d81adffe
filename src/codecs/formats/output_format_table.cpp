#include "codecs/formats/output_format_table.h"

#include "codecs/core/conversion_error.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/encoding/encoder_factories.h"

namespace ketro {

namespace {

// The sizes each format writes that this program and the format's reference decoder read back
// (djpeg, vips, tiffinfo, heif-dec, dwebp, avifdec, djxl), checked with thin pictures at each limit.
// Within the project's limits (kMaxImageSide; kMaxImagePixels, which every reader keeps and which no
// output can exceed), JPEG has libjpeg's JPEG_MAX_DIMENSION and WebP libwebp's WEBP_MAX_DIMENSION.
// An AVIF file is read by libavif (and libheif) only up to 32768 pixels a side and 16384 x 16384
// pixels in all, although libaom encodes up to 65536. libheif reads HEIC up to 32768 pixels a
// side, but not a picture of 32768 that it crops from its padded frame (see below): 32767. Its
// x265 plug-in codes a picture with a side under 32 pixels in 16-pixel coding units,
// padding each side to an even count of at least 64 pixels; x265 pads on to its 8-pixel coding
// blocks and refuses such a picture once a side exceeds the 4222 pixels of HEVC level 4.1
// (16-pixel units are not allowed from level 5): a side of 4217 pixels or more.
constexpr OutputSizeLimit kJPEGLimit{65500};
constexpr OutputSizeLimit kProjectLimit{kMaxImageSide};
constexpr OutputSizeLimit kHEICLimit{32767, kNoPixelLimit, 32, 4216};
constexpr OutputSizeLimit kWebPLimit{16383};
constexpr OutputSizeLimit kAVIFLimit{32768, std::uint64_t{16384} * 16384};

// Memory shares: bench/memory/per_pixel.sh converts interlaced grey, RGB and RGBA PNGs of 2000²,
// 3000² and 4000² pixels, 8 and 16 bits a sample, and fits the slope of the peak resident set;
// the share is the slope less the decoded frame the estimate counts (4 bytes a pixel for 8-bit
// sources, 8 for 16-bit), the largest over the layouts and options, rounded up to the next whole
// byte. Largest slopes, 8-bit / 16-bit sources: JPEG 10.4 / 14.5, PNG 8.3 / 22.1 (--png-16),
// TIFF 8-bit 7.9 / 11.9, TIFF 16-bit 12.7 / 8.8, WebP 21.2 (lossless) / 20.1, HEIC 24.0 / 39.6
// (x265, 10-bit from deep sources), AVIF 34.4 (lossless) / 47.7 (libaom, 10-bit 4:4:4 from deep
// sources), JPEG XL 66.0 / 68.5 (libjxl's float planes). Alpha costs most in WebP and JPEG XL.
// JPEG, PNG and TIFF render outputs above 256 MiB a band of rows at a time, which holds less.

/// A row whose stored string, short label, CMYK rule and quality rule come from the model's row.
constexpr OutputFormatInfo row(OutputFormat format, std::string_view extension,
                               std::array<std::string_view, 2> commandLineNames, std::string_view mediaType,
                               bool takesMetadataBlobs, bool memoryHeavy, RowWriting rowWriting,
                               MemoryShare memoryShare, OutputSizeLimit sizeLimit,
                               std::unique_ptr<FormatEncoder> (*makeEncoder)()) {
    const OutputFormatModelFacts& model = outputFormatModelFacts(format);
    return {format,     rawValue(format),   model.shortLabel, extension,          commandLineNames,
            mediaType,  model.supportsCMYK, model.hasQuality, takesMetadataBlobs, memoryHeavy,
            rowWriting, memoryShare,        sizeLimit,        makeEncoder};
}

// Columns: extension, command-line names, media type, takes metadata blobs, memory heavy, row writing,
// memory share (8-bit, deep source), size limit, encoder.
constexpr std::array<OutputFormatInfo, 8> kFormats{{
    row(OutputFormat::jpeg, "jpg", {"jpeg", "jpg"}, "image/jpeg", false, false, RowWriting::rowByRow, {7, 7},
        kJPEGLimit, &makeJPEGEncoder),
    row(OutputFormat::png, "png", {"png", ""}, "image/png", false, false, RowWriting::rowByRow, {5, 15},
        kProjectLimit, &makePNGEncoder),
    row(OutputFormat::tiff8, "tiff", {"tiff8", ""}, "image/tiff", false, false, RowWriting::rowByRow, {4, 4},
        kProjectLimit, &makeTIFF8Encoder),
    row(OutputFormat::tiff16, "tiff", {"tiff16", ""}, "image/tiff", false, false, RowWriting::rowByRow,
        {9, 1}, kProjectLimit, &makeTIFF16Encoder),
    row(OutputFormat::heic, "heic", {"heic", ""}, "image/heic", false, true, RowWriting::none, {21, 32},
        kHEICLimit, &makeHEICEncoder),
    row(OutputFormat::webp, "webp", {"webp", ""}, "", true, false, RowWriting::intoPicture, {18, 13},
        kWebPLimit, &makeWebPEncoder),
    row(OutputFormat::avif, "avif", {"avif", ""}, "", true, true, RowWriting::none, {31, 40}, kAVIFLimit,
        &makeAVIFEncoder),
    row(OutputFormat::jxl, "jxl", {"jxl", ""}, "", true, false, RowWriting::none, {63, 61}, kProjectLimit,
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

void checkOutputSize(OutputFormat format, std::uint64_t width, std::uint64_t height) {
    const OutputFormatInfo& info = formatInfo(format);
    if (auto refusal = outputSizeRefusal(info.storedName, info.sizeLimit, width, height)) {
        throw ConversionError::writeFailed(std::move(*refusal));
    }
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
