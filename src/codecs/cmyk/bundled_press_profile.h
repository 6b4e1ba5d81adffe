#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace ketro {

class ColorSpace;

/// The bytes of the built-in CMYK press profile (SWOP coated web offset, data space CMYK,
/// connection space Lab, class output), compiled into the program. The profile the output
/// profile store lists as "bundled.swop". Any thread.
[[nodiscard]] std::span<const std::uint8_t> bundledSWOPProfileData() noexcept;

/// The colour space of the built-in press profile, made once per process on first use and shared
/// by every caller; null only if LittleCMS refuses the built-in bytes. Any thread.
[[nodiscard]] std::shared_ptr<const ColorSpace> defaultCMYKColorSpace();

}  // namespace ketro
