#include "camera/thumbnail_disk_cache.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QPointer>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "camera/camera_dispatch.h"
#include "camera/thumbnail_cache_location.h"
#include "camera/thumbnail_image.h"
#include "platform/file_bytes.h"
#include "platform/own_folder.h"
#include "platform/standard_folders.h"
#include "settings/user_settings.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSecondsPerDay = 86400;

// The statement texts are kept exactly as the cache has always issued them.
constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS thumbnails (key TEXT PRIMARY KEY, data BLOB NOT NULL, "
    "created_at INTEGER NOT NULL)";
constexpr std::string_view kInsertOrReplace =
    "    INSERT OR REPLACE INTO thumbnails (key, data, created_at)\n    VALUES (?, ?, ?)";
constexpr std::string_view kInsertOrIgnore =
    "    INSERT OR IGNORE INTO thumbnails (key, data, created_at)\n    VALUES (?, ?, ?)";
constexpr std::string_view kImageUnlimited = "    SELECT data FROM thumbnails WHERE key = ?";
constexpr std::string_view kImageWindow =
    "    SELECT data FROM thumbnails\n    WHERE key = ? AND created_at > ?";
constexpr std::string_view kLoadAllUnlimited = "SELECT key, data FROM thumbnails";
constexpr std::string_view kLoadAllWindow = "    SELECT key, data FROM thumbnails WHERE created_at > ?";
constexpr std::string_view kAllKeysUnlimited = "SELECT key FROM thumbnails";
constexpr std::string_view kAllKeysWindow = "    SELECT key FROM thumbnails WHERE created_at > ?";
constexpr std::string_view kPruneWindow = "DELETE FROM thumbnails WHERE created_at <= ?";
constexpr std::string_view kDeleteAll = "DELETE FROM thumbnails";

/// The form of the keys the rows hold, kept as the database's user version. Rows of another form
/// (0: keys without the file's folder, written before the version was kept) are dropped when the
/// database is opened: a key of another form could name another file, and a miss only costs a
/// thumbnail fetched again.
constexpr std::int64_t kKeyFormat = 1;

std::int64_t systemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<QString> storedPolicy() {
    return UserSettings::standard().cacheRetentionPolicy();
}

/// Whether a SQLite result says that the file is no database or a damaged one.
bool isDamage(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

/// Empties a table whose keys are of another form than kKeyFormat and marks it with kKeyFormat;
/// inside the caller's write transaction. False on any error.
bool dropRowsOfOtherKeyFormats(SqliteConnection& writer) {
    auto version = writer.prepare("PRAGMA user_version");
    if (!version || version->step() != SQLITE_ROW) {
        return false;
    }
    if (version->int64Column(0) == kKeyFormat) {
        return true;
    }
    version.reset();
    return writer.execute(kDeleteAll) &&
           writer.execute("PRAGMA user_version = " + std::to_string(kKeyFormat));
}

/// Runs one insert statement with key, bytes and time in a write transaction of its own; the
/// SQLite code of a failure, SQLITE_OK on success.
int writeRowCode(SqliteConnection& writer, std::string_view sql, const QString& key, const QByteArray& bytes,
                 std::int64_t createdAt) {
    SqliteTransaction transaction(writer);
    if (!transaction.began()) {
        return writer.lastError();
    }
    auto statement = writer.prepare(sql);
    if (!statement || !statement->bindText(1, key) || !statement->bindBlob(2, bytes) ||
        !statement->bindInt64(3, createdAt)) {
        return writer.lastError();
    }
    if (const int status = statement->step(); status != SQLITE_DONE) {
        return status;
    }
    return transaction.commit() ? SQLITE_OK : writer.lastError();
}

}  // namespace

ThumbnailDiskCache::ThumbnailDiskCache(Options options)
    : path_(std::move(options.databasePath)),
      legacyFolder_(std::move(options.legacyFolder)),
      policy_(options.policy ? std::move(options.policy) : PolicyReader(storedPolicy)),
      clock_(options.clock ? std::move(options.clock) : Clock(systemNow)),
      busyTimeoutMs_(options.busyTimeoutMs) {}

int ThumbnailDiskCache::openWriterLocked() const {
    std::error_code ignored;
    fs::create_directories(path_.parent_path(), ignored);
    // Only a regular file is taken as the database, or one made where nothing is: SQLite would wait
    // for ever on a named pipe and write into a device that a link in the database's place leads to.
    struct stat reached {};
    if (::stat(path_.c_str(), &reached) == 0 ? !S_ISREG(reached.st_mode) : errno != ENOENT) {
        return SQLITE_CANTOPEN;
    }
    auto connection = SqliteConnection::open(path_, SqliteConnection::Mode::readWriteCreate, busyTimeoutMs_);
    if (!connection) {
        return SQLITE_CANTOPEN;
    }
    // WAL lets readers run while the writer works. Its result tells whether the file is a database
    // at all; a database that refuses WAL for another reason still works.
    if (!connection->execute("PRAGMA journal_mode=WAL") && isDamage(connection->lastError())) {
        return connection->lastError();
    }
    // With WAL, NORMAL loses at most the last thumbnails on a power cut, never the database.
    static_cast<void>(connection->execute("PRAGMA synchronous=NORMAL"));
    {
        SqliteTransaction transaction(*connection);
        if (!transaction.began() || !connection->execute(kCreateTable) ||
            !dropRowsOfOtherKeyFormats(*connection) || !transaction.commit()) {
            return connection->lastError() == SQLITE_OK ? SQLITE_ERROR : connection->lastError();
        }
    }
    writer_ = std::move(connection);
    return SQLITE_OK;
}

bool ThumbnailDiskCache::ensureOpenLocked() const {
    if (writer_) {
        return true;
    }
    if (path_.empty() || (retryAt_ && now() < *retryAt_)) {
        return false;
    }
    int code = openWriterLocked();
    if (isDamage(code)) {
        // Not a database, or a damaged one: it is only a cache.
        discardDatabaseLocked();
        code = openWriterLocked();
    }
    if (code != SQLITE_OK) {
        // Held by another process, or a folder that cannot be written: both may pass.
        retryAt_ = now() + kRetrySeconds;
        return false;
    }
    retryAt_.reset();
    if (legacyFolder_ && !migrated_) {
        migrated_ = true;
        migrateLegacyFolderLocked(*legacyFolder_);
    }
    return true;
}

void ThumbnailDiskCache::discardDatabaseLocked() const {
    writer_.reset();
    // The database and its side files by their own names, and only as regular files: a link in
    // their place is the user's and stays (the cache then stays empty).
    const std::optional<OwnFolder> folder = OwnFolder::openAsReached(path_.parent_path());
    if (!folder) {
        return;
    }
    const std::string name = path_.filename().string();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        folder->removeNamedFile(name + suffix);
    }
}

void ThumbnailDiskCache::recoverFromDamage(int code) const {
    if (!isDamage(code)) {
        return;
    }
    const std::lock_guard lock(writerMutex_);
    discardDatabaseLocked();
    retryAt_.reset();
    static_cast<void>(ensureOpenLocked());
}

ThumbnailDiskCache::~ThumbnailDiskCache() = default;

ThumbnailDiskCache& ThumbnailDiskCache::shared() {
    static ThumbnailDiskCache cache([] {
        Options options;
        // A cache under the cache folder; the data folder held it in earlier versions.
        const auto folder = dataHome();
        if (const auto cacheFolder = cacheHome()) {
            options.databasePath = thumbnailDatabasePath(*cacheFolder, folder);
        }
        if (folder) {
            options.legacyFolder = *folder / "thumbnails";
        }
        return options;
    }());
    return cache;
}

bool ThumbnailDiskCache::isOpen() const {
    const std::lock_guard lock(writerMutex_);
    return writer_.has_value();
}

std::int64_t ThumbnailDiskCache::now() const {
    return clock_();
}

ThumbnailDiskCache::Window ThumbnailDiskCache::window() const {
    const std::optional<int> days = retentionDays(effectiveRetentionPolicy(policy_()));
    if (!days) {
        return {};
    }
    if (*days == 0) {
        return {true, std::nullopt};
    }
    return {false, now() - static_cast<std::int64_t>(*days) * kSecondsPerDay};
}

std::optional<SqliteConnection> ThumbnailDiskCache::openReader() const {
    {
        const std::lock_guard lock(writerMutex_);
        if (!ensureOpenLocked()) {
            return std::nullopt;
        }
    }
    return SqliteConnection::open(path_, SqliteConnection::Mode::readOnly, busyTimeoutMs_);
}

void ThumbnailDiskCache::store(const QString& key, const QImage& image) {
    if (image.isNull()) {
        return;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return;
    }
    insertOrReplace(key, bytes);
}

void ThumbnailDiskCache::insertOrReplace(const QString& key, const QByteArray& pngBytes) {
    const std::int64_t createdAt = now();
    int code = SQLITE_OK;
    {
        const std::lock_guard lock(writerMutex_);
        if (!ensureOpenLocked()) {
            return;
        }
        code = writeRowCode(*writer_, kInsertOrReplace, key, pngBytes, createdAt);
    }
    recoverFromDamage(code);
}

std::optional<QImage> ThumbnailDiskCache::image(const QString& key) const {
    const Window current = window();
    if (current.readsNothing) {
        return std::nullopt;
    }
    auto reader = openReader();
    if (!reader) {
        return std::nullopt;
    }
    auto statement = reader->prepare(current.cutoff ? kImageWindow : kImageUnlimited);
    if (!statement || !statement->bindText(1, key) ||
        (current.cutoff && !statement->bindInt64(2, *current.cutoff))) {
        const int code = reader->lastError();
        statement.reset();
        reader.reset();
        recoverFromDamage(code);
        return std::nullopt;
    }
    const int status = statement->step();
    if (status != SQLITE_ROW) {
        statement.reset();
        reader.reset();
        recoverFromDamage(status);
        return std::nullopt;
    }
    const QByteArray bytes = statement->blobColumn(0);
    QImage decoded = decodeThumbnailBytes(bytes);
    if (decoded.isNull()) {
        return std::nullopt;
    }
    return decoded;
}

QHash<QString, QByteArray> ThumbnailDiskCache::loadAll() const {
    const Window current = window();
    if (current.readsNothing) {
        return {};
    }
    auto reader = openReader();
    if (!reader) {
        return {};
    }
    auto statement = reader->prepare(current.cutoff ? kLoadAllWindow : kLoadAllUnlimited);
    if (!statement || (current.cutoff && !statement->bindInt64(1, *current.cutoff))) {
        const int code = reader->lastError();
        statement.reset();
        reader.reset();
        recoverFromDamage(code);
        return {};
    }
    QHash<QString, QByteArray> rows;
    for (int status = statement->step(); status != SQLITE_DONE; status = statement->step()) {
        if (status != SQLITE_ROW) {
            statement.reset();
            reader.reset();
            recoverFromDamage(status);
            return {};
        }
        if (statement->isNull(0) || statement->isNull(1)) {
            continue;
        }
        rows.insert(statement->textColumn(0), statement->blobColumn(1));
    }
    return rows;
}

QStringList ThumbnailDiskCache::allKeys() const {
    const Window current = window();
    if (current.readsNothing) {
        return {};
    }
    auto reader = openReader();
    if (!reader) {
        return {};
    }
    auto statement = reader->prepare(current.cutoff ? kAllKeysWindow : kAllKeysUnlimited);
    if (!statement || (current.cutoff && !statement->bindInt64(1, *current.cutoff))) {
        const int code = reader->lastError();
        statement.reset();
        reader.reset();
        recoverFromDamage(code);
        return {};
    }
    QStringList keys;
    for (int status = statement->step(); status != SQLITE_DONE; status = statement->step()) {
        if (status != SQLITE_ROW) {
            statement.reset();
            reader.reset();
            recoverFromDamage(status);
            return {};
        }
        keys.append(statement->textColumn(0));
    }
    return keys;
}

void ThumbnailDiskCache::prune() {
    const Window current = window();
    if (current.readsNothing) {
        deleteAllAndCompact(false);
        return;
    }
    if (!current.cutoff) {
        return;
    }
    int code = SQLITE_OK;
    {
        const std::lock_guard lock(writerMutex_);
        if (!ensureOpenLocked()) {
            return;
        }
        SqliteTransaction transaction(*writer_);
        if (!transaction.began()) {
            return;
        }
        auto statement = writer_->prepare(kPruneWindow);
        if (!statement || !statement->bindInt64(1, *current.cutoff)) {
            return;
        }
        code = statement->step();
        if (code == SQLITE_DONE) {
            static_cast<void>(transaction.commit());
        }
    }
    recoverFromDamage(code);
}

void ThumbnailDiskCache::clearAll() {
    deleteAllAndCompact(true);
}

void ThumbnailDiskCache::clearAllInBackground(QObject* context, std::function<void()> done) {
    const QPointer<QObject> receiver(context);
    runInBackground([this, receiver, done = std::move(done)]() mutable {
        clearAll();
        postToGuiThread(receiver, std::move(done));
    });
}

void ThumbnailDiskCache::deleteAllAndCompact(bool recreateOnFailure) {
    const std::lock_guard lock(writerMutex_);
    if (recreateOnFailure) {
        // The user asked for an empty cache: a pending retry does not wait.
        retryAt_.reset();
    }
    const bool opened = ensureOpenLocked();
    int code = SQLITE_CANTOPEN;
    if (opened) {
        // In WAL mode VACUUM writes the compacted pages into the journal; the checkpoint copies
        // them back and cuts the journal so that the file sizes on disk really drop.
        if (writer_->execute(kDeleteAll) && writer_->execute("VACUUM") &&
            writer_->execute("PRAGMA wal_checkpoint(TRUNCATE)")) {
            return;
        }
        code = writer_->lastError();
    }
    // A damaged file, or one that could not be emptied when the user asked for it: it is only a
    // cache, so it is made anew.
    if (isDamage(code) || recreateOnFailure) {
        discardDatabaseLocked();
        retryAt_.reset();
        static_cast<void>(ensureOpenLocked());
    }
}

std::int64_t ThumbnailDiskCache::databaseFileSize() const {
    struct stat info {};
    if (path_.empty() || ::stat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0;
    }
    return static_cast<std::int64_t>(info.st_size);
}

void ThumbnailDiskCache::migrateLegacyFolderLocked(const fs::path& folder) const {
    // The earlier cache's own folder, never a link in its place: what a link leads to is the user's,
    // and nothing of it is taken in or removed.
    const std::optional<OwnFolder> legacy = OwnFolder::open(folder);
    if (!legacy) {
        return;
    }
    for (const std::string& name : legacy->entryNames().value_or(std::vector<std::string>())) {
        // The earlier cache made one regular "<key>.png" file per thumbnail, and nothing else.
        const std::optional<struct stat> status = legacy->entryStatus(name);
        if (fs::path(name).extension() != ".png" || !status || !S_ISREG(status->st_mode)) {
            continue;
        }
        QString key = QString::fromStdString(fs::path(name).stem().string());
        key.replace(QLatin1Char('_'), QLatin1Char('/'));
        if (const auto bytes = readFileBytes(folder / name)) {
            const QByteArray data(reinterpret_cast<const char*>(bytes->data()),
                                  static_cast<qsizetype>(bytes->size()));
            static_cast<void>(writeRowCode(*writer_, kInsertOrIgnore, key, data, now()));
        }
        legacy->removeFile(name, FileIdentity{status->st_dev, status->st_ino});
    }
    // Only once nothing else is left in it: a file the user put there keeps it.
    if (const std::optional<OwnFolder> parent = OwnFolder::openAsReached(folder.parent_path())) {
        parent->removeEmptyFolder(folder.filename().string());
    }
}

}  // namespace ketro
