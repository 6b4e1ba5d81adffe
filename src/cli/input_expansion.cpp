#include "cli/input_expansion.h"

#include "model/extension_tables.h"
#include "platform/file_extension.h"
#include "platform/private_temporary_name.h"

namespace ketro::cli {

namespace fs = std::filesystem;

std::vector<fs::path> expandInputPath(const std::string& path) {
    std::vector<fs::path> files;
    std::error_code error;
    const fs::path location = fs::absolute(fs::path(path), error);
    if (error) {
        return files;
    }
    const fs::file_status status = fs::status(location, error);  // follows a named link
    if (error || !fs::exists(status)) {
        return files;
    }
    const auto& accepted = acceptedInputExtensions();
    if (!fs::is_directory(status)) {
        if (accepted.contains(lowerCaseExtension(location))) {
            files.push_back(location);
        }
        return files;
    }
    // Depth-first, each folder's entries in the order the system lists them, entering a
    // sub-folder when it is met. Folder links inside the walk are not entered.
    std::vector<fs::directory_iterator> stack;
    stack.emplace_back(location, error);
    if (error) {
        return files;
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
            // The rest of this folder cannot be listed: leave it and go on with its parent.
            error.clear();
            walk = fs::directory_iterator();
        }
        // Another conversion's unfinished output is never an input.
        if (accepted.contains(lowerCaseExtension(entry.path())) &&
            !isPrivateTemporaryName(entry.path().filename().string())) {
            files.push_back(entry.path());
        }
        std::error_code typeError;
        // An automation run's staging folder holds that run's unfinished results: not entered.
        if (entry.is_directory(typeError) && !entry.is_symlink(typeError) &&
            !isStagingFolderName(entry.path().filename().string())) {
            fs::directory_iterator child(entry.path(), typeError);
            if (!typeError) {
                stack.push_back(std::move(child));
            }
        }
    }
    return files;
}

}  // namespace ketro::cli
