#pragma once

// The functions of the program's metadata library (libketroconvert-metadata.so): everything that
// reads or writes Exif, IPTC and XMP, done with Exiv2. The programs open that library on first
// use (metadata_library.h), so that starting them and converting without metadata loads neither it
// nor Exiv2. Both sides are built from this header in one build; `size` and `version` tell a library
// of another build apart.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "codecs/metadata/exif_output_geometry.h"
#include "codecs/metadata/image_properties.h"
#include "model/metadata_settings.h"
#include "platform/write_fault_injection.h"

namespace ketro {

/// The edited metadata of one output; defined inside the metadata library, handled here only
/// through pointers the library made.
class MetadataTree;

/// The metadata blocks of an output in a container no metadata library edits (HEIC); an empty
/// block is not written.
struct MetadataBlocks {
    /// Exif as a little-endian TIFF block.
    std::vector<std::uint8_t> exif;
    /// A serialised XMP packet.
    std::vector<std::uint8_t> xmp;
};

/// The calling thread's write-fault seam (WriteFaultInjection::faultAt), passed to the library so
/// that its file writes fail where the program's would.
using WriteFaultSource = int (*)(WriteStep) noexcept;

/// The table's layout version: raised whenever an entry's parameters or meaning change, since such
/// a change can leave the table's size as it was.
inline constexpr std::uint32_t kMetadataFunctionsVersion = 2;

/// The library's table; each entry does what the function of the same name in metadata_library.h
/// says.
struct MetadataFunctions {
    std::size_t size = sizeof(MetadataFunctions);
    std::uint32_t version = kMetadataFunctionsVersion;
    std::optional<ImageProperties> (*readImageProperties)(const std::filesystem::path& path);
    std::shared_ptr<MetadataTree> (*copyEditedXMPMetadata)(const std::filesystem::path& path,
                                                           const MetadataSettings& settings);
    void (*removePath)(MetadataTree& tree, std::string_view path);
    std::optional<std::vector<std::uint8_t>> (*xmpPacket)(const MetadataTree& tree);
    std::optional<std::vector<std::uint8_t>> (*makeExifBlob)(const ImageProperties& properties,
                                                             const std::optional<ExifOutputGeometry>& output);
    bool (*embedOutputMetadata)(std::vector<std::uint8_t>& fileBytes, const ImageProperties* properties,
                                const MetadataTree* tree, const std::optional<ExifOutputGeometry>& output);
    bool (*rewriteMetadataInPlace)(const std::filesystem::path& path, const MetadataTree& tree,
                                   std::string_view type, const ImageProperties* properties,
                                   const std::optional<ExifOutputGeometry>& output,
                                   std::error_code* writeError, WriteFaultSource faults);
    MetadataBlocks (*makeContainerMetadata)(const ImageProperties& properties, const MetadataTree* tree,
                                            const ExifOutputGeometry& output);
};

/// The file name the library is opened by, and the name of its one exported function, which
/// returns its table: extern "C" const MetadataFunctions* ketro_metadata_functions().
inline constexpr const char* kMetadataLibraryName = "libketroconvert-metadata.so";
inline constexpr const char* kMetadataFunctionsSymbol = "ketro_metadata_functions";
using MetadataFunctionsEntry = const MetadataFunctions* (*)();

}  // namespace ketro
