#include "processing/conversion_memory.h"

#include <limits>

#include "codecs/formats/output_format_table.h"

namespace ketro {

namespace {

constexpr std::uint64_t kUnknownPixels = 24'000'000;

}  // namespace

std::uint64_t estimatedBytesPerPixel(const ConversionMemoryFacts& facts) noexcept {
    // The decoded frame (LibRaw's mosaic and working copies for RAW; 8-bit RGBA, or up to 16-bit
    // RGBA when the header does not say 8 bits), one full-size step result or the rendered output
    // layout, and the encoder's own buffers.
    const std::uint64_t decoded = facts.rawSource ? 22 : facts.eightBitSource ? 4 : 8;
    const OutputFormatInfo& format = formatInfo(facts.format);
    return decoded + format.renderedBytesPerPixel + format.encoderBytesPerPixel;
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
