#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ketro {

class ImageProperties;
struct EncodeSettings;

/// What an output file is, so that its metadata can state it.
struct OutputFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Resolution in dots per inch; 0 or less means none.
    float dpi = 0.0f;
};

/// The properties an output carries: a copy of `source` (empty when null) with the orientation 1
/// (top level and {TIFF}), the output's pixel size in {Exif} PixelXDimension and PixelYDimension,
/// and its resolution in {TIFF} XResolution, YResolution and ResolutionUnit 2 when `facts.dpi` is
/// above 0 (the source's resolution is removed otherwise, so no stale value is stated). The
/// top-level pixel size and resolution keys follow the same values. Any thread.
[[nodiscard]] ImageProperties outputProperties(const ImageProperties* source, const OutputFacts& facts);

/// Writes the output metadata of `settings` (Exif and IPTC from `exifProperties` made into
/// `outputProperties`, the edited metadata tree as XMP) into the encoded file `file` (JPEG, PNG or
/// TIFF bytes) with Exiv2. The Exif never carries a thumbnail (IFD1). `forceExif` writes Exif even
/// when the settings carry no properties (for a resolution that has no other place).
///
/// Returns the new file bytes, or none when there is nothing to write or Exiv2 cannot write it
/// (the caller then keeps the file as it was). Never throws except std::bad_alloc. Any thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> embedOutputMetadata(std::span<const std::uint8_t> file,
                                                                           const EncodeSettings& settings,
                                                                           const OutputFacts& facts,
                                                                           bool forceExif = false);

}  // namespace ketro
