/*
 * Builds one static table of function pointers that gives callers this area's metadata reading and
 * writing operations in the MetadataFunctions shape. Each entry is a small adapter that forwards
 * to the area's own function and reshapes its result where the table's signature differs: an
 * optional tree becomes a shared pointer or null. The table carries its own size and version
 * alongside the pointers.
 */
#include "codecs/exiv2/metadata_functions_table.h"

#include <utility>

#include "codecs/exiv2/container_metadata.h"
#include "codecs/exiv2/copy_edited_xmp_metadata.h"
#include "codecs/exiv2/exif_blob.h"
#include "codecs/exiv2/metadata_tree.h"
#include "codecs/exiv2/output_metadata_writer.h"
#include "codecs/exiv2/read_image_properties.h"

namespace ketro {
namespace {

std::optional<ImageProperties> readPropertiesAt(const std::filesystem::path& path) {
    return readImageProperties(path);
}

std::shared_ptr<MetadataTree> copyEditedTree(const std::filesystem::path& path,
                                             const MetadataSettings& settings) {
    std::optional<MetadataTree> tree = copyEditedXMPMetadata(path, settings);
    // The tree is moved out of the optional into shared ownership; an empty optional gives
    // nullptr.
    return tree ? std::make_shared<MetadataTree>(std::move(*tree)) : nullptr;
}

void removeTreePath(MetadataTree& tree, std::string_view path) {
    tree.removePath(path);
}

std::optional<std::vector<std::uint8_t>> treeXMPPacket(const MetadataTree& tree) {
    return tree.xmpPacket();
}

std::optional<std::vector<std::uint8_t>> exifBlob(const ImageProperties& properties,
                                                  const std::optional<ExifOutputGeometry>& output) {
    return makeExifBlob(properties, output);
}

bool embedInBytes(std::vector<std::uint8_t>& fileBytes, const ImageProperties* properties,
                  const MetadataTree* tree, const std::optional<ExifOutputGeometry>& output) {
    return embedOutputMetadata(fileBytes, properties, tree, output);
}

bool rewriteInPlace(const std::filesystem::path& path, const MetadataTree& tree, std::string_view type,
                    const ImageProperties* properties, const std::optional<ExifOutputGeometry>& output,
                    std::error_code* writeError, WriteFaultSource faults) {
    // The caller's fault seam decides this library's writes too (its AtomicFile is a copy of the
    // caller's, with its own seam).
    const WriteFaultInjection seam([faults](WriteStep step) { return faults != nullptr ? faults(step) : 0; });
    // The lambda copies `faults` and reports 0 for every step when it is null.
    return rewriteMetadataInPlace(path, tree, type, properties, output, writeError);
}

}  // namespace

const MetadataFunctions& exiv2MetadataFunctions() noexcept {
    // A function-local static is built once, with initialisation safe across threads by the
    // language, so every call returns a reference to the same table for the program's lifetime.
    static const MetadataFunctions table{
        .size = sizeof(MetadataFunctions),
        .version = kMetadataFunctionsVersion,
        .readImageProperties = &readPropertiesAt,
        .copyEditedXMPMetadata = &copyEditedTree,
        .removePath = &removeTreePath,
        .xmpPacket = &treeXMPPacket,
        .makeExifBlob = &exifBlob,
        .embedOutputMetadata = &embedInBytes,
        .rewriteMetadataInPlace = &rewriteInPlace,
        .makeContainerMetadata = &makeContainerMetadata,
    };
    return table;
}

}  // namespace ketro
