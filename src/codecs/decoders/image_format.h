#pragma once

#include <cstdint>
#include <span>

namespace ketro::decoding {

/// The content formats `decodeStandardImage` reads.
enum class ImageFormat : std::uint8_t { jpeg, png, tiff, webp, heif, avif, jxl, gif, unknown };

/// Identifies a file's format from its first bytes (at least the first 64 should be given when
/// the file has them); the file name plays no part. Any thread.
[[nodiscard]] ImageFormat sniffImageFormat(std::span<const std::uint8_t> head) noexcept;

}  // namespace ketro::decoding
