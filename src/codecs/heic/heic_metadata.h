#pragma once

#include <cstdint>

#include "codecs/metadata/metadata_functions.h"

namespace ketro {

struct EncodeSettings;

/// The metadata blocks of a HEIC output; an empty block is not written.
using HEICMetadata = MetadataBlocks;

/// Builds the Exif and XMP of a HEIC output, since no metadata library writes HEIC files: the Exif
/// from `exifProperties` (orientation 1; the output's pixel size; X and Y resolution = `dpi` when it
/// is above 0; no thumbnail) and the XMP from `imageMetadata`, whose edits and location removal also
/// reach the Exif. Nothing when the settings carry neither. Metadata that cannot be made is left out.
/// Throws std::runtime_error only when the metadata library cannot be opened (metadata_library.h),
/// and std::bad_alloc. Any thread.
[[nodiscard]] HEICMetadata makeHEICMetadata(const EncodeSettings& settings, std::uint32_t width,
                                            std::uint32_t height);

}  // namespace ketro
