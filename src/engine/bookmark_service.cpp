/*
 * Stores one output folder in the user settings as the raw native bytes of its absolute, lexically
 * normal path, and reads it back. restore() returns the folder only when the stored text is
 * non-empty, holds no NUL byte, is absolute and still names a directory. The start and stop access
 * pair does no work, and the start always grants access.
 */
#include "engine/bookmark_service.h"

#include <QByteArray>
#include <string>

namespace ketro {

BookmarkService& BookmarkService::shared() {
    // A function-local static, so it is built once, on the first call, over the process-wide
    // settings. The language makes that first build thread-safe.
    static BookmarkService service(UserSettings::standard());
    return service;
}

std::error_code BookmarkService::save(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::error_code error;
    // lexically_normal folds "." and "..", so equal folders store equal texts. For example,
    // "out/./a/../b" with /work as the current directory becomes /work/out/b.
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error).lexically_normal();
    if (error) {
        return error;
    }
    const std::string& native = absolute.native();
    settings_.setOutputFolderBookmark(QByteArray(native.data(), static_cast<qsizetype>(native.size())));
    return {};
}

std::optional<std::filesystem::path> BookmarkService::restore() const {
    const std::optional<QByteArray> stored = settings_.outputFolderBookmark();
    // A stored value that is refused here is left in the settings and is not cleared.
    if (!stored || stored->isEmpty() || stored->contains('\0')) {
        return std::nullopt;
    }
    std::filesystem::path folder(std::string(stored->constData(), static_cast<std::size_t>(stored->size())));
    if (!folder.is_absolute()) {
        return std::nullopt;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error) || error) {
        return std::nullopt;
    }
    return folder;
}

bool BookmarkService::startAccessing(const std::filesystem::path& /*folder*/) const {
    return true;
}

void BookmarkService::stopAccessing(const std::filesystem::path& /*folder*/) const {}

}  // namespace ketro
