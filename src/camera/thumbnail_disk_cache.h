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
///
/// The database is opened by the first operation that needs it, never by the constructor, so that
/// the process's cache can be made on the GUI thread while every database access runs on others.
/// The cache recovers: a file that is not a database, or whose pages are damaged (found when
/// opening, reading, writing or clearing), is deleted (it is only a cache) and an empty one is
/// made; a database another process holds, a folder that cannot be written, or a link in the
/// database's place that leads to no database (never deleted: it is the user's), leaves the cache
/// empty and keeping nothing for now, and the next operation after kRetrySeconds tries again.
///
/// The database keeps the form of its keys as its user version: a database written with keys of
/// an earlier form (which named no folder) opens as usual and drops those rows, so that no old key
/// can ever name another file's thumbnail.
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
        /// A folder of PNG files from an earlier form of the cache, migrated once: its regular
        /// "*.png" files are taken in and removed, and the folder goes once nothing else is in it.
        /// A link in its place is the user's: nothing is taken in or removed through it.
        std::optional<std::filesystem::path> legacyFolder;
        PolicyReader policy;  ///< default: the user setting "cacheRetentionPolicy"
        Clock clock;          ///< default: the system clock
        /// How long a statement waits for another connection's lock before it fails.
        int busyTimeoutMs = SqliteConnection::kDefaultBusyTimeoutMs;
    };

    /// Seconds after a failed opening before the next operation tries again.
    static constexpr std::int64_t kRetrySeconds = 10;

    /// Keeps the options; touches no file. The first operation opens or creates the database (with
    /// its folder), creates the table and runs the legacy migration.
    explicit ThumbnailDiskCache(Options options);
    ThumbnailDiskCache(const ThumbnailDiskCache&) = delete;
    ThumbnailDiskCache& operator=(const ThumbnailDiskCache&) = delete;
    ~ThumbnailDiskCache();

    /// The process's cache: "thumbnails.db" in the program's cache folder (moved there from the
    /// data folder once: thumbnailDatabasePath()), legacy folder "thumbnails" in the data folder. Created by
    /// the first caller; concurrent first callers wait.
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
    /// Deletes every row and compacts the file; when that fails (a damaged file, another process's
    /// lock) the database file is deleted and made anew, so the cache ends empty and working
    /// wherever its folder can be written. Blocks; callers on the GUI thread use
    /// clearAllInBackground().
    void clearAll();
    /// Runs clearAll() on a background thread, then `done` on the GUI thread when `context` still
    /// exists (the Settings window re-reads the size there). GUI thread.
    void clearAllInBackground(QObject* context, std::function<void()> done);

    /// Size of the database file itself in bytes; 0 when it cannot be read.
    [[nodiscard]] std::int64_t databaseFileSize() const;
    [[nodiscard]] const std::filesystem::path& databasePath() const noexcept { return path_; }
    /// Whether the database is open now (an operation opens it); an unopened cache keeps nothing.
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
    /// Opens the writer when it is not open and no retry is pending; the caller holds writerMutex_.
    bool ensureOpenLocked() const;
    /// One attempt to open the writer and create the table; the SQLite code of the failure.
    [[nodiscard]] int openWriterLocked() const;
    /// Closes the writer and deletes the database file with its journals; the caller holds
    /// writerMutex_.
    void discardDatabaseLocked() const;
    /// A read or write found the file damaged: start an empty database.
    void recoverFromDamage(int code) const;
    /// DELETE FROM thumbnails, then VACUUM and a WAL checkpoint so the file really shrinks.
    void deleteAllAndCompact(bool recreateOnFailure);
    void migrateLegacyFolderLocked(const std::filesystem::path& folder) const;

    std::filesystem::path path_;
    std::optional<std::filesystem::path> legacyFolder_;
    PolicyReader policy_;
    Clock clock_;
    int busyTimeoutMs_;
    mutable std::mutex writerMutex_;
    mutable std::optional<SqliteConnection> writer_;
    /// When the last opening failed for a reason that may pass (a lock, the folder): the time from
    /// which the next operation tries again.
    mutable std::optional<std::int64_t> retryAt_;
    mutable bool migrated_ = false;
};

}  // namespace ketro
