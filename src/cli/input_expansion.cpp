/*
 * Turns one command-line path into the accepted input files it names. It keeps a single file or
 * each file met in the folder walk, filtered by lower-cased extension against the accepted set.
 */
#include "cli/input_expansion.h"

#include "model/extension_tables.h"
#include "platform/file_extension.h"
#include "platform/folder_walk.h"

namespace ketro::cli {

namespace fs = std::filesystem;

std::vector<fs::path> expandInputPath(const std::string& path) {
    std::vector<fs::path> files;
    std::error_code error;
    const fs::path location = fs::absolute(fs::path(path), error);
    // A path that cannot be made absolute, or that names nothing, yields an empty list. prepareRun
    // reports only when every input comes back empty.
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
    walkFolder(location, [&](const fs::directory_entry& entry) {
        if (accepted.contains(lowerCaseExtension(entry.path()))) {
            files.push_back(entry.path());
        }
    });
    return files;
}

}  // namespace ketro::cli
