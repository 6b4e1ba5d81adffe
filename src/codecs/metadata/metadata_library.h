#pragma once

// Metadata for the programs, through the metadata library (metadata_functions.h), which the first
// call opens; it then stays open. Each function does what its namesake in src/codecs/exiv2 does.
// Every function may also throw std::runtime_error when the library cannot be opened or belongs
// to another build, saying so in the user's words ("Metadata cannot be read or written: the
// library libketroconvert-metadata.so is not installed or cannot be loaded. (…)"); the call after
// tries again. Any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "codecs/metadata/exif_output_geometry.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_functions.h"
#include "model/metadata_settings.h"

namespace ketro::metadata {

/// The image-property dictionary of the file at `path`; none for what cannot be read.
[[nodiscard]] std::optional<ImageProperties> readImageProperties(const std::filesystem::path& path);

/// readImageProperties() for a decoder, whose callers expect its result or a ConversionError: a
/// library that cannot be opened is a ConversionError carrying the same words.
[[nodiscard]] std::optional<ImageProperties> readSourceImageProperties(const std::filesystem::path& path);

/// The edited metadata tree of an output made from the source at `path`; null when the source has
/// no metadata and the settings add none.
[[nodiscard]] std::shared_ptr<MetadataTree> copyEditedXMPMetadata(const std::filesystem::path& path,
                                                                  const MetadataSettings& settings);

/// Removes the tag at `path` of `tree` and everything below it.
void removePath(MetadataTree& tree, std::string_view path);

/// `tree` as a serialised XMP packet; none when it is empty.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> xmpPacket(const MetadataTree& tree);

/// The Exif payload of an output made from `properties`.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> makeExifBlob(
    const ImageProperties& properties, const std::optional<ExifOutputGeometry>& output = std::nullopt);

/// Writes an output's metadata into the encoded JPEG, PNG or TIFF file in `fileBytes`.
[[nodiscard]] bool embedOutputMetadata(std::vector<std::uint8_t>& fileBytes,
                                       const ImageProperties* properties, const MetadataTree* tree,
                                       const std::optional<ExifOutputGeometry>& output = std::nullopt);

/// Merges `tree` into the metadata of the file at `path`, written through an AtomicFile, after the
/// Exif (with `output`'s size and resolution) and IPTC of an output made from `properties` (when
/// given).
[[nodiscard]] bool rewriteMetadataInPlace(const std::filesystem::path& path, const MetadataTree& tree,
                                          std::string_view type, const ImageProperties* properties = nullptr,
                                          const std::optional<ExifOutputGeometry>& output = std::nullopt,
                                          std::error_code* writeError = nullptr);

/// The Exif (from `properties`, with `output`'s size and resolution and orientation 1) and the XMP
/// (from `tree`, whose edits and location removal also reach the Exif) of a HEIC output.
/// Blocks that cannot be made are empty.
[[nodiscard]] MetadataBlocks makeContainerMetadata(const ImageProperties& properties,
                                                   const MetadataTree* tree,
                                                   const ExifOutputGeometry& output);

}  // namespace ketro::metadata
