#include "codecs/metadata/metadata_library.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "codecs/core/conversion_error.h"
#include "platform/shared_library.h"

namespace ketro::metadata {
namespace {

/// The library's table, checked to come from this build.
const MetadataFunctions& checkedTable(const MetadataFunctions* table) {
    if (table == nullptr || table->size != sizeof(MetadataFunctions) ||
        table->version != kMetadataFunctionsVersion) {
        throw std::runtime_error(std::string("Metadata cannot be read or written: the library ") +
                                 kMetadataLibraryName + " belongs to another version of this program.");
    }
    return *table;
}

/// The library's file, found from the program's own resolved path (/proc/self/exe), so that it is
/// found however the program's folder is reached (through a link, in a moved or copied tree):
/// installed, in the library folder beside the program's bin folder; for a program of a build tree,
/// the lib folder of the nearest folder above it that holds a CMakeCache.txt. Else the name alone,
/// which the loader then looks for in the system's folders. No build-tree path is compiled in.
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
    for (fs::path folder = program.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        if (fs::is_regular_file(folder / "CMakeCache.txt", error)) {
            const fs::path built = folder / KETRO_BUILD_LIBRARY_FOLDER / kMetadataLibraryName;
            return fs::is_regular_file(built, error) ? built.string() : std::string(kMetadataLibraryName);
        }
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

std::optional<ImageProperties> readSourceImageProperties(const std::filesystem::path& path) {
    const MetadataFunctions* table = nullptr;
    try {
        table = &functions();
    } catch (const std::runtime_error& error) {
        throw ConversionError::writeFailed(error.what());
    }
    return table->readImageProperties(path);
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
