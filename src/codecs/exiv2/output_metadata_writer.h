#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "codecs/exiv2/exif_blob.h"
#include "codecs/exiv2/metadata_tree.h"
#include "codecs/metadata/image_properties.h"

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

/// The same for a file already written at `path`. The new file is written through an AtomicFile
/// (an unnamed or hidden temporary in the same folder renamed over it in one step), so the file at
/// `path` is either the old one or the complete new one; on failure it is unchanged and no
/// temporary remains. An unnamed file (see isUnnamedFile()) is rewritten in place, and emptied when
/// that write fails. The file keeps its permission bits. Returns true on success.
[[nodiscard]] bool embedOutputMetadata(const std::filesystem::path& path, const ImageProperties* properties,
                                       const MetadataTree* tree,
                                       const std::optional<ExifOutputGeometry>& output = std::nullopt);

/// Merges `tree` into the metadata of the file at `path` (written as `embedOutputMetadata`), after
/// the Exif of `makeOutputExif(*properties, output)` (IFD0 tags, and the Exif and GPS directories,
/// as the format keeps them) and the IPTC of the {IPTC} group when `properties` is given. Tags
/// that lay out a TIFF's image (size, samples, strips, resolution) stay as the file has them. `type` names
/// the file's format
/// ("public.tiff", "public.jpeg" or "public.png"); a file of another format, or one Exiv2 cannot
/// edit, is left untouched and counts as done. Returns false only when writing the edited file
/// failed (a full disk, an I/O error), and then stores the system's error in `writeError` when
/// given. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] bool rewriteMetadataInPlace(const std::filesystem::path& path, const MetadataTree& tree,
                                          std::string_view type, const ImageProperties* properties = nullptr,
                                          const std::optional<ExifOutputGeometry>& output = std::nullopt,
                                          std::error_code* writeError = nullptr);

}  // namespace ketro
