#pragma once

#include <filesystem>
#include <optional>

namespace ketro {

/// Where the camera thumbnail database lies: `cacheFolder`/thumbnails.db (the program's cache
/// folder, whose contents may be deleted at any time). A database that an earlier version kept in
/// `oldFolder` (the program's data folder) is moved there first, once: its write-ahead log and
/// shared-memory files before it, so that a start cut short between two moves finishes the move
/// at the next start and the log always ends beside its database. When the cache folder already
/// has a database, or a move fails (another file system), nothing is moved and nothing removed;
/// after a failed move the old database stays in use where it is. Never throws but std::bad_alloc.
[[nodiscard]] std::filesystem::path thumbnailDatabasePath(
    const std::filesystem::path& cacheFolder, const std::optional<std::filesystem::path>& oldFolder);

}  // namespace ketro
