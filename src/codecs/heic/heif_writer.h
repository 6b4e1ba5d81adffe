#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codecs/core/codec_error.h"

namespace ketro {

class Image;

/// The x265 preset of every HEIC encode. Chosen by measurement on photographs: for still images the
/// faster presets lose nothing in quality per byte against libheif's default "slow" while encoding
/// several times faster.
inline constexpr std::string_view kHEICEncoderPreset = "superfast";

/// Error domain of `writeHEIF`.
inline constexpr std::string_view kHEIFWriterDomain = "HEIFWriter";
/// Code of a failure to set up the encoder or the image; its message begins "Cannot create HEIC
/// destination".
inline constexpr int kHEIFCannotCreate = 1;
/// Code of a failure to encode, assemble or write the file; its message begins "HEIC finalize failed".
inline constexpr int kHEIFFinalizeFailed = 2;

/// Encodes `pixels` as one HEVC-coded HEIF image with libheif and x265 and writes the file in one
/// atomic write, chroma subsampled 4:2:0. 8-bit RGB samples give an 8-bit image; 16-bit RGB or RGBA
/// samples a 10-bit one (with its alpha). `quality` (0-100) is libheif's lossy quality. The profile, when
/// given, is attached as an ICC colour profile; Exif (a TIFF block) and XMP, when given, become metadata
/// items. No rotation property is written. The encoder prints nothing. Returns nothing on success, else
/// the error of domain "HEIFWriter" with code 1 or 2, whose message ends with libheif's own words when
/// libheif gave them; nothing is written then. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] std::optional<CodecError> writeHEIF(const Image& pixels, int quality,
                                                  std::span<const std::uint8_t> icc,
                                                  std::span<const std::uint8_t> exif,
                                                  std::span<const std::uint8_t> xmp,
                                                  const std::filesystem::path& destination);

/// The same encoding into `bytes` (replaced; empty on failure) instead of a file.
[[nodiscard]] std::optional<CodecError> encodeHEIF(const Image& pixels, int quality,
                                                   std::span<const std::uint8_t> icc,
                                                   std::span<const std::uint8_t> exif,
                                                   std::span<const std::uint8_t> xmp,
                                                   std::vector<std::uint8_t>& bytes);

}  // namespace ketro
