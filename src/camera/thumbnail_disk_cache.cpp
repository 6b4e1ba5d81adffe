#include "camera/thumbnail_disk_cache.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QPointer>
#include <chrono>
#include <system_error>

#include "camera/camera_dispatch.h"
#include "camera/thumbnail_image.h"
#include "platform/file_bytes.h"
#include "platform/standard_folders.h"
#include "settings/settings_keys.h"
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

std::int64_t systemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<QString> storedPolicy() {
    return UserSettings::standard().stringValue(settings_keys::cacheRetentionPolicy);
}

/// Runs one insert statement with key, bytes and time in a write transaction of its own.
bool writeRow(SqliteConnection& writer, std::string_view sql, const QString& key, const QByteArray& bytes,
              std::int64_t createdAt) {
    SqliteTransaction transaction(writer);
    if (!transaction.began()) {
        return false;
    }
    auto statement = writer.prepare(sql);
    if (!statement || !statement->bindText(1, key) || !statement->bindBlob(2, bytes) ||
        !statement->bindInt64(3, createdAt) || statement->step() != SQLITE_DONE) {
        return false;
    }
    return transaction.commit();
}

}  // namespace

ThumbnailDiskCache::ThumbnailDiskCache(Options options)
    : path_(std::move(options.databasePath)),
      policy_(options.policy ? std::move(options.policy) : PolicyReader(storedPolicy)),
      clock_(options.clock ? std::move(options.clock) : Clock(systemNow)) {
    if (path_.empty()) {
        return;
    }
    std::error_code ignored;
    fs::create_directories(path_.parent_path(), ignored);
    auto connection = SqliteConnection::open(path_, SqliteConnection::Mode::readWriteCreate);
    if (!connection) {
        return;
    }
    // WAL lets readers run while the writer works; a database that refuses it still works.
    static_cast<void>(connection->execute("PRAGMA journal_mode=WAL"));
    // With WAL, NORMAL loses at most the last thumbnails on a power cut, never the database.
    static_cast<void>(connection->execute("PRAGMA synchronous=NORMAL"));
    {
        SqliteTransaction transaction(*connection);
        if (!transaction.began() || !connection->execute(kCreateTable) || !transaction.commit()) {
            return;
        }
    }
    writer_ = std::move(connection);
    if (options.legacyFolder) {
        migrateLegacyFolder(*options.legacyFolder);
    }
}

ThumbnailDiskCache::~ThumbnailDiskCache() = default;

ThumbnailDiskCache& ThumbnailDiskCache::shared() {
    static ThumbnailDiskCache cache([] {
        Options options;
        if (const auto folder = dataHome()) {
            options.databasePath = *folder / "thumbnails.db";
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
    if (!isOpen()) {
        return std::nullopt;
    }
    return SqliteConnection::open(path_, SqliteConnection::Mode::readOnly);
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
    const std::lock_guard lock(writerMutex_);
    if (writer_) {
        static_cast<void>(writeRow(*writer_, kInsertOrReplace, key, pngBytes, createdAt));
    }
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
        (current.cutoff && !statement->bindInt64(2, *current.cutoff)) || statement->step() != SQLITE_ROW) {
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
        return {};
    }
    QHash<QString, QByteArray> rows;
    for (int status = statement->step(); status != SQLITE_DONE; status = statement->step()) {
        if (status != SQLITE_ROW) {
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
        return {};
    }
    QStringList keys;
    for (int status = statement->step(); status != SQLITE_DONE; status = statement->step()) {
        if (status != SQLITE_ROW) {
            return {};
        }
        keys.append(statement->textColumn(0));
    }
    return keys;
}

void ThumbnailDiskCache::prune() {
    const Window current = window();
    if (current.readsNothing) {
        deleteAllAndCompact();
        return;
    }
    if (!current.cutoff) {
        return;
    }
    const std::lock_guard lock(writerMutex_);
    if (!writer_) {
        return;
    }
    SqliteTransaction transaction(*writer_);
    if (!transaction.began()) {
        return;
    }
    auto statement = writer_->prepare(kPruneWindow);
    if (statement && statement->bindInt64(1, *current.cutoff) && statement->step() == SQLITE_DONE) {
        static_cast<void>(transaction.commit());
    }
}

void ThumbnailDiskCache::clearAll() {
    deleteAllAndCompact();
}

void ThumbnailDiskCache::clearAllInBackground(QObject* context, std::function<void()> done) {
    const QPointer<QObject> receiver(context);
    runInBackground([this, receiver, done = std::move(done)]() mutable {
        clearAll();
        postToGuiThread(receiver, std::move(done));
    });
}

void ThumbnailDiskCache::deleteAllAndCompact() {
    const std::lock_guard lock(writerMutex_);
    if (!writer_ || !writer_->execute(kDeleteAll)) {
        return;
    }
    if (writer_->execute("VACUUM")) {
        // In WAL mode VACUUM writes the compacted pages into the journal; copy them back and cut the
        // journal so that the file sizes on disk really drop.
        static_cast<void>(writer_->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
}

std::int64_t ThumbnailDiskCache::databaseFileSize() const {
    struct stat info {};
    if (path_.empty() || ::stat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0;
    }
    return static_cast<std::int64_t>(info.st_size);
}

void ThumbnailDiskCache::migrateLegacyFolder(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error))) {
        return;
    }
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    for (const fs::path& entry : entries) {
        if (entry.extension() != ".png") {
            continue;
        }
        QString key = QString::fromStdString(entry.stem().string());
        key.replace(QLatin1Char('_'), QLatin1Char('/'));
        if (const auto bytes = readFileBytes(entry)) {
            const QByteArray data(reinterpret_cast<const char*>(bytes->data()),
                                  static_cast<qsizetype>(bytes->size()));
            const std::int64_t createdAt = now();
            const std::lock_guard lock(writerMutex_);
            static_cast<void>(writeRow(*writer_, kInsertOrIgnore, key, data, createdAt));
        }
        std::error_code ignored;
        fs::remove(entry, ignored);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace ketro
