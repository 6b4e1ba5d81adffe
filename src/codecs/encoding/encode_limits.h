#pragma once

namespace ketro {

/// Quality clamped to 1...100 before any conversion to an integer: NaN gives 1, infinities the
/// nearest end. Pure; any thread.
[[nodiscard]] double clampedQuality(double quality) noexcept;
/// Quality rounded to the nearest integer in 1...100 (NaN gives 1).
[[nodiscard]] int roundedQuality(double quality) noexcept;
/// Quality truncated toward zero to an integer in 1...100 (NaN gives 1).
[[nodiscard]] int truncatedQuality(double quality) noexcept;

/// A resolution in dots per inch truncated toward zero to an integer in 0...65535 (NaN and values
/// below 1 give 0, meaning "no resolution"). Pure; any thread.
[[nodiscard]] int truncatedDPI(float dpi) noexcept;
/// True when `dpi` is a resolution worth writing: finite and above 0.
[[nodiscard]] bool hasDPI(float dpi) noexcept;

}  // namespace ketro
