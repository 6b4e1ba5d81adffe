#include "engine/file_collection.h"

#include <system_error>

#include "engine/image_file_types.h"
#include "platform/folder_walk.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;

/// The folder path of `file` below `base`, prefixed by the folder's own name; none when `file` is
/// not below `base`.
std::optional<std::string> relativeFolderPath(const fs::path& base, const std::string& folderName,
                                              const fs::path& file) {
    const fs::path relative = file.lexically_relative(base);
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

void collectFolder(const fs::path& base, std::vector<CollectedFile>& collected) {
    const std::string folderName = base.filename().string();
    walkFolder(base, [&](const fs::directory_entry& entry) {
        std::error_code typeError;
        if (entry.is_regular_file(typeError) && isAcceptedImageLocation(entry.path())) {
            if (auto relative = relativeFolderPath(base, folderName, entry.path())) {
                collected.push_back(CollectedFile{entry.path(), std::move(relative)});
            }
        }
    });
}

/// `location` made absolute and lexically normal: "." and ".." resolved by name, no trailing
/// "/". Links are not resolved, so a folder added through a link keeps the link's name.
fs::path normalizedLocation(const fs::path& location) {
    std::error_code error;
    fs::path absolute = fs::absolute(location, error);
    if (error) {
        absolute = location;
    }
    fs::path normal = absolute.lexically_normal();
    if (normal.has_relative_path() && !normal.has_filename()) {
        normal = normal.parent_path();  // "/a/b/" names the folder "/a/b"
    }
    return normal;
}

}  // namespace

std::vector<CollectedFile> collectFiles(std::span<const fs::path> locations) {
    std::vector<CollectedFile> collected;
    for (const auto& given : locations) {
        const fs::path location = normalizedLocation(given);
        std::error_code error;
        const auto status = fs::status(location, error);
        if (!error && fs::is_directory(status)) {
            collectFolder(location, collected);
        } else if (isAcceptedImageLocation(location)) {
            collected.push_back(CollectedFile{location, std::nullopt});
        }
    }
    return collected;
}

}  // namespace ketro
