#pragma once

#include <cstdint>
#include <optional>

#include "model/output_format.h"

namespace ketro {

/// What the memory estimate of one file's conversion is made from.
struct ConversionMemoryFacts {
    /// The source's width and height from its header; none when the header does not say.
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> height;
    /// A camera RAW source, developed by LibRaw.
    bool rawSource = false;
    /// The header says 8 bits or fewer per sample (decoded to at most 4 bytes a pixel).
    bool eightBitSource = false;
    /// The conversion decodes the whole image (false: it streams, a strip of rows at a time).
    bool wholeImage = true;
    OutputFormat format = OutputFormat::jpeg;
};

/// The bytes per source pixel that one file's whole-image conversion holds at its peak: the
/// decoded frame, one full-size step result or the rendering for output, and what the encoder and
/// its library allocate for that size (measured with bench/memory/per_pixel.sh). Pure; any thread.
[[nodiscard]] std::uint64_t estimatedBytesPerPixel(const ConversionMemoryFacts& facts) noexcept;

/// The bytes one file's conversion is expected to hold at its peak, for admission by memory
/// (ConversionPipeline::runIsolated): the pixels times estimatedBytesPerPixel. A source whose size
/// is unknown counts as 24 megapixels. On the high side; a whole-image conversion whose estimate
/// exceeds the budget is refused before it starts (convertFile). Pure; any thread.
[[nodiscard]] std::uint64_t estimatedConversionBytes(const ConversionMemoryFacts& facts) noexcept;

}  // namespace ketro
