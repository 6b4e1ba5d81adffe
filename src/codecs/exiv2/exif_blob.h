#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "codecs/metadata/exif_output_geometry.h"
#include "codecs/metadata/image_properties.h"

namespace ketro {

/// The Exif store of an output made from `properties`: the {TIFF}, {Exif} and {GPS} groups, the
/// orientation set to 1, no thumbnail; the resolution of `output` (none when its dpi is 0: the
/// properties' resolution tags are left out too; without `output`, the properties' TIFF or DPI
/// values, else 72 dpi) and, when `output` states it, the pixel size (the properties' pixel
/// dimensions describe the source and are dropped otherwise). Throws what Exiv2 throws.
[[nodiscard]] Exiv2::ExifData makeOutputExif(const ImageProperties& properties,
                                             const std::optional<ExifOutputGeometry>& output = std::nullopt);

/// The Exif payload (a little-endian TIFF block, as it follows "Exif\0\0" in a JPEG APP1 segment)
/// of `makeOutputExif`. None when it cannot be made. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> makeExifBlob(
    const ImageProperties& properties, const std::optional<ExifOutputGeometry>& output = std::nullopt);

/// The payload of the first Exif APP1 segment of a JPEG held in `bytes` (without its six-byte
/// "Exif\0\0" header), found by walking the marker segments up to the start of scan. Every length
/// is checked against the buffer: a segment that runs past the end ends the walk. None when the
/// bytes are no JPEG or hold no such segment. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> extractExifPayload(
    std::span<const std::uint8_t> bytes);

}  // namespace ketro
