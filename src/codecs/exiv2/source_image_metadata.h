#pragma once

#include <cstdint>
#include <span>

namespace Exiv2 {
class Image;
}

namespace ketro {

/// Reads the metadata of `image`, opened by Exiv2 on `bytes`, into it (as `readMetadata` does).
/// For a HEIF or AVIF file the Exif and XMP are those of its primary image's items, read here:
/// Exiv2's reader of these files misses items placed through a base offset. Exiv2 gives up on a
/// whole file at a colour profile whose stated length is not its size: the Exif, IPTC and XMP of a
/// JPEG or WebP with such a profile are read past it. Throws what Exiv2 throws otherwise.
void readSourceImageMetadata(Exiv2::Image& image, std::span<const std::uint8_t> bytes);

}  // namespace ketro
