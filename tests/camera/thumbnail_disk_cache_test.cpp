#include "camera/thumbnail_disk_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "camera/thumbnail_cache_location.h"
#include "camera/thumbnail_keys.h"
#include "support/scratch_folder.h"
#include "support/special_entries.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kNow = 1'800'000'000;

/// A cache on a scratch folder whose clock and policy the test sets.
struct CacheUnderTest {
    explicit CacheUnderTest(const fs::path& folder, std::optional<QString> policy = std::nullopt,
                            int busyTimeoutMs = SqliteConnection::kDefaultBusyTimeoutMs)
        : policyText(std::move(policy)) {
        ThumbnailDiskCache::Options options;
        options.databasePath = folder / "thumbnails.db";
        options.busyTimeoutMs = busyTimeoutMs;
        options.policy = [this] { return policyText; };
        options.clock = [this] { return clock.load(); };
        cache.emplace(std::move(options));
    }
    std::optional<QString> policyText;
    std::atomic<std::int64_t> clock{kNow};
    std::optional<ThumbnailDiskCache> cache;
};

QImage solidImage(QColor colour, int size = 8) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::set<QString> keySet(const QStringList& keys) {
    return {keys.begin(), keys.end()};
}

std::set<QString> keySet(const QHash<QString, QByteArray>& rows) {
    std::set<QString> keys;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        keys.insert(it.key());
    }
    return keys;
}

struct RetentionCase {
    const char* label;
    std::optional<QString> stored;
    std::optional<int> days;  // the window that must apply; none: no limit; 0: nothing
};

class RetentionTest : public ::testing::TestWithParam<RetentionCase> {};

// Three rows per policy: written a minute ago, exactly at the cut-off, one second before it.
// Reads must see exactly the rows strictly newer than the cut-off, and prune must delete the rest.
TEST_P(RetentionTest, ReadsAndPruneFollowTheWindow) {
    const RetentionCase& param = GetParam();
    ScratchFolder folder;
    CacheUnderTest fixture(folder.path(), param.stored);
    ThumbnailDiskCache& cache = *fixture.cache;
    const std::int64_t span = param.days.value_or(3650) == 0 ? 30 * kDay : param.days.value_or(3650) * kDay;
    const QByteArray png = pngOf(solidImage(Qt::red));
    const std::vector<std::pair<QString, std::int64_t>> rows{
        {"cam/fresh.jpg", kNow - 60}, {"cam/edge.jpg", kNow - span}, {"cam/old.jpg", kNow - span - 1}};
    for (const auto& [key, time] : rows) {
        fixture.clock = time;
        cache.insertOrReplace(key, png);
    }
    fixture.clock = kNow;

    std::set<QString> expected;
    if (!param.days) {
        expected = {"cam/fresh.jpg", "cam/edge.jpg", "cam/old.jpg"};
    } else if (*param.days > 0) {
        expected = {"cam/fresh.jpg"};
    }
    EXPECT_EQ(keySet(cache.allKeys()), expected);
    EXPECT_EQ(keySet(cache.loadAll()), expected);
    for (const auto& [key, time] : rows) {
        EXPECT_EQ(cache.image(key).has_value(), expected.count(key) == 1) << key.toStdString();
    }

    cache.prune();
    // What prune keeps is what a read with no limit sees afterwards.
    fixture.policyText = QStringLiteral("forever");
    EXPECT_EQ(keySet(cache.allKeys()), expected);
}

INSTANTIATE_TEST_SUITE_P(Policies, RetentionTest,
                         ::testing::Values(RetentionCase{"never", QStringLiteral("never"), 0},
                                           RetentionCase{"days7", QStringLiteral("7days"), 7},
                                           RetentionCase{"days30", QStringLiteral("30days"), 30},
                                           RetentionCase{"forever", QStringLiteral("forever"), std::nullopt},
                                           RetentionCase{"missing", std::nullopt, 30},
                                           RetentionCase{"unknown", QStringLiteral("90days"), 30}),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

TEST(ThumbnailDiskCache, SecondWriteReplacesImageAndRenewsTime) {
    ScratchFolder folder;
    CacheUnderTest fixture(folder.path(), QStringLiteral("7days"));
    ThumbnailDiskCache& cache = *fixture.cache;
    fixture.clock = kNow - 8 * kDay;
    cache.store("cam/a.jpg", solidImage(Qt::red));
    fixture.clock = kNow;
    EXPECT_FALSE(cache.image("cam/a.jpg"));  // aged out
    cache.store("cam/a.jpg", solidImage(Qt::blue));

    EXPECT_EQ(cache.allKeys(), QStringList{"cam/a.jpg"});
    const auto image = cache.image("cam/a.jpg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(8, 8));
    EXPECT_EQ(image->pixelColor(3, 3), QColor(Qt::blue));
}

TEST(ThumbnailCacheLocation, ADatabaseOfTheDataFolderMovesToTheCacheFolderOnceWithItsRows) {
    ScratchFolder folder;
    const fs::path data = folder / "data";
    const fs::path cacheFolder = folder / "cache";
    {
        CacheUnderTest old(data);
        old.cache->store("cam/a.jpg", solidImage(Qt::red));
    }
    const fs::path path = thumbnailDatabasePath(cacheFolder, data);
    EXPECT_EQ(path, cacheFolder / "thumbnails.db");
    EXPECT_FALSE(fs::exists(data / "thumbnails.db"));
    CacheUnderTest moved(cacheFolder);
    const auto image = moved.cache->image("cam/a.jpg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(3, 3), QColor(Qt::red));
}

TEST(ThumbnailCacheLocation, NothingIsMovedOverADatabaseOfTheCacheFolderAndAnInterruptedMoveEnds) {
    const auto write = [](const fs::path& path, const char* text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    };
    ScratchFolder folder;
    // Both folders hold a database: each stays as it is.
    write(folder / "data" / "thumbnails.db", "old");
    write(folder / "cache" / "thumbnails.db", "new");
    EXPECT_EQ(thumbnailDatabasePath(folder / "cache", folder / "data"), folder / "cache" / "thumbnails.db");
    EXPECT_EQ(testing::readText(folder / "data" / "thumbnails.db"), "old");
    EXPECT_EQ(testing::readText(folder / "cache" / "thumbnails.db"), "new");

    // A start cut short after the log moved: the database joins its log.
    write(folder / "data2" / "thumbnails.db", "database");
    write(folder / "cache2" / "thumbnails.db-wal", "log");
    EXPECT_EQ(thumbnailDatabasePath(folder / "cache2", folder / "data2"),
              folder / "cache2" / "thumbnails.db");
    EXPECT_EQ(testing::readText(folder / "cache2" / "thumbnails.db"), "database");
    EXPECT_EQ(testing::readText(folder / "cache2" / "thumbnails.db-wal"), "log");
    EXPECT_FALSE(fs::exists(folder / "data2" / "thumbnails.db"));
}

TEST(ThumbnailDiskCache, BytesThatAreNoImageGiveNoImageButStayListed) {
    ScratchFolder folder;
    CacheUnderTest fixture(folder.path(), QStringLiteral("forever"));
    ThumbnailDiskCache& cache = *fixture.cache;
    cache.insertOrReplace("cam/text.jpg", QByteArray("not an image at all"));

    EXPECT_FALSE(cache.image("cam/text.jpg"));
    EXPECT_FALSE(cache.image("cam/missing.jpg"));
    EXPECT_EQ(cache.loadAll().value("cam/text.jpg"), QByteArray("not an image at all"));
    cache.store("cam/null.jpg", QImage());  // nothing to encode: nothing written
    EXPECT_EQ(cache.allKeys(), QStringList{"cam/text.jpg"});
}

// Emptying the table must give the space back to the file system, as the Settings window shows it.
TEST(ThumbnailDiskCache, EmptyingCompactsTheFile) {
    for (const bool viaPrune : {true, false}) {
        SCOPED_TRACE(viaPrune ? "prune with never" : "clearAll");
        ScratchFolder folder;
        CacheUnderTest fixture(folder.path(), QStringLiteral("forever"));
        ThumbnailDiskCache& cache = *fixture.cache;
        QByteArray payload(16 * 1024, '\0');
        for (int i = 0; i < 300; ++i) {
            for (qsizetype b = 0; b < payload.size(); ++b) {
                payload[b] = static_cast<char>((b * 31 + i * 7) & 0xff);
            }
            cache.insertOrReplace(QString("cam/%1.jpg").arg(i), payload);
        }
        const fs::path wal = folder.path() / "thumbnails.db-wal";
        std::error_code ignored;
        const auto walSize = [&] { return fs::exists(wal) ? fs::file_size(wal, ignored) : 0; };
        ASSERT_GT(cache.databaseFileSize() + static_cast<std::int64_t>(walSize()), 4'000'000);

        if (viaPrune) {
            fixture.policyText = QStringLiteral("never");
            cache.prune();
        } else {
            QObject context;
            bool done = false;
            cache.clearAllInBackground(&context, [&] { done = true; });
            while (!done) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
        }
        EXPECT_LT(cache.databaseFileSize(), 64 * 1024);
        EXPECT_EQ(walSize(), 0U);
        fixture.policyText = QStringLiteral("forever");
        EXPECT_TRUE(cache.allKeys().isEmpty());
    }
}

TEST(ThumbnailDiskCache, UnopenableDatabaseBehavesAsEmptyCache) {
    ScratchFolder folder;
    testing::writeText(folder / "file", "a plain file where a folder should be");
    ThumbnailDiskCache::Options options;
    options.databasePath = folder / "file" / "thumbnails.db";
    options.policy = [] { return std::optional<QString>("forever"); };
    ThumbnailDiskCache cache(std::move(options));

    EXPECT_FALSE(cache.isOpen());
    cache.store("cam/a.jpg", solidImage(Qt::red));
    cache.prune();
    cache.clearAll();
    EXPECT_FALSE(cache.image("cam/a.jpg"));
    EXPECT_TRUE(cache.loadAll().isEmpty());
    EXPECT_TRUE(cache.allKeys().isEmpty());
    EXPECT_EQ(cache.databaseFileSize(), 0);
}

/// A cache on `folder` with the old cache's folder `legacy` to migrate, every row kept forever.
std::unique_ptr<ThumbnailDiskCache> cacheMigrating(const fs::path& folder, const fs::path& legacy) {
    ThumbnailDiskCache::Options options;
    options.databasePath = folder / "thumbnails.db";
    options.legacyFolder = legacy;
    options.policy = [] { return std::optional<QString>("forever"); };
    return std::make_unique<ThumbnailDiskCache>(std::move(options));
}

TEST(ThumbnailDiskCache, LegacyPngFilesAreMigratedOnceWithoutOverwriting) {
    ScratchFolder folder;
    const fs::path legacy = folder / "thumbnails";
    const QByteArray red = pngOf(solidImage(Qt::red));
    const QByteArray blue = pngOf(solidImage(Qt::blue));
    testing::writeBytes(legacy / "Cam_IMG_0001.JPG.png", {red.begin(), red.end()});
    testing::writeBytes(legacy / "Cam_kept.jpg.png", {red.begin(), red.end()});
    {
        CacheUnderTest first(folder.path(), QStringLiteral("forever"));
        first.cache->insertOrReplace("Cam/kept.jpg", blue);
    }
    const auto cache = cacheMigrating(folder.path(), legacy);

    EXPECT_EQ(keySet(cache->allKeys()), (std::set<QString>{"Cam/IMG/0001.JPG", "Cam/kept.jpg"}));
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(cache->loadAll().value("Cam/IMG/0001.JPG"), red);
    EXPECT_EQ(cache->loadAll().value("Cam/kept.jpg"), blue);
}

// The old cache made one "*.png" file per thumbnail and nothing else: whatever else is in its
// folder is the user's, and the folder stays with it.
TEST(ThumbnailDiskCache, LegacyMigrationKeepsWhatTheOldCacheDidNotMake) {
    ScratchFolder folder;
    const fs::path legacy = folder / "thumbnails";
    const QByteArray red = pngOf(solidImage(Qt::red));
    testing::writeBytes(legacy / "Cam_IMG_0001.JPG.png", {red.begin(), red.end()});
    testing::writeText(legacy / "README.txt", "the user's");
    testing::writeText(legacy / "sub" / "keep.txt", "the user's");
    testing::writeBytes(legacy / "X.PNG", {red.begin(), red.end()});
    testing::writeBytes(folder / "elsewhere.png", {red.begin(), red.end()});
    fs::create_symlink(folder / "elsewhere.png", legacy / "Cam_linked.png");
    fs::create_directories(legacy / "folder.png");

    const auto cache = cacheMigrating(folder.path(), legacy);

    EXPECT_EQ(keySet(cache->allKeys()), (std::set<QString>{"Cam/IMG/0001.JPG"}));
    EXPECT_EQ(ScratchFolder::entriesOf(legacy),
              (std::vector<std::string>{"Cam_linked.png", "README.txt", "X.PNG", "folder.png", "sub"}));
    EXPECT_EQ(testing::readText(legacy / "sub" / "keep.txt"), "the user's");
    EXPECT_TRUE(fs::exists(folder / "elsewhere.png"));
}

// With a link in the old folder's place (to the user's pictures, say), nothing it leads to is taken
// in or removed, and the link stays.
TEST(ThumbnailDiskCache, LegacyMigrationNeverGoesThroughALink) {
    ScratchFolder folder;
    const QByteArray red = pngOf(solidImage(Qt::red));
    testing::writeBytes(folder / "Pictures" / "Holiday_beach.png", {red.begin(), red.end()});
    testing::writeText(folder / "Pictures" / "notes.txt", "the user's");
    fs::create_symlink(folder / "Pictures", folder / "thumbnails");

    const auto cache = cacheMigrating(folder.path(), folder / "thumbnails");

    EXPECT_TRUE(cache->allKeys().isEmpty());
    EXPECT_TRUE(fs::is_symlink(folder / "thumbnails"));
    EXPECT_EQ(ScratchFolder::entriesOf(folder / "Pictures"),
              (std::vector<std::string>{"Holiday_beach.png", "notes.txt"}));
}

// A link in the database's place is the user's: when it leads to no database, the cache stays
// empty and deletes neither the link nor what it leads to.
TEST(ThumbnailDiskCache, ALinkInTheDatabasePlaceIsNeverDeleted) {
    ScratchFolder folder;
    testing::writeText(folder / "notes.txt", std::string(8192, 'n'));
    fs::create_symlink(folder / "notes.txt", folder / "thumbnails.db");
    CacheUnderTest under(folder.path(), QStringLiteral("forever"));

    under.cache->insertOrReplace("cam/a.jpg", pngOf(solidImage(Qt::red)));
    under.cache->clearAll();

    EXPECT_FALSE(under.cache->image("cam/a.jpg"));
    EXPECT_TRUE(fs::is_symlink(folder / "thumbnails.db"));
    EXPECT_EQ(testing::readText(folder / "notes.txt"), std::string(8192, 'n'));
}

// A named pipe, a socket, a device or a loop of links in the database's place, or at the end of a
// link there, is the user's: the cache stays empty, waits on none of them and writes into none,
// and makes no file beside them.
TEST(ThumbnailDiskCache, APipeSocketDeviceOrLinkLoopInTheDatabasePlaceIsKept) {
    for (const testing::SpecialEntry& entry : testing::specialEntries()) {
        for (const bool behindALink : {false, true}) {
            SCOPED_TRACE(std::string(entry.name) +
                         (behindALink ? ", behind a link" : ", in the database's place"));
            ScratchFolder folder;
            const fs::path database = folder / "thumbnails.db";
            const fs::path dotfile = folder / "elsewhere" / "cache";
            fs::create_directories(dotfile.parent_path());
            if (!entry.make(behindALink ? dotfile : database)) {
                continue;  // not made here without risk to the machine's own
            }
            if (behindALink) {
                fs::create_symlink(dotfile, database);
            }
            const testing::EntryState before = testing::EntryState::of(database);
            const auto entriesBefore = std::make_pair(ScratchFolder::entriesOf(folder.path()),
                                                      ScratchFolder::entriesOf(dotfile.parent_path()));
            CacheUnderTest under(folder.path(), QStringLiteral("forever"));

            under.cache->insertOrReplace("cam/a.jpg", pngOf(solidImage(Qt::red)));
            under.cache->clearAll();

            EXPECT_FALSE(under.cache->isOpen());
            EXPECT_FALSE(under.cache->image("cam/a.jpg"));
            EXPECT_TRUE(testing::EntryState::of(database) == before);
            EXPECT_EQ(std::make_pair(ScratchFolder::entriesOf(folder.path()),
                                     ScratchFolder::entriesOf(dotfile.parent_path())),
                      entriesBefore);
        }
    }
}

// A database written before its keys named the file's folder still opens; its rows are never
// read again, whatever their keys (an old key could name another file), and the cache keeps
// working on the same file.
TEST(ThumbnailDiskCache, DatabaseOfEarlierKeysOpensAndItsRowsAreNeverRead) {
    ScratchFolder folder;
    const QString oldKey = "Body/IMG_0001.JPG#5000#t1700000000";
    const QString currentKey = ThumbnailKeys::forCamera({}, "Body").diskKey("/DCIM/100A/IMG_0001.JPG", 5000);
    {
        // The table as earlier versions made it, with no key form recorded.
        auto earlier =
            SqliteConnection::open(folder / "thumbnails.db", SqliteConnection::Mode::readWriteCreate);
        ASSERT_TRUE(earlier);
        ASSERT_TRUE(
            earlier->execute("CREATE TABLE thumbnails (key TEXT PRIMARY KEY, data BLOB NOT NULL, created_at "
                             "INTEGER NOT NULL)"));
        for (const QString& key : {oldKey, currentKey}) {
            auto insert = earlier->prepare("INSERT INTO thumbnails VALUES (?, ?, ?)");
            ASSERT_TRUE(insert && insert->bindText(1, key) &&
                        insert->bindBlob(2, pngOf(solidImage(Qt::red))) && insert->bindInt64(3, kNow));
            ASSERT_EQ(insert->step(), SQLITE_DONE);
        }
    }
    {
        CacheUnderTest opened(folder.path(), QStringLiteral("forever"));
        EXPECT_TRUE(opened.cache->allKeys().isEmpty());
        EXPECT_FALSE(opened.cache->image(currentKey));
        opened.cache->store(currentKey, solidImage(Qt::blue));
        ASSERT_TRUE(opened.cache->image(currentKey));
        EXPECT_EQ(opened.cache->image(currentKey)->pixelColor(0, 0), QColor(Qt::blue));
    }
    // Rows of the current form stay when the database is opened again.
    CacheUnderTest reopened(folder.path(), QStringLiteral("forever"));
    EXPECT_EQ(reopened.cache->allKeys(), QStringList{currentKey});
}

// Writers and readers in several threads at once: nothing fails, nothing is lost.
TEST(ThumbnailDiskCache, ConcurrentReadersAndWritersSmoke) {
    ScratchFolder folder;
    CacheUnderTest fixture(folder.path(), QStringLiteral("forever"));
    ThumbnailDiskCache& cache = *fixture.cache;
    const QByteArray png = pngOf(solidImage(Qt::green));
    std::atomic<bool> writing{true};
    std::atomic<int> failedReads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (writing) {
                const QStringList keys = cache.allKeys();
                if (!keys.isEmpty() && !cache.image(keys.front())) {
                    ++failedReads;
                }
                static_cast<void>(cache.loadAll());
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 40; ++i) {
                cache.insertOrReplace(QString("cam%1/%2.jpg").arg(w).arg(i), png);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    writing = false;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(cache.allKeys().size(), 160);
    EXPECT_EQ(failedReads.load(), 0);
}

// The process's cache is made on the GUI thread; the database is opened by the first operation,
// which runs on another.
TEST(ThumbnailDiskCache, MakingTheCacheTouchesNoFile) {
    ScratchFolder folder;
    CacheUnderTest fixture(folder / "data", QStringLiteral("forever"));
    EXPECT_FALSE(fs::exists(folder / "data"));
    EXPECT_FALSE(fixture.cache->isOpen());
    fixture.cache->store("cam/a.jpg", solidImage(Qt::red));
    EXPECT_TRUE(fixture.cache->isOpen());
    EXPECT_TRUE(fixture.cache->image("cam/a.jpg"));
}

/// A database of `rows` rows of 20 KB each, closed (its journal folded back into the file).
void writeDatabase(const fs::path& folder, int rows) {
    CacheUnderTest fixture(folder, QStringLiteral("forever"));
    QByteArray payload(20 * 1024, '\0');
    for (int i = 0; i < rows; ++i) {
        payload.fill(static_cast<char>(i + 1));
        fixture.cache->insertOrReplace(QString("cam/%1.jpg").arg(i), payload);
    }
}

/// A connection of another program to the cache's database, holding it locked (an exclusive
/// transaction until its "ROLLBACK"); none when it could not open or lock it.
std::optional<SqliteConnection> lockedByAnotherProgram(const fs::path& folder) {
    auto other = SqliteConnection::open(folder / "thumbnails.db", SqliteConnection::Mode::readWriteCreate);
    if (other && !other->execute("BEGIN EXCLUSIVE")) {
        other.reset();
    }
    return other;
}

/// Overwrites pages [first, last) of the file with 0xFF bytes.
void damagePages(const fs::path& file, int first, int last) {
    const std::string text = testing::readText(file);
    ASSERT_GT(text.size(), static_cast<std::size_t>(last) * 4096U);
    std::string damaged = text;
    std::fill(damaged.begin() + first * 4096, damaged.begin() + last * 4096, '\xff');
    testing::writeBytes(file, {damaged.begin(), damaged.end()});
}

struct DamageCase {
    const char* label;
    std::function<void(const fs::path& folder)> make;
};

class DamagedFileTest : public ::testing::TestWithParam<DamageCase> {};

// Whatever damage the file has, the cache finds it (opening, reading or clearing), starts an empty
// database and keeps working; "Clear Cache" always ends with an empty working cache.
TEST_P(DamagedFileTest, CacheStartsAnewAndClearingEndsEmpty) {
    for (const bool clearFirst : {false, true}) {
        SCOPED_TRACE(clearFirst ? "cleared at once" : "used, then cleared");
        ScratchFolder folder;
        GetParam().make(folder.path());
        const auto sizeBefore = fs::file_size(folder / "thumbnails.db");
        CacheUnderTest fixture(folder.path(), QStringLiteral("forever"));
        ThumbnailDiskCache& cache = *fixture.cache;
        if (!clearFirst) {
            // Every thumbnail is asked for, as a browser would: the damage shows, and from then on
            // no damaged key is listed as if it were still held.
            for (const QString& key : cache.allKeys()) {
                static_cast<void>(cache.image(key));
            }
            EXPECT_TRUE(cache.allKeys().isEmpty());
            cache.store("cam/new.jpg", solidImage(Qt::blue));
            EXPECT_TRUE(cache.image("cam/new.jpg"));
        }
        cache.clearAll();
        EXPECT_TRUE(cache.allKeys().isEmpty());
        EXPECT_LT(cache.databaseFileSize(), 64 * 1024);
        EXPECT_LT(static_cast<std::uintmax_t>(cache.databaseFileSize()), sizeBefore);
        cache.store("cam/after.jpg", solidImage(Qt::green));
        EXPECT_TRUE(cache.image("cam/after.jpg"));
        EXPECT_EQ(cache.allKeys(), QStringList{"cam/after.jpg"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Values(
        DamageCase{"randomBytes",
                   [](const fs::path& folder) {
                       std::string bytes(1024 * 1024, '\0');
                       std::uint32_t state = 12345;
                       for (char& byte : bytes) {
                           state = state * 1664525U + 1013904223U;
                           byte = static_cast<char>(state >> 24U);
                       }
                       testing::writeBytes(folder / "thumbnails.db", {bytes.begin(), bytes.end()});
                   }},
        DamageCase{"damagedPages",
                   [](const fs::path& folder) {
                       writeDatabase(folder, 40);
                       damagePages(folder / "thumbnails.db", 20, 150);
                   }}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

// Another process holds the database when the cache first needs it: the cache keeps nothing for
// now, never waits long, and works once the lock is gone and the retry time has come.
TEST(ThumbnailDiskCache, HeldLockLeavesTheCacheOffUntilARetry) {
    ScratchFolder folder;
    writeDatabase(folder.path(), 1);
    auto holder = lockedByAnotherProgram(folder.path());
    ASSERT_TRUE(holder);

    CacheUnderTest fixture(folder.path(), QStringLiteral("forever"), 50);
    ThumbnailDiskCache& cache = *fixture.cache;
    cache.store("cam/held.jpg", solidImage(Qt::red));
    EXPECT_FALSE(cache.isOpen());
    EXPECT_TRUE(cache.allKeys().isEmpty());

    ASSERT_TRUE(holder->execute("ROLLBACK"));
    holder.reset();
    cache.store("cam/early.jpg", solidImage(Qt::red));  // before the retry time: still off
    EXPECT_FALSE(cache.isOpen());

    fixture.clock = kNow + ThumbnailDiskCache::kRetrySeconds;
    cache.store("cam/later.jpg", solidImage(Qt::red));
    EXPECT_TRUE(cache.isOpen());
    EXPECT_TRUE(cache.image("cam/later.jpg"));
    EXPECT_EQ(keySet(cache.allKeys()), (std::set<QString>{"cam/0.jpg", "cam/later.jpg"}));
}

// "Clear Cache" while the cache waits to retry a lock that has gone meanwhile: the user asked for an
// empty cache now, so the clear opens the database and empties it in place. The other program,
// still connected, sees the same empty table; it is not left holding a deleted file with the old
// thumbnails.
TEST(ThumbnailDiskCache, ClearWhileWaitingToRetryEmptiesTheHeldDatabase) {
    ScratchFolder folder;
    writeDatabase(folder.path(), 3);
    auto other = lockedByAnotherProgram(folder.path());
    ASSERT_TRUE(other);
    CacheUnderTest fixture(folder.path(), QStringLiteral("forever"), 50);
    ThumbnailDiskCache& cache = *fixture.cache;
    EXPECT_TRUE(cache.allKeys().isEmpty());
    ASSERT_FALSE(cache.isOpen());
    ASSERT_TRUE(other->execute("ROLLBACK"));

    cache.clearAll();  // before the retry time
    EXPECT_TRUE(cache.isOpen());
    EXPECT_TRUE(cache.allKeys().isEmpty());
    auto count = other->prepare("SELECT count(*) FROM thumbnails");
    ASSERT_TRUE(count);
    ASSERT_EQ(count->step(), SQLITE_ROW);
    EXPECT_EQ(count->int64Column(0), 0);
    count.reset();
    other.reset();
    cache.store("cam/after.jpg", solidImage(Qt::green));
    EXPECT_EQ(cache.allKeys(), QStringList{"cam/after.jpg"});
}

// A folder where the database cannot be made: an empty cache that keeps nothing, and a working one
// once the folder can be written again.
TEST(ThumbnailDiskCache, UnwritableFolderRecoversOnceWritable) {
    ScratchFolder folder;
    const fs::path data = folder / "data";
    const bool root = ::geteuid() == 0;
    if (root) {
        // Permissions do not stop root: a plain file where the folder belongs does.
        testing::writeText(data, "not a folder");
    } else {
        fs::create_directories(data);
        fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    }
    CacheUnderTest fixture(data, QStringLiteral("forever"));
    ThumbnailDiskCache& cache = *fixture.cache;
    cache.store("cam/a.jpg", solidImage(Qt::red));
    cache.clearAll();
    EXPECT_FALSE(cache.isOpen());
    EXPECT_FALSE(cache.image("cam/a.jpg"));
    EXPECT_TRUE(cache.allKeys().isEmpty());

    if (root) {
        fs::remove(data);
    } else {
        fs::permissions(data, fs::perms::owner_all);
    }
    fixture.clock = kNow + ThumbnailDiskCache::kRetrySeconds;
    cache.store("cam/a.jpg", solidImage(Qt::red));
    EXPECT_TRUE(cache.image("cam/a.jpg"));
}

}  // namespace
}  // namespace ketro
