#include "processing/conversion_memory.h"

#include <limits>

#include "codecs/formats/output_format_table.h"

namespace ketro {

namespace {

constexpr std::uint64_t kUnknownPixels = 24'000'000;

}  // namespace

std::uint64_t estimatedBytesPerPixel(const ConversionMemoryFacts& facts) noexcept {
    // The decoded frame (LibRaw's mosaic and working copies for RAW; 8-bit RGBA, or up to 16-bit
    // RGBA when the header does not say 8 bits), then the format's share for that depth: the
    // rendering for output and the encoder's own buffers. A RAW source develops to 16 bits.
    const bool eightBit = facts.eightBitSource && !facts.rawSource;
    const std::uint64_t decoded = facts.rawSource ? 22 : eightBit ? 4 : 8;
    const MemoryShare& share = formatInfo(facts.format).memoryShare;
    return decoded + (eightBit ? share.eightBitSource : share.deepSource);
}

std::uint64_t estimatedConversionBytes(const ConversionMemoryFacts& facts) noexcept {
    std::uint64_t pixels = kUnknownPixels;
    if (facts.width && facts.height && *facts.width > 0 && *facts.height > 0) {
        constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
        pixels = std::min(*facts.width, most) * std::min(*facts.height, most);
    }
    const std::uint64_t perPixel = estimatedBytesPerPixel(facts);
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t pixelBytes = pixels > largest / perPixel ? largest : pixels * perPixel;
    return pixelBytes > largest - facts.heldSourceBytes ? largest : pixelBytes + facts.heldSourceBytes;
}

}  // namespace ketro
