/*
 * Decides where the thumbnail database lives, moving it from an older folder into the cache folder
 * when only the old copy exists. The target is used when there is no old folder or when anything,
 * even a dangling link, already sits at the target name. Otherwise the WAL and shared-memory
 * companions are renamed before the database itself. If any rename fails, what was moved is put
 * back and the old path is returned.
 */
#include "camera/thumbnail_cache_location.h"

#include <array>
#include <string>
#include <system_error>

namespace ketro {

std::filesystem::path thumbnailDatabasePath(const std::filesystem::path& cacheFolder,
                                            const std::optional<std::filesystem::path>& oldFolder) {
    namespace fs = std::filesystem;
    static constexpr const char* kName = "thumbnails.db";
    const fs::path target = cacheFolder / kName;
    std::error_code error;
    // symlink_status sees a link itself, so any link at the target also keeps the target.
    if (!oldFolder || fs::symlink_status(target, error).type() != fs::file_type::not_found) {
        return target;
    }
    const fs::path old = *oldFolder / kName;
    // Only a regular file at the old place is moved; a link there leaves the target in use.
    if (!fs::is_regular_file(fs::symlink_status(old, error))) {
        return target;
    }
    // Errors here are not checked. A folder that could not be made makes the first rename fail,
    // which leads to the put-back below.
    fs::create_directories(cacheFolder, error);
    // The database's companions first, the database last.
    static constexpr std::array<const char*, 3> kSuffixes{"-wal", "-shm", ""};
    std::size_t moved = 0;
    // moved ends at the index of the first failed rename, or at 3 when every rename succeeds. A
    // companion that is missing counts as done.
    for (; moved < kSuffixes.size(); ++moved) {
        const std::string name = std::string(kName) + kSuffixes[moved];
        if (fs::symlink_status(*oldFolder / name, error).type() == fs::file_type::not_found) {
            continue;
        }
        fs::rename(*oldFolder / name, cacheFolder / name, error);
        if (error) {
            break;
        }
    }
    if (moved == kSuffixes.size()) {
        return target;
    }
    // Put back what was moved, so the database keeps its log where it stays.
    for (std::size_t back = 0; back < moved; ++back) {
        const std::string name = std::string(kName) + kSuffixes[back];
        std::error_code ignored;
        if (fs::symlink_status(cacheFolder / name, ignored).type() != fs::file_type::not_found) {
            fs::rename(cacheFolder / name, *oldFolder / name, ignored);
        }
    }
    return old;
}

}  // namespace ketro
