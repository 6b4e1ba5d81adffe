#include "codecs/metadata/metadata_library.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/shared_library.h"

namespace ketro::metadata {
namespace {

/// The library's table, checked to come from this build.
const MetadataFunctions& checkedTable(const MetadataFunctions* table) {
    if (table == nullptr || table->size != sizeof(MetadataFunctions)) {
        throw std::runtime_error(std::string("Metadata cannot be read or written: the library ") +
                                 kMetadataLibraryName + " belongs to another version of this program.");
    }
    return *table;
}

/// The library's file: installed, in the library folder beside the program's bin folder; for a
/// program of the build tree, the build's lib folder. Else the name alone, which the loader then
/// looks for in the system's folders.
std::string libraryFile() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return kMetadataLibraryName;
    }
    const fs::path installed =
        program.parent_path().parent_path() / KETRO_INSTALLED_LIBRARY_FOLDER / kMetadataLibraryName;
    if (fs::is_regular_file(installed, error)) {
        return installed.string();
    }
    const fs::path buildTree = KETRO_BUILD_TREE;
    const auto [treeEnd, programEnd] =
        std::mismatch(buildTree.begin(), buildTree.end(), program.begin(), program.end());
    if (treeEnd == buildTree.end()) {
        return (fs::path(KETRO_BUILD_LIBRARY_FOLDER) / kMetadataLibraryName).string();
    }
    return kMetadataLibraryName;
}

/// The opened library.
struct MetadataLibrary {
    std::string file = libraryFile();
    SharedLibrary library{file.c_str(), "Metadata cannot be read or written"};
    const MetadataFunctions& functions =
        checkedTable(library.function<MetadataFunctionsEntry>(kMetadataFunctionsSymbol)());
};

const MetadataFunctions& functions() {
    return loadedOnce<MetadataLibrary>().functions;
}

}  // namespace

std::optional<ImageProperties> readImageProperties(const std::filesystem::path& path) {
    return functions().readImageProperties(path);
}

std::shared_ptr<MetadataTree> copyEditedXMPMetadata(const std::filesystem::path& path,
                                                    const MetadataSettings& settings) {
    return functions().copyEditedXMPMetadata(path, settings);
}

void removePath(MetadataTree& tree, std::string_view path) {
    functions().removePath(tree, path);
}

std::optional<std::vector<std::uint8_t>> xmpPacket(const MetadataTree& tree) {
    return functions().xmpPacket(tree);
}

std::optional<std::vector<std::uint8_t>> makeExifBlob(const ImageProperties& properties,
                                                      const std::optional<ExifOutputGeometry>& output) {
    return functions().makeExifBlob(properties, output);
}

bool embedOutputMetadata(std::vector<std::uint8_t>& fileBytes, const ImageProperties* properties,
                         const MetadataTree* tree, const std::optional<ExifOutputGeometry>& output) {
    return functions().embedOutputMetadata(fileBytes, properties, tree, output);
}

bool rewriteMetadataInPlace(const std::filesystem::path& path, const MetadataTree& tree,
                            std::string_view type, const ImageProperties* properties,
                            const std::optional<ExifOutputGeometry>& output, std::error_code* writeError) {
    return functions().rewriteMetadataInPlace(path, tree, type, properties, output, writeError,
                                              &WriteFaultInjection::faultAt);
}

MetadataBlocks makeContainerMetadata(const ImageProperties& properties, const MetadataTree* tree,
                                     const ExifOutputGeometry& output) {
    return functions().makeContainerMetadata(properties, tree, output);
}

}  // namespace ketro::metadata
