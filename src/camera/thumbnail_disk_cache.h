#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "camera/cache_retention_policy.h"
#include "camera/sqlite_database.h"

namespace ketro {

/// The persistent store of camera thumbnails: PNG bytes keyed by text, each row stamped with the
/// time (whole seconds since 1970) it was last written, in the SQLite table `thumbnails`.
///
/// Every operation may be called from any thread at the same time and blocks its caller for the
/// database work. Writes go through one writer connection behind a lock; every read opens its own
/// read-only connection, so reads run beside the writer (WAL journal). No operation throws or
/// reports an error: failed reads give empty results, failed writes leave the database as it was.
/// A database that cannot be opened behaves as an empty cache that keeps nothing.
///
/// How long rows count is the retention policy, read afresh on every read and prune: a row is in
/// the window when its time is strictly later than now minus the policy's days; `never` reads
/// nothing (and runs no query); `forever` has no window. Writes ignore the policy.
class ThumbnailDiskCache final {
  public:
    /// Reads the stored retention policy (none when absent or not text).
    using PolicyReader = std::function<std::optional<QString>()>;
    /// The current time in whole seconds since 1970.
    using Clock = std::function<std::int64_t()>;

    struct Options {
        std::filesystem::path databasePath;
        /// A folder of PNG files from an earlier form of the cache, migrated once and removed.
        std::optional<std::filesystem::path> legacyFolder;
        PolicyReader policy;  ///< default: the user setting "cacheRetentionPolicy"
        Clock clock;          ///< default: the system clock
    };

    /// Opens or creates the database (with its folder), creates the table and runs the legacy
    /// migration.
    explicit ThumbnailDiskCache(Options options);
    ThumbnailDiskCache(const ThumbnailDiskCache&) = delete;
    ThumbnailDiskCache& operator=(const ThumbnailDiskCache&) = delete;
    ~ThumbnailDiskCache();

    /// The process's cache: "thumbnails.db" in the program's data folder, legacy folder
    /// "thumbnails" beside it. Created by the first caller; concurrent first callers wait.
    [[nodiscard]] static ThumbnailDiskCache& shared();

    /// Encodes `image` as PNG and writes it as insertOrReplace() does; nothing when encoding fails.
    void store(const QString& key, const QImage& image);
    /// Inserts the row of `key` or replaces it, stamped now, in one write transaction.
    void insertOrReplace(const QString& key, const QByteArray& pngBytes);

    /// The row's bytes decoded, when the row exists within the window and decodes.
    [[nodiscard]] std::optional<QImage> image(const QString& key) const;
    /// Key to bytes of every row within the window.
    [[nodiscard]] QHash<QString, QByteArray> loadAll() const;
    /// Keys of every row within the window, in the order SQLite returns them.
    [[nodiscard]] QStringList allKeys() const;

    /// Deletes the rows outside the window. With `never` it deletes every row and compacts the
    /// file; with `forever` it does nothing.
    void prune();
    /// Deletes every row and compacts the file. Blocks; callers on the GUI thread use
    /// clearAllInBackground().
    void clearAll();
    /// Runs clearAll() on a background thread, then `done` on the GUI thread when `context` still
    /// exists (the Settings window re-reads the size there). GUI thread.
    void clearAllInBackground(QObject* context, std::function<void()> done);

    /// Size of the database file itself in bytes; 0 when it cannot be read.
    [[nodiscard]] std::int64_t databaseFileSize() const;
    [[nodiscard]] const std::filesystem::path& databasePath() const noexcept { return path_; }
    /// Whether the database was opened; an unopened cache keeps nothing.
    [[nodiscard]] bool isOpen() const;

  private:
    /// The retention window now: none = read nothing; a cut-off; or unlimited.
    struct Window {
        bool readsNothing = false;
        std::optional<std::int64_t> cutoff;  ///< absent: no limit
    };
    [[nodiscard]] Window window() const;
    [[nodiscard]] std::int64_t now() const;
    [[nodiscard]] std::optional<SqliteConnection> openReader() const;
    /// DELETE FROM thumbnails, then VACUUM and a WAL checkpoint so the file really shrinks.
    void deleteAllAndCompact();
    void migrateLegacyFolder(const std::filesystem::path& folder);

    std::filesystem::path path_;
    PolicyReader policy_;
    Clock clock_;
    mutable std::mutex writerMutex_;
    std::optional<SqliteConnection> writer_;
};

}  // namespace ketro
