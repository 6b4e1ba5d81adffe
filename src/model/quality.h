#pragma once

namespace ketro {

/// The quality setting on its 1...100 scale, as every control and encoder takes it: values below 1
/// give 1, values above 100 give 100, infinities the nearest end and NaN gives 1. The one clamp of
/// a quality value, so that a label, a slider and an encoder never read one value differently.
/// Pure; any thread.
[[nodiscard]] double clampedQuality(double quality) noexcept;
/// clampedQuality() rounded to the nearest integer.
[[nodiscard]] int roundedQuality(double quality) noexcept;
/// clampedQuality() truncated toward zero to an integer.
[[nodiscard]] int truncatedQuality(double quality) noexcept;

}  // namespace ketro
