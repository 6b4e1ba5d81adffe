#pragma once

#include <filesystem>
#include <optional>

#include "codecs/exiv2/metadata_tree.h"
#include "model/metadata_settings.h"
#include "platform/source_file.h"

namespace ketro {

/// The edited metadata tree of an output made from the source at `path`: the source's tree
/// (`MetadataTree::fromSource`; an empty tree when the source cannot be read) with the orientation
/// set to 1, the copyright, author (as a one-element creator list) and caption of `settings` where
/// they are not empty, and GPS and location data removed when `settings.removeGPS` is set.
/// Returns none when the source has no metadata (no XMP, and no Exif or IPTC that outputs carry)
/// and all three texts are empty. Never throws
/// (except std::bad_alloc), prints nothing. Any thread.
[[nodiscard]] std::optional<MetadataTree> copyEditedXMPMetadata(const std::filesystem::path& path,
                                                                const MetadataSettings& settings);

/// As above for a source already read with `readSourceFile` or `readMetadataSource`; a file that holds no
/// bytes counts as unreadable.
[[nodiscard]] std::optional<MetadataTree> copyEditedXMPMetadata(const SourceFile& file,
                                                                const MetadataSettings& settings);

}  // namespace ketro
