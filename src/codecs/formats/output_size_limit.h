#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace ketro {

/// No pixel count of a format's own: the project's limit, which every reader keeps, applies.
inline constexpr std::uint64_t kNoPixelLimit = std::numeric_limits<std::uint64_t>::max();

/// The sizes of an output that its format's encoder writes and that its readers open again: this
/// program's reader and the format's reference decoder. A larger output is refused before it is
/// encoded, so that no output reported as done is one that cannot be read.
struct OutputSizeLimit {
    /// The longest side in pixels.
    std::uint32_t maxSide;
    /// The most pixels in all.
    std::uint64_t maxPixels = kNoPixelLimit;
    /// With a side shorter than this many pixels (0: no such rule), the other side may be at most
    /// `maxSideWhenNarrow` pixels.
    std::uint32_t narrowSide = 0;
    std::uint32_t maxSideWhenNarrow = 0;
};

/// The line that refuses an output of `width` x `height` pixels in the format shown as `formatName`
/// ("Too large for AVIF: 40000 × 1 pixels, more than the 32768 pixels a side it can hold."); none when
/// `limit` admits that size. Pure; any thread.
[[nodiscard]] std::optional<std::string> outputSizeRefusal(std::string_view formatName,
                                                           const OutputSizeLimit& limit, std::uint64_t width,
                                                           std::uint64_t height);

}  // namespace ketro
