/*
 * Turns dropped data into local filesystem paths and filters them. Only local-file URLs are taken,
 * and of those only accepted image locations or directories are kept, in the order dropped.
 */
#include "ui/drop_filter.h"

#include <QUrl>
#include <system_error>

#include "engine/image_file_types.h"

namespace ketro {

std::vector<std::filesystem::path> acceptDroppedLocations(const std::vector<std::filesystem::path>& dropped) {
    std::vector<std::filesystem::path> accepted;
    for (const std::filesystem::path& location : dropped) {
        // A location that passes the image check is kept without the directory test.
        if (isAcceptedImageLocation(location)) {
            accepted.push_back(location);
            continue;
        }
        std::error_code error;
        // The error_code overload makes a missing or unreadable path count as not a directory
        // instead of throwing, so such paths are dropped.
        if (std::filesystem::is_directory(location, error)) {
            accepted.push_back(location);
        }
    }
    return accepted;
}

std::vector<std::filesystem::path> droppedFileLocations(const QMimeData& mime) {
    std::vector<std::filesystem::path> locations;
    if (!mime.hasUrls()) {
        return locations;
    }
    for (const QUrl& url : mime.urls()) {
        // Non-local URLs are skipped. An empty result means the drop carried nothing usable.
        if (url.isLocalFile()) {
            locations.emplace_back(url.toLocalFile().toStdString());
        }
    }
    return locations;
}

// Answers whether at least one local-file URL is present. It stops at the first one and builds no
// paths.
bool carriesFileLocations(const QMimeData& mime) {
    if (!mime.hasUrls()) {
        return false;
    }
    for (const QUrl& url : mime.urls()) {
        if (url.isLocalFile()) {
            return true;
        }
    }
    return false;
}

}  // namespace ketro
