#include "engine/file_collection.h"

#include <system_error>

#include "engine/image_file_types.h"
#include "platform/private_temporary_name.h"

namespace ketro {
namespace {

/// The folder path of `file` below `base`, prefixed by the folder's own name; none when `file` is
/// not below `base`.
std::optional<std::string> relativeFolderPath(const std::filesystem::path& base,
                                              const std::string& folderName,
                                              const std::filesystem::path& file) {
    const std::filesystem::path relative = file.lexically_relative(base);
    if (relative.empty() || relative.is_absolute()) {
        return std::nullopt;
    }
    std::vector<std::string> components;
    for (const auto& component : relative.parent_path()) {
        const std::string name = component.string();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            return std::nullopt;
        }
        components.push_back(name);
    }
    std::string path = folderName;
    for (const auto& name : components) {
        if (!path.empty()) {
            path += '/';
        }
        path += name;
    }
    return path;
}

void collectFolder(const std::filesystem::path& given, std::vector<CollectedFile>& collected) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::canonical(given, error);
    if (error) {
        return;
    }
    const std::string folderName = base.filename().string();
    std::filesystem::recursive_directory_iterator walker(
        base, std::filesystem::directory_options::skip_permission_denied, error);
    if (error) {
        return;
    }
    const std::filesystem::recursive_directory_iterator end;
    while (walker != end) {
        const std::filesystem::directory_entry& entry = *walker;
        std::error_code typeError;
        // Another conversion's unfinished output is never an input.
        if (entry.is_regular_file(typeError) && isAcceptedImageLocation(entry.path()) &&
            !isPrivateTemporaryName(entry.path().filename().string())) {
            if (auto relative = relativeFolderPath(base, folderName, entry.path())) {
                collected.push_back(CollectedFile{entry.path(), std::move(relative)});
            }
        }
        walker.increment(error);
        if (error) {
            // An entry that cannot be read ends the walk of that entry only: leave it and go on.
            error.clear();
            if (walker != end && walker.depth() > 0) {
                walker.pop(error);
                if (error) {
                    return;
                }
            } else if (walker != end) {
                return;
            }
        }
    }
}

}  // namespace

std::vector<CollectedFile> collectFiles(std::span<const std::filesystem::path> locations) {
    std::vector<CollectedFile> collected;
    for (const auto& location : locations) {
        std::error_code error;
        const auto status = std::filesystem::status(location, error);
        if (!error && std::filesystem::is_directory(status)) {
            collectFolder(location, collected);
        } else if (isAcceptedImageLocation(location)) {
            collected.push_back(CollectedFile{location, std::nullopt});
        }
    }
    return collected;
}

}  // namespace ketro
