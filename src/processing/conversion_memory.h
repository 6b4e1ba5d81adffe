#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "codecs/metadata/image_properties.h"
#include "model/output_format.h"
#include "model/output_settings.h"

namespace ketro {

/// What the memory estimate of one file's conversion is made from.
struct ConversionMemoryFacts {
    /// The source's width and height from its header; none when the header does not say.
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> height;
    /// A camera RAW source, developed by LibRaw.
    bool rawSource = false;
    /// The header says 8 bits or fewer per sample (decoded to at most 4 bytes a pixel, and rendered
    /// and encoded at 8 bits). Not read for a RAW source, which develops to 16 bits.
    bool eightBitSource = false;
    /// Bytes of the source file that its decoder holds in memory (the whole file, for the formats
    /// read whole); 0 for sources read a part at a time.
    std::uint64_t heldSourceBytes = 0;
    /// The conversion holds a whole frame: it decodes the whole image, or its writer gathers the
    /// streamed rows into its encoder's picture (false: it holds a strip of rows at a time).
    bool wholeImage = true;
    OutputFormat format = OutputFormat::jpeg;
};

/// The bytes per source pixel that one file's whole-image conversion holds at its peak: the
/// decoded frame, then the rendering for output and what the encoder and its library allocate for
/// that size, which depend on the source's depth (the format table's memory share, measured with
/// bench/memory/per_pixel.sh). A source whose depth the header does not give counts as deep.
/// Pure; any thread.
[[nodiscard]] std::uint64_t estimatedBytesPerPixel(const ConversionMemoryFacts& facts) noexcept;

/// The bytes one file's conversion is expected to hold at its peak, for admission by memory
/// (ConversionPipeline::runIsolated): the pixels times estimatedBytesPerPixel, and the source file's
/// bytes its decoder holds. A source whose size is unknown counts as 24 megapixels. On the high side; a
/// whole-image conversion whose estimate exceeds the budget is refused before it starts (admissionEstimate).
/// Pure; any thread.
[[nodiscard]] std::uint64_t estimatedConversionBytes(const ConversionMemoryFacts& facts) noexcept;

/// The admission of one file's general conversion of `source` with `settings`, from its header
/// alone and before anything is allocated: `properties` are the source's image properties (none
/// when it has none), `heldSourceBytes` as checkSourceFileSize returned it. Refuses with a
/// ConversionError::writeFailed an output larger than its format can hold (the size the resize
/// gives, or the source's) and a whole-image conversion whose estimate exceeds `budgetBytes` (with
/// the message of the decoders' own memory check, checkImageMemory). Returns the estimate
/// (estimatedConversionBytes) otherwise. Reads the header of a JPEG XL, AVIF or HEIF source whose
/// properties give no size (headerPixelSize). Any thread.
[[nodiscard]] std::uint64_t admissionEstimate(const std::filesystem::path& source,
                                              const OutputSettings& settings,
                                              const std::optional<ImageProperties>& properties,
                                              std::uint64_t budgetBytes, std::uint64_t heldSourceBytes);

}  // namespace ketro
