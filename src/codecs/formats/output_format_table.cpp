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

constexpr std::array<OutputFormatInfo, 8> kFormats{{
    {OutputFormat::jpeg, rawValue(OutputFormat::jpeg), "jpg", supportsCMYK(OutputFormat::jpeg), kJPEGMaxSide,
     &makeJPEGEncoder},
    {OutputFormat::png, rawValue(OutputFormat::png), "png", supportsCMYK(OutputFormat::png), kMaxImageSide,
     &makePNGEncoder},
    {OutputFormat::tiff8, rawValue(OutputFormat::tiff8), "tiff", supportsCMYK(OutputFormat::tiff8),
     kMaxImageSide, &makeTIFF8Encoder},
    {OutputFormat::tiff16, rawValue(OutputFormat::tiff16), "tiff", supportsCMYK(OutputFormat::tiff16),
     kMaxImageSide, &makeTIFF16Encoder},
    {OutputFormat::heic, rawValue(OutputFormat::heic), "heic", supportsCMYK(OutputFormat::heic),
     kMaxImageSide, &makeHEICEncoder},
    {OutputFormat::webp, rawValue(OutputFormat::webp), "webp", supportsCMYK(OutputFormat::webp), kWebPMaxSide,
     &makeWebPEncoder},
    {OutputFormat::avif, rawValue(OutputFormat::avif), "avif", supportsCMYK(OutputFormat::avif), kAV1MaxSide,
     &makeAVIFEncoder},
    {OutputFormat::jxl, rawValue(OutputFormat::jxl), "jxl", supportsCMYK(OutputFormat::jxl), kMaxImageSide,
     &makeJXLEncoder},
}};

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

}  // namespace ketro
