#pragma once

#include <cstdint>
#include <optional>

#include <webp/encode.h>

#include "codecs/core/codec_error.h"

namespace ketro {

/// Quality and method of lossless WebP output, chosen by the picture's size.
struct WebPLosslessChoice {
    float quality;
    int method;
};

/// Pictures above 8,000,000 pixels get quality 20 and method 0 (fast), others quality 90 and method 5.
/// Pure; any thread.
[[nodiscard]] WebPLosslessChoice webpLosslessChoice(std::uint64_t width, std::uint64_t height) noexcept;

/// Fills `config` for a WebP encode. Lossy: the photo preset at `quality` with method 2, 4 segments,
/// no spatial noise shaping, no loop filter, one pass, partition limit 100, multi-threaded, low memory,
/// no sharp YUV. Lossless: the default preset with lossless, exact, multi-threaded and the quality and
/// method of `webpLosslessChoice`. Returns code -1 "WebPConfigPreset failed" or -2 "Invalid WebPConfig"
/// (also for a quality that is not finite or outside 0...100). Any thread.
[[nodiscard]] std::optional<CodecError> makeWebPConfig(WebPConfig& config, float quality, bool lossless,
                                                       std::uint32_t width, std::uint32_t height);

}  // namespace ketro
