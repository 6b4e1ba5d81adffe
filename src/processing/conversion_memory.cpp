#include "processing/conversion_memory.h"

#include <limits>

namespace ketro {

namespace {

constexpr std::uint64_t kUnknownPixels = 24'000'000;

/// Bytes per source pixel that the encoder of `format` holds besides the rendered pixels:
/// AV1 and HEVC encoders about 1.2 GB for 20 megapixels, libjxl its float planes, WebP its
/// ARGB picture and YUV planes, PNG its filtered rows and the compressed stream, JPEG its
/// drawing buffer; TIFF writes strips from the rendered pixels.
std::uint64_t encoderBytesPerPixel(OutputFormat format) noexcept {
    switch (format) {
        case OutputFormat::avif:
        case OutputFormat::heic:
            return 60;
        case OutputFormat::jxl:
            return 24;
        case OutputFormat::webp:
            return 6;
        case OutputFormat::png:
            return 8;
        case OutputFormat::jpeg:
            return 4;
        case OutputFormat::tiff8:
        case OutputFormat::tiff16:
            return 0;
    }
    return 8;
}

}  // namespace

std::uint64_t estimatedConversionBytes(const ConversionMemoryFacts& facts) noexcept {
    std::uint64_t pixels = kUnknownPixels;
    if (facts.width && facts.height && *facts.width > 0 && *facts.height > 0) {
        constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
        pixels = std::min(*facts.width, most) * std::min(*facts.height, most);
    }
    // The decoded frame (LibRaw's mosaic and working copies for RAW; up to 16-bit RGBA else), one
    // full-size step result, the rendered output layout and the encoder's own buffers.
    const std::uint64_t decoded = facts.rawSource ? 22 : 8;
    const std::uint64_t rendered = facts.format == OutputFormat::tiff16 ? 8 : 4;
    const std::uint64_t perPixel = decoded + rendered + encoderBytesPerPixel(facts.format);
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    return pixels > largest / perPixel ? largest : pixels * perPixel;
}

}  // namespace ketro
