#pragma once

#include <filesystem>
#include <functional>

#include "model/output_settings.h"

namespace ketro {

class RowReader;
struct EncodeSettings;

/// Whether a conversion with these settings needs no step over the whole image, so that its rows
/// may go from the decoder through the colour conversion into the encoder a strip at a time: an
/// output format written row by row (JPEG, PNG, 8- and 16-bit TIFF) or gathered straight into its
/// encoder's own picture (WebP), no resize, no watermark, no target size (a search encodes the whole
/// image again and again) and no CMYK output. The source must still stream and need no turning
/// (`streamSource`).
[[nodiscard]] bool settingsStreamRows(const OutputSettings& settings);

/// What `encodeStreamed` did.
enum class StreamedOutcome { written, stopped };

/// Encodes the rows of `reader` (an upright source) into `destination` as `format` (one that
/// `settingsStreamRows` takes) with `settings`, converting them into the output space strip by strip on the
/// calling thread's thread budget: the file written is byte for byte what the format's encoder writes for the
/// whole decoded image. Polls `shouldStop` once per strip.
///
/// Throws what the whole-image road throws: the reader's `ConversionError::readFailed`, the
/// rendering's `ConversionError::writeFailed` or the writer's `CodecError`.
[[nodiscard]] StreamedOutcome encodeStreamed(RowReader& reader, OutputFormat format,
                                             const EncodeSettings& settings,
                                             const std::filesystem::path& destination,
                                             const std::function<bool()>& shouldStop);

}  // namespace ketro
