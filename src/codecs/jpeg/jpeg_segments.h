#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace ketro {

/// Sets the resolution of the first APP0 "JFIF" segment in `jpeg` in place: units 1 (dots per
/// inch) and horizontal and vertical density `density` clamped to 1..65535. Segments before it are
/// skipped by their lengths; an APP0 that is not JFIF, a malformed segment or running off the end
/// changes nothing. Returns whether the bytes were changed. Never reads or writes outside `jpeg`.
/// Any thread.
[[nodiscard]] bool setJFIFDensity(std::span<std::uint8_t> jpeg, int density) noexcept;

/// Rewrites the file at `path` with `setJFIFDensity`, replacing it atomically, only when its JFIF
/// header was changed. Reports nothing: an unreadable file, one that is not a JPEG or a failed write
/// leave the file as it was. Never throws (except std::bad_alloc). Any thread.
void patchJPEGDensity(const std::filesystem::path& path, int density);

/// The largest profile `embedJPEGICCProfile` embeds: 255 chunks of 65519 bytes.
inline constexpr std::size_t kMaxJPEGICCProfileSize = 255u * 65519u;

/// Returns `jpeg` with its "ICC_PROFILE" APP2 segments replaced by `profile`, cut into chunks of at
/// most 65519 bytes placed directly behind the start-of-image marker. Every other segment and the
/// image data keep their bytes and order. Input that does not start with FF D8 is returned
/// unchanged; so is the input when `profile` is empty or larger than `kMaxJPEGICCProfileSize`.
/// Never reads past the end of its input. Any thread.
[[nodiscard]] std::vector<std::uint8_t> embedJPEGICCProfile(std::span<const std::uint8_t> jpeg,
                                                            std::span<const std::uint8_t> profile);

}  // namespace ketro
