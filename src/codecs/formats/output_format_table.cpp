#include "codecs/formats/output_format_table.h"

#include "codecs/encoding/encoder_factories.h"

namespace ketro {

namespace {

constexpr std::array<OutputFormatInfo, 8> kFormats{{
    {OutputFormat::jpeg, rawValue(OutputFormat::jpeg), "jpg", supportsCMYK(OutputFormat::jpeg),
     &makeJPEGEncoder},
    {OutputFormat::png, rawValue(OutputFormat::png), "png", supportsCMYK(OutputFormat::png), &makePNGEncoder},
    {OutputFormat::tiff8, rawValue(OutputFormat::tiff8), "tiff", supportsCMYK(OutputFormat::tiff8),
     &makeTIFF8Encoder},
    {OutputFormat::tiff16, rawValue(OutputFormat::tiff16), "tiff", supportsCMYK(OutputFormat::tiff16),
     &makeTIFF16Encoder},
    {OutputFormat::heic, rawValue(OutputFormat::heic), "heic", supportsCMYK(OutputFormat::heic),
     &makeHEICEncoder},
    {OutputFormat::webp, rawValue(OutputFormat::webp), "webp", supportsCMYK(OutputFormat::webp),
     &makeWebPEncoder},
    {OutputFormat::avif, rawValue(OutputFormat::avif), "avif", supportsCMYK(OutputFormat::avif),
     &makeAVIFEncoder},
    {OutputFormat::jxl, rawValue(OutputFormat::jxl), "jxl", supportsCMYK(OutputFormat::jxl), &makeJXLEncoder},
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
