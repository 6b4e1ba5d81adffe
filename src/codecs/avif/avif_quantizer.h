#pragma once

namespace ketro {

/// The AV1 quantizer for a quality on the 0-100 scale, the mapping of libavif's quality setting:
/// the quality is truncated to an integer (clamped to 0...100; not-a-number counts as 0) and becomes
/// ((100 - q) * 63 + 50) / 100 in integer arithmetic, so 100 gives 0 (lossless) and 0 gives 63.
/// Pure; any thread.
[[nodiscard]] int avifQuantizerForQuality(float quality) noexcept;

}  // namespace ketro
