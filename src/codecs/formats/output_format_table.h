#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "codecs/encoding/format_encoder.h"
#include "codecs/formats/output_size_limit.h"
#include "model/output_format.h"

namespace ketro {

/// Bytes per source pixel that a whole-image conversion holds at its peak besides the decoded
/// source frame (counted as 4 bytes a pixel for an 8-bit source, 8 for a deeper one): the rendering
/// for output and what the encoder and its library allocate. Each is the largest share measured
/// over grey, RGB and RGBA sources and the format's options (lossless, 16-bit PNG), so the decoded
/// frame plus the share covers what any such conversion holds.
struct MemoryShare {
    /// From a source of 8 bits or fewer per sample.
    std::uint64_t eightBitSource;
    /// From a deeper source (16-bit files, camera RAW), rendered and encoded deeper where the format
    /// can hold it.
    std::uint64_t deepSource;
};

/// How a format's encoder takes the rows the strip road hands over.
enum class RowWriting : std::uint8_t {
    /// It takes only a whole decoded image.
    none,
    /// It writes each row out as it comes, holding a few rows.
    rowByRow,
    /// It gathers the rows straight into its encoder's own picture of the whole image, which it
    /// holds until the file is encoded (no decoded frame beside it).
    intoPicture,
};

/// One row of the format table: everything the CLI, the engine, the automation actions and the
/// round-trip tests need to know about an output format. The stored string, the short label, the
/// CMYK rule and the quality rule are read from the model (src/model/output_format.h), which needs
/// them itself and sits below the codecs; every other per-format fact lives only here.
struct OutputFormatInfo {
    OutputFormat format;
    /// The stored raw string ("JPEG", "TIFF 8-bit" ...).
    std::string_view storedName;
    /// The short label of one-line summaries ("TIFF 8" ...).
    std::string_view shortLabel;
    /// The file extension without the dot ("jpg", "png", "tiff", "heic", "webp", "avif", "jxl").
    std::string_view extension;
    /// The names the command line's --format accepts, in ASCII lower case; an empty second name
    /// means there is no alias.
    std::array<std::string_view, 2> commandLineNames;
    /// The media type the automation actions give the format's files; empty where the system's
    /// shared MIME database names it (by the extension).
    std::string_view mediaType;
    /// Whether a CMYK output profile is accepted.
    bool supportsCMYK;
    /// Whether the encoder has a quality setting that a target-size search settles and the
    /// conversion reports (the model's `hasQuality`).
    bool reportsQuality;
    /// Whether the encoder takes the output metadata as Exif and XMP blobs (rather than
    /// rewriting the written file's metadata in place).
    bool takesMetadataBlobs;
    /// Whether the encoder's library needs so much memory that the pipeline runs at most one
    /// such conversion at a time.
    bool memoryHeavy;
    /// Whether and how the format's writer takes the rows of the strip road.
    RowWriting rowWriting;
    /// Bytes per source pixel a whole-image conversion to this format holds at its peak besides
    /// the decoded source (the admission's memory estimate).
    MemoryShare memoryShare;
    /// The sizes the format's encoder writes so that its readers open them again; a larger output
    /// is refused from the source's header, before anything is decoded, and again before encoding.
    OutputSizeLimit sizeLimit;
    /// Makes the format's encoder.
    std::unique_ptr<FormatEncoder> (*makeEncoder)();
};

/// The compiled-in table of all eight formats in `OutputFormat` order. Any thread.
[[nodiscard]] const std::array<OutputFormatInfo, 8>& outputFormatTable() noexcept;

/// The row of `format`. Any thread.
[[nodiscard]] const OutputFormatInfo& formatInfo(OutputFormat format) noexcept;

/// A new encoder for `format`; never fails (except std::bad_alloc). Any thread.
[[nodiscard]] std::unique_ptr<FormatEncoder> encoderForFormat(OutputFormat format);

/// Throws ConversionError::writeFailed with the user's line when an output of `width` x `height`
/// pixels is beyond the size limit of `format` (see outputSizeRefusal). Any thread.
void checkOutputSize(OutputFormat format, std::uint64_t width, std::uint64_t height);

/// The format whose command-line name is exactly `name` (the names are ASCII lower case, so a
/// caller lower-cases what the user typed), or none. Any thread.
[[nodiscard]] std::optional<OutputFormat> formatForCommandLineName(std::string_view name);

}  // namespace ketro
