#include "processing/conversion_memory.h"

#include <limits>

namespace ketro {

namespace {

constexpr std::uint64_t kUnknownPixels = 24'000'000;

/// Bytes per source pixel that the encoder of `format` and its library hold besides the decoded
/// source and the rendered pixels, at their peak: bench/memory/per_pixel.sh converts one-bit
/// PNGs of 3000² and 6000² and takes the slope of the peak resident set (bytes per pixel, rounded
/// up): JPEG 7.1 (libjpeg's coefficient buffer for optimised tables), PNG 7.1, TIFF 8-bit 4.0,
/// TIFF 16-bit 7.1, WebP 9.6 (libwebp's ARGB picture and YUV planes), HEIC 19.9 (x265), AVIF 14.6
/// (libaom), JPEG XL 46.1 (libjxl's float planes). Each figure holds one byte of decoded grey
/// and the rendering (4 bytes, 8 for 16-bit TIFF), which the estimate counts on its own.
std::uint64_t encoderBytesPerPixel(OutputFormat format) noexcept {
    switch (format) {
        case OutputFormat::jxl:
            return 42;
        case OutputFormat::heic:
            return 15;
        case OutputFormat::avif:
            return 10;
        case OutputFormat::webp:
            return 5;
        case OutputFormat::jpeg:
        case OutputFormat::png:
            return 3;
        case OutputFormat::tiff8:
        case OutputFormat::tiff16:
            return 0;
    }
    return 8;
}

}  // namespace

std::uint64_t estimatedBytesPerPixel(const ConversionMemoryFacts& facts) noexcept {
    // The decoded frame (LibRaw's mosaic and working copies for RAW; 8-bit RGBA, or up to 16-bit
    // RGBA when the header does not say 8 bits), one full-size step result or the rendered output
    // layout, and the encoder's own buffers.
    const std::uint64_t decoded = facts.rawSource ? 22 : facts.eightBitSource ? 4 : 8;
    const std::uint64_t rendered = facts.format == OutputFormat::tiff16 ? 8 : 4;
    return decoded + rendered + encoderBytesPerPixel(facts.format);
}

std::uint64_t estimatedConversionBytes(const ConversionMemoryFacts& facts) noexcept {
    std::uint64_t pixels = kUnknownPixels;
    if (facts.width && facts.height && *facts.width > 0 && *facts.height > 0) {
        constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
        pixels = std::min(*facts.width, most) * std::min(*facts.height, most);
    }
    const std::uint64_t perPixel = estimatedBytesPerPixel(facts);
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    return pixels > largest / perPixel ? largest : pixels * perPixel;
}

}  // namespace ketro
