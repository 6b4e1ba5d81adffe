#pragma once

#include <cstdint>

namespace ketro {

/// The project-wide limit on the pixels of any image a decoder, step or encoder allocates.
/// Headers that claim more are refused before any allocation.
inline constexpr std::uint64_t kMaxImagePixels = 500'000'000;
/// The longest side any image may have.
inline constexpr std::uint32_t kMaxImageSide = 1u << 20;

/// True when width x height is a size this program will allocate.
[[nodiscard]] constexpr bool isAllowedImageSize(std::uint64_t width, std::uint64_t height) noexcept {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

}  // namespace ketro
