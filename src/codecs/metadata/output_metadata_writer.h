#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "codecs/metadata/exif_blob.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_tree.h"

namespace ketro {

/// Writes an output's metadata into an encoded JPEG, PNG or TIFF file held in `fileBytes`, with
/// Exiv2 and without touching the image data: the Exif of `makeOutputExif(*properties, output)`
/// and the IPTC of the {IPTC} group (when `properties` is given), then `tree` merged in (its XMP,
/// its Exif edits, and the removal of location data from all three stores when it says so).
/// Returns true and replaces `fileBytes` on success; on failure `fileBytes` is unchanged.
/// Never throws except std::bad_alloc, prints nothing. Any thread.
[[nodiscard]] bool embedOutputMetadata(std::vector<std::uint8_t>& fileBytes,
                                       const ImageProperties* properties, const MetadataTree* tree,
                                       const std::optional<ExifOutputGeometry>& output = std::nullopt);

/// The same for a file already written at `path`. The new file is written next to it under a
/// temporary name ("<UUID>_<name>") and renamed over it in one step, so the file at `path` is
/// either the old one or the complete new one; on failure it is unchanged and the temporary file
/// is removed. The file keeps its permission bits. Returns true on success.
[[nodiscard]] bool embedOutputMetadata(const std::filesystem::path& path, const ImageProperties* properties,
                                       const MetadataTree* tree,
                                       const std::optional<ExifOutputGeometry>& output = std::nullopt);

/// Merges `tree` into the metadata of the file at `path` in place (through a temporary copy renamed
/// over it, as `embedOutputMetadata`). `type` names the file's format ("public.tiff",
/// "public.jpeg" or "public.png"); a file of another format, or any failure, leaves the file
/// untouched. Reports nothing. Never throws except std::bad_alloc. Any thread.
void rewriteMetadataInPlace(const std::filesystem::path& path, const MetadataTree& tree,
                            std::string_view type);

}  // namespace ketro
