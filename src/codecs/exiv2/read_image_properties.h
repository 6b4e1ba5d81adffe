#pragma once

#include <filesystem>
#include <optional>

#include "codecs/metadata/image_properties.h"
#include "platform/source_file.h"

namespace ketro {

/// The image-property dictionary of the file at `path`: pixel size, depth, colour model and
/// resolution where they are cheap to read, the orientation, the {TIFF}, {Exif} and {GPS} groups
/// from its Exif, the {IPTC} group, and the {JFIF} density (JPEG) or {PNG} pixels per metre.
/// Reads JPEG, PNG, TIFF, WebP, HEIC/AVIF/JPEG XL (ISO base media) and the camera RAW formats
/// Exiv2 knows. Returns none for anything that is not a readable regular file of such a format
/// (FIFOs and devices are refused without blocking). Never throws (except std::bad_alloc),
/// prints nothing. Any thread.
[[nodiscard]] std::optional<ImageProperties> readImageProperties(const std::filesystem::path& path);

/// As above for a source already read with `readSourceFile` or `readMetadataSource`, so that one
/// read serves every reader of the file's metadata. None when `file` holds no bytes.
[[nodiscard]] std::optional<ImageProperties> readImageProperties(const SourceFile& file);

}  // namespace ketro
