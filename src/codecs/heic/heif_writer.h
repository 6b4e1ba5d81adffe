#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace ketro {

class Image;

/// The x265 preset of every HEIC encode. Chosen by measurement on photographs: for still images the
/// faster presets lose nothing in quality per byte against libheif's default "slow" while encoding
/// several times faster.
inline constexpr std::string_view kHEICEncoderPreset = "superfast";

/// How a HEIC write ended.
enum class HEIFWriteResult : std::uint8_t {
    written,
    /// libheif has no HEVC encoder or cannot make the image (the destination cannot be created).
    cannotCreate,
    /// Encoding, assembling or writing the file failed.
    finalizeFailed,
};

/// Encodes `pixels` as one HEVC-coded HEIF image with libheif and x265 and writes the file in one
/// atomic write, chroma subsampled 4:2:0. 8-bit RGB samples give an 8-bit image; 16-bit RGB or RGBA
/// samples a 10-bit one (with its alpha). `quality` (0-100) is libheif's lossy quality. The profile, when
/// given, is attached as an ICC colour profile; Exif (a TIFF block) and XMP, when given, become metadata
/// items. No rotation property is written. The encoder prints nothing. Never throws except std::bad_alloc.
/// Any thread.
[[nodiscard]] HEIFWriteResult writeHEIF(const Image& pixels, int quality, std::span<const std::uint8_t> icc,
                                        std::span<const std::uint8_t> exif, std::span<const std::uint8_t> xmp,
                                        const std::filesystem::path& destination);

}  // namespace ketro
