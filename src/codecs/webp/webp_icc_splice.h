#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ketro {

/// Rebuilds a simple lossy WebP file ("RIFF", "WEBP", one "VP8 " chunk) as an extended file with an
/// "ICCP" chunk: a "VP8X" header with only the ICC flag (0x20) and the canvas size `width` x `height`,
/// the profile (padded to even length), then the image chunk (padded to even length).
///
/// Returns nothing when the input is not a simple lossy WebP (too short, other signatures, a "VP8L"
/// or "VP8X" first chunk, or an image chunk longer than the input) or when the sizes do not fit the
/// container's fields. Pure; any thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> spliceICCIntoWebP(std::span<const std::uint8_t> webp,
                                                                         std::span<const std::uint8_t> icc,
                                                                         std::uint32_t width,
                                                                         std::uint32_t height);

}  // namespace ketro
