#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "codecs/encoding/format_encoder.h"
#include "model/output_format.h"

namespace ketro {

/// One row of the format table: everything the CLI, the engine and the round-trip tests need to
/// know about an output format.
struct OutputFormatInfo {
    OutputFormat format;
    /// The stored raw string ("JPEG", "TIFF 8-bit" ...).
    std::string_view storedName;
    /// The file extension without the dot ("jpg", "png", "tiff", "heic", "webp", "avif", "jxl").
    std::string_view extension;
    /// Whether a CMYK output profile is accepted.
    bool supportsCMYK;
    /// The longest side in pixels the format's encoder can write; a larger output is refused from
    /// the source's header, before anything is decoded.
    std::uint32_t maxSide;
    /// Makes the format's encoder.
    std::unique_ptr<FormatEncoder> (*makeEncoder)();
};

/// The compiled-in table of all eight formats in `OutputFormat` order. Any thread.
[[nodiscard]] const std::array<OutputFormatInfo, 8>& outputFormatTable() noexcept;

/// The row of `format`. Any thread.
[[nodiscard]] const OutputFormatInfo& formatInfo(OutputFormat format) noexcept;

/// A new encoder for `format`; never fails (except std::bad_alloc). Any thread.
[[nodiscard]] std::unique_ptr<FormatEncoder> encoderForFormat(OutputFormat format);

}  // namespace ketro
