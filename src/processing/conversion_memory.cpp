#include "processing/conversion_memory.h"

#include <limits>
#include <string>
#include <utility>

#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoders/decoders.h"
#include "codecs/formats/output_format_table.h"
#include "model/extension_tables.h"
#include "platform/file_extension.h"
#include "platform/memory_budget.h"
#include "processing/resize.h"
#include "processing/streamed_conversion.h"

namespace ketro {

namespace {

constexpr std::uint64_t kUnknownPixels = 24'000'000;

/// What the admission estimate of the general road is made from: the source's header as its
/// properties give it, and the bytes of the file its decoder holds (checkSourceFileSize).
ConversionMemoryFacts memoryFactsOf(const std::filesystem::path& source, const OutputSettings& settings,
                                    const std::optional<ImageProperties>& properties,
                                    std::uint64_t heldSourceBytes) {
    ConversionMemoryFacts facts;
    facts.heldSourceBytes = heldSourceBytes;
    facts.rawSource = rawExtensions().contains(lowerCaseExtension(source));
    facts.format = settings.format;
    // A writer that gathers the rows into its encoder's picture holds a whole frame all the same.
    facts.wholeImage =
        !settingsStreamRows(settings) || formatInfo(settings.format).rowWriting == RowWriting::intoPicture;
    if (properties) {
        const auto width = properties->number(kPropPixelWidth);
        const auto height = properties->number(kPropPixelHeight);
        if (width && height && *width >= 1 && *height >= 1 && *width < 1e9 && *height < 1e9) {
            facts.width = static_cast<std::uint64_t>(*width);
            facts.height = static_cast<std::uint64_t>(*height);
        }
        if (const auto depth = properties->number(kPropDepth); depth && *depth >= 1 && *depth <= 8) {
            facts.eightBitSource = true;
        }
    }
    if (!facts.width && !facts.rawSource) {
        // JPEG XL, AVIF and HEIF sizes are not among the properties; a few bytes of such a header
        // may claim a size whose decoding takes gigabytes.
        if (const auto size = headerPixelSize(source)) {
            facts.width = size->first;
            facts.height = size->second;
        }
    }
    return facts;
}

/// The output's size as the header tells it: the resize box, or the source's size when there is no
/// resize or its box comes to less than a pixel (the resize step then leaves the image as it is).
std::optional<std::pair<std::uint64_t, std::uint64_t>> outputSizeOf(const OutputSettings& s,
                                                                    const ConversionMemoryFacts& facts) {
    if (!facts.width || !facts.height) {
        return std::nullopt;
    }
    const std::pair source{*facts.width, *facts.height};
    if (!s.resizesImage()) {
        return source;
    }
    if (*facts.width > kMaxImageSide || *facts.height > kMaxImageSide) {
        return std::nullopt;  // the decoder refuses it
    }
    try {
        const auto box =
            resizeTarget(static_cast<std::uint32_t>(*facts.width), static_cast<std::uint32_t>(*facts.height),
                         s.resizeLongEdge, s.resizeShortEdge, s.resizeUnit, s.chosenDpi().value_or(72.0));
        if (!box) {
            return source;
        }
        return std::pair{std::uint64_t{box->width}, std::uint64_t{box->height}};
    } catch (const ConversionError&) {
        // The resize step reports it.
    }
    return std::nullopt;
}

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

std::uint64_t admissionEstimate(const std::filesystem::path& source, const OutputSettings& settings,
                                const std::optional<ImageProperties>& properties, std::uint64_t budgetBytes,
                                std::uint64_t heldSourceBytes) {
    const ConversionMemoryFacts facts = memoryFactsOf(source, settings, properties, heldSourceBytes);
    if (const auto output = outputSizeOf(settings, facts)) {
        checkOutputSize(settings.format, output->first, output->second);
    }
    // A conversion that streams holds a few rows of the source; its decoders check what they hold.
    if (facts.wholeImage && facts.width && facts.height) {
        const ScopedMemoryBudget budget(budgetBytes);
        checkImageMemory(*facts.width, *facts.height, estimatedBytesPerPixel(facts), facts.heldSourceBytes);
    }
    return estimatedConversionBytes(facts);
}

}  // namespace ketro
