#include "engine/file_collection.h"

#include <system_error>

#include "engine/image_file_types.h"
#include "platform/private_temporary_name.h"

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
    // Depth first, each folder's entries in the order the system lists them, a subfolder's entries
    // right after the subfolder. Every folder is opened on its own, so a folder that cannot be
    // opened, or whose listing breaks off, costs only its own entries.
    std::vector<fs::directory_iterator> stack;
    std::error_code error;
    stack.emplace_back(base, error);
    if (error) {
        return;
    }
    while (!stack.empty()) {
        fs::directory_iterator& walk = stack.back();
        if (walk == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = *walk;
        walk.increment(error);
        if (error) {
            error.clear();
            walk = fs::directory_iterator();
        }
        std::error_code typeError;
        // Another conversion's unfinished output is never an input.
        if (entry.is_regular_file(typeError) && isAcceptedImageLocation(entry.path()) &&
            !isPrivateTemporaryName(entry.path().filename().string())) {
            if (auto relative = relativeFolderPath(base, folderName, entry.path())) {
                collected.push_back(CollectedFile{entry.path(), std::move(relative)});
            }
        }
        // symlink_status: a link to a folder is listed as a link and never entered. Nor is an
        // automation run's staging folder: it holds that run's unfinished results.
        if (fs::is_directory(entry.symlink_status(typeError)) &&
            !isStagingFolderName(entry.path().filename().string())) {
            fs::directory_iterator child(entry.path(), typeError);
            if (!typeError) {
                stack.push_back(std::move(child));
            }
        }
    }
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
