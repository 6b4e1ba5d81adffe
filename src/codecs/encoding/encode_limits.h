#pragma once

namespace ketro {

/// A resolution in dots per inch truncated toward zero to an integer in 0...65535 (NaN and values
/// below 1 give 0, meaning "no resolution"). Pure; any thread.
[[nodiscard]] int truncatedDPI(float dpi) noexcept;
/// True when `dpi` is a resolution worth writing: finite and above 0.
[[nodiscard]] bool hasDPI(float dpi) noexcept;

}  // namespace ketro
