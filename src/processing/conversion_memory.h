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
    OutputFormat format = OutputFormat::jpeg;
};

/// The bytes one file's conversion is expected to hold at its peak, for admission by memory
/// (ConversionPipeline::runIsolated): the pixels times what the decoder, the steps, the rendering
/// for output and the encoder hold per pixel of the source. A source whose size is unknown counts
/// as 24 megapixels. An estimate, deliberately on the high side, never a limit. Pure; any thread.
[[nodiscard]] std::uint64_t estimatedConversionBytes(const ConversionMemoryFacts& facts) noexcept;

}  // namespace ketro
