#include "camera/camera_import_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <set>

#include <QBuffer>
#include <QSignalSpy>

#include "camera/thumbnail_disk_cache.h"
#include "fake_camera.h"
#include "support/peak_memory.h"
#include "support/qt_path.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::drain;
using testing::FakeCameraDevice;
using testing::fileItem;
using testing::pathOf;
using testing::solid;

using testing::qpath;

using Locations = std::vector<fs::path>;

class ImportServiceTest : public ::testing::Test {
  protected:
    ImportServiceTest() {
        ThumbnailDiskCache::Options options;
        options.databasePath = folder.path() / "thumbnails.db";
        options.policy = [] { return std::optional<QString>("forever"); };
        cache.emplace(std::move(options));
        CameraImportService::memoryCache().clear();
        fs::create_directories(folder / "tmp");
        fs::create_directories(folder / "keep");
    }
    ~ImportServiceTest() override {
        // Background writes still running use the cache, which goes away with the fixture.
        drain();
        CameraImportService::memoryCache().clear();
    }

    std::unique_ptr<CameraImportService> cameraService(const std::shared_ptr<FakeCameraDevice>& camera) {
        CameraSource source{QUuid::createUuid(), "Body", CameraSource::SourceType::ptp, {}, camera};
        auto service = std::make_unique<CameraImportService>(
            source, ThumbnailKeys::forCamera(camera->port(), "Body"), *cache);
        service->setFoldersForTesting(qpath(folder / "tmp"), qpath(folder / "keep"));
        return service;
    }

    QSet<QUuid> idsOf(const CameraImportService& service, const QStringList& names) {
        QSet<QUuid> ids;
        for (const CameraFile& file : service.files()) {
            if (names.contains(file.name)) {
                ids.insert(file.id);
            }
        }
        return ids;
    }

    testing::ScratchFolder folder;
    std::optional<ThumbnailDiskCache> cache;
    std::shared_ptr<FakeCameraDevice> device =
        std::make_shared<FakeCameraDevice>("Body", "usb:001,002", CameraItemList{});
};

TEST_F(ImportServiceTest, UpdateFilesAddsNewImageFilesSortedAndNeverTwice) {
    auto service = cameraService(device);
    CameraItem folderItem = fileItem("DCIM");
    folderItem.isFile = false;
    const CameraItemList first{fileItem("b.jpg"),  fileItem("DSC_0001.NEF"), fileItem("IMG_0001"),
                               fileItem("x.heif"), fileItem("clip.mov"),     folderItem,
                               fileItem(""),       fileItem("a.CR3"),        fileItem("a.CR3", 5, "/other")};
    EXPECT_TRUE(service->isLoading());
    service->updateFiles({fileItem("clip.mov")});
    EXPECT_TRUE(service->isLoading());  // nothing added
    service->updateFiles(first);
    QStringList names;
    for (const CameraFile& file : service->files()) {
        names.append(file.name);
    }
    // Upper case sorts before lower case; two items of one name in one update are both listed.
    EXPECT_EQ(names, (QStringList{"DSC_0001.NEF", "a.CR3", "a.CR3", "b.jpg"}));
    EXPECT_FALSE(service->isLoading());
    EXPECT_EQ(service->files().at(1).fileExtension, "cr3");

    service->updateFiles(first + CameraItemList{fileItem("dsc_0001.nef")});
    EXPECT_EQ(service->files().size(), 5);  // only the name differing in case is new
}

// The catalogue hands its whole list on again each time it is read or grows. A name that is not
// UTF-8 is known by its bytes: listed once however often it comes, and not taken for another name
// that shows alike.
TEST_F(ImportServiceTest, NameThatIsNotUtf8IsListedOnceHoweverOftenItComes) {
    const auto deviceItem = [](const QByteArray& name) {
        const QByteArray dcimFolder("/DCIM/100TEST");
        return CameraItem{
            QString::fromUtf8(dcimFolder), QString::fromUtf8(name), 1000, true, {}, dcimFolder, name, {}};
    };
    const CameraItem latin = deviceItem("caf\xE9.JPG");
    const CameraItem other = deviceItem("caf\xE8.JPG");
    ASSERT_EQ(latin.name, other.name);  // both show as "caf\uFFFD.JPG"
    auto service = cameraService(device);
    service->updateFiles({latin});
    service->updateFiles({latin});
    ASSERT_EQ(service->files().size(), 1);
    EXPECT_EQ(service->files().at(0).sourcePath, QByteArray("/DCIM/100TEST/caf\xE9.JPG"));

    service->updateFiles({latin, other});
    ASSERT_EQ(service->files().size(), 2);
    const std::set<QByteArray> listed{service->files().at(0).sourcePath, service->files().at(1).sourcePath};
    EXPECT_EQ(listed, (std::set<QByteArray>{"/DCIM/100TEST/caf\xE9.JPG", "/DCIM/100TEST/caf\xE8.JPG"}));
}

TEST_F(ImportServiceTest, ThumbnailsComeFromMemoryThenDiskAndKeyIncludesSize) {
    auto service = cameraService(device);
    const ThumbnailKeys& keys = service->keys();
    CameraImportService::memoryCache().insert(keys.memoryKey(pathOf("mem.jpg"), 1), solid(Qt::red));
    cache->store(keys.diskKey(pathOf("disk.jpg"), 2), solid(Qt::blue));
    cache->store(keys.diskKey(pathOf("resized.jpg"), 3), solid(Qt::green));  // same name, other size below
    service->updateFiles({fileItem("mem.jpg", 1), fileItem("disk.jpg", 2), fileItem("resized.jpg", 4)});
    EXPECT_FALSE(service->files().at(1).thumbnail.isNull());  // mem.jpg at once

    for (const CameraFile& file : service->files()) {
        service->loadThumbnails(file);
    }
    drain();
    const CameraFileList& files = service->files();
    EXPECT_EQ(files.at(0).thumbnail.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(files.at(2).thumbnail.isNull());  // a different file under a known name
    EXPECT_TRUE(CameraImportService::memoryCache().contains(keys.memoryKey(pathOf("disk.jpg"), 2)));

    // A thumbnail for a file not listed yet waits in memory and is taken when the file appears.
    service->thumbnailReceived(keys.memoryKey(pathOf("later.jpg"), 9), solid(Qt::yellow));
    service->updateFiles({fileItem("later.jpg", 9)});
    EXPECT_EQ(service->files().at(1).name, "later.jpg");
    EXPECT_EQ(service->files().at(1).thumbnail.pixelColor(0, 0), QColor(Qt::yellow));
}

// Two photos of one name and size (a reformatted card, a fixed-size format) are told apart by
// their time: neither is shown the other's thumbnail.
TEST_F(ImportServiceTest, SameNameAndSizeButAnotherTimeIsAnotherThumbnail) {
    const ThumbnailKeys keys = ThumbnailKeys::forCamera(device->port(), "Body");
    CameraItem earlier = fileItem("IMG_0001.JPG", 5000);
    earlier.stamp = "t1700000000";
    CameraItem later = fileItem("IMG_0001.JPG", 5000);
    later.stamp = "t1800000000";
    ASSERT_NE(keys.memoryKey(earlier.devicePath(), earlier.size, earlier.stamp),
              keys.memoryKey(later.devicePath(), later.size, later.stamp));
    CameraImportService::memoryCache().insert(
        keys.memoryKey(earlier.devicePath(), earlier.size, earlier.stamp), solid(Qt::red));
    cache->store(keys.diskKey(earlier.devicePath(), earlier.size, earlier.stamp), solid(Qt::red));

    auto service = cameraService(device);
    service->updateFiles({later});
    ASSERT_EQ(service->files().size(), 1);
    EXPECT_TRUE(service->files().at(0).thumbnail.isNull());
    service->loadThumbnails(service->files().at(0));
    drain();
    EXPECT_TRUE(service->files().at(0).thumbnail.isNull());
}

TEST_F(ImportServiceTest, ImportDownloadsOneAtATimeAndCountsFailures) {
    auto service = cameraService(device);
    service->updateFiles({fileItem("A.JPG"), fileItem("B.JPG"), fileItem("C.JPG")});
    Locations delivered;
    QStringList failures;
    int calls = 0;
    QList<double> progress;
    QObject::connect(service.get(), &CameraImportService::importProgressChanged,
                     [&] { progress.append(service->importProgress()); });
    service->importFiles(idsOf(*service, {"A.JPG", "B.JPG", "C.JPG"}),
                         [&](const CameraImportService::ImportResult& result) {
                             delivered = result.locations;
                             failures = result.failures;
                             ++calls;
                         });
    EXPECT_TRUE(service->isImporting());
    EXPECT_EQ(service->importTotal(), 3);
    ASSERT_TRUE(service->tempDir());
    EXPECT_TRUE(QFileInfo(*service->tempDir()).fileName().startsWith("KetroImport_"));

    ASSERT_EQ(device->downloadRequests.size(), 1);  // one outstanding at a time
    device->answerDownload("aaa");
    drain();
    ASSERT_EQ(device->downloadRequests.size(), 2);
    device->answerDownload({}, "PTP I/O error");
    drain();
    device->answerDownload("ccc");
    drain();

    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(service->isImporting());
    EXPECT_EQ(service->importDone(), 3);
    EXPECT_EQ(progress, (QList<double>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_EQ(delivered.at(0), folder / "keep" / "KetroConvert_A.JPG");
    EXPECT_EQ(testing::readText(delivered.at(1)), "ccc");
    EXPECT_EQ(failures, QStringList{"B.JPG: PTP I/O error"});

    service->removeTempFolder();
    EXPECT_FALSE(QFileInfo::exists(*service->tempDir()));
}

// The import's folder goes with what its downloads left there, and only that: a file anything else
// put there keeps it.
TEST_F(ImportServiceTest, TheTemporaryFolderGoesOnlyWithWhatTheDownloadsMade) {
    auto service = cameraService(device);
    service->updateFiles({fileItem("A.JPG")});
    service->importFiles(idsOf(*service, {"A.JPG"}), [](const CameraImportService::ImportResult&) {});
    ASSERT_TRUE(service->tempDir());
    const fs::path temporary = QFile::encodeName(*service->tempDir()).toStdString();
    device->answerDownload({}, "PTP I/O error");
    drain();
    testing::writeText(temporary / "A.JPG", "left by the failed download");
    testing::writeText(temporary / "notes.txt", "not the import's");

    service->removeTempFolder();

    EXPECT_EQ(testing::ScratchFolder::entriesOf(temporary), std::vector<std::string>{"notes.txt"});
}

TEST_F(ImportServiceTest, NothingSelectedCompletesAtOnce) {
    auto service = cameraService(device);
    service->updateFiles({fileItem("A.JPG")});
    std::optional<CameraImportService::ImportResult> delivered;
    service->importFiles({QUuid::createUuid()},
                         [&](const CameraImportService::ImportResult& result) { delivered = result; });
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(delivered->locations.empty());
    EXPECT_TRUE(delivered->failures.isEmpty());
    EXPECT_FALSE(service->isImporting());
    EXPECT_TRUE(device->downloadRequests.isEmpty());
}

// Names from the device never reach a path unreduced, and a taken name is never replaced.
TEST_F(ImportServiceTest, HostileNamesAndTakenDestinations) {
    auto service = cameraService(device);
    testing::writeText(folder / "keep" / "KetroConvert_IMG_1.JPG", "older photo");
    service->updateFiles(
        {fileItem("../../escape.JPG"), fileItem(QString("bell\x07.jpg")), fileItem("IMG_1.JPG")});
    Locations delivered;
    service->importFiles(
        idsOf(*service, {"../../escape.JPG", QString("bell\x07.jpg"), "IMG_1.JPG"}),
        [&](const CameraImportService::ImportResult& result) { delivered = result.locations; });
    for (int i = 0; i < 3; ++i) {
        const auto& request = device->downloadRequests.at(i);
        EXPECT_EQ(request.folder, *service->tempDir());
        EXPECT_FALSE(request.fileName.contains('/'));
        device->answerDownload(QByteArray("new ") + request.fileName.toUtf8());
        drain();
    }
    // In list order: "../../escape.JPG", "IMG_1.JPG", "bell\a.jpg".
    EXPECT_EQ(device->downloadRequests.at(0).fileName.toStdString(), "escape.JPG");
    EXPECT_EQ(device->downloadRequests.at(2).fileName.toStdString(), "bell_.jpg");
    ASSERT_EQ(delivered.size(), 3);
    for (const fs::path& location : delivered) {
        EXPECT_EQ(location.parent_path(), folder / "keep");
    }
    EXPECT_EQ(delivered.at(0), folder / "keep" / "KetroConvert_escape.JPG");
    EXPECT_EQ(delivered.at(1), folder / "keep" / "KetroConvert_IMG_1_2.JPG");
    EXPECT_EQ(testing::readText(folder / "keep" / "KetroConvert_IMG_1.JPG"), "older photo");
    EXPECT_EQ(testing::readText(delivered.at(1)), "new IMG_1.JPG");
}

TEST(SafeBaseName, ReducesDeviceNames) {
    const QByteArray longStem(300, 'a');
    const QByteArray longUtf8 = QString(150, QChar(0xe9)).toUtf8();  // 300 bytes of two-byte letters
    const QByteArray stray(250, '\xb4');                             // continuation bytes only
    const std::vector<std::pair<QByteArray, QByteArray>> cases{
        {"IMG_0001.JPG", "IMG_0001.JPG"},
        {"a/b/c.jpg", "c.jpg"},
        {"..", ""},
        {".", ""},
        {"x/..", ""},
        {"", ""},
        {"tab\there", "tab_here"},
        {"del\x7f", "del_"},
        {"c1\xc2\x85name\xc2\x9f.jpg", "c1_name_.jpg"},      // NEL and APC, C1 controls
        {"caf\xe9.JPG", "caf\xe9.JPG"},                      // not UTF-8: kept byte for byte
        {"caf\xc3\xa9.JPG", "caf\xc3\xa9.JPG"},              // U+00E9 is no control
        {longStem + ".NEF", QByteArray(196, 'a') + ".NEF"},  // shortened, extension kept
        {longStem, QByteArray(200, 'a')},
        {longUtf8 + ".jpg", longUtf8.left(196) + ".jpg"},              // cut between two letters
        {"a" + longUtf8 + ".jpg", "a" + longUtf8.left(194) + ".jpg"},  // never inside one
        // Stray continuation bytes are no sequence to keep whole: the stem never shrinks to
        // nothing, so the name never becomes "." or "..".
        {"\xc2" + stray + ".", "\xc2" + stray.left(198) + "."},
        {"." + stray + ".", "." + stray.left(198) + "."},
        {"\xc2" + stray + ".JPG", "\xc2" + stray.left(195) + ".JPG"},
        // A four-byte letter is never split, wherever the cut falls in it (its second, third or
        // fourth byte), and one that begins at the cut is left out whole.
        {QByteArray(193, 'a') + "\xf0\x9f\x93\xb7" + QByteArray(10, 'b') + ".JPG",
         QByteArray(193, 'a') + ".JPG"},
        {QByteArray(194, 'a') + "\xf0\x9f\x93\xb7" + QByteArray(10, 'b') + ".JPG",
         QByteArray(194, 'a') + ".JPG"},
        {QByteArray(195, 'a') + "\xf0\x9f\x93\xb7" + QByteArray(10, 'b') + ".JPG",
         QByteArray(195, 'a') + ".JPG"},
        {QByteArray(196, 'a') + "\xf0\x9f\x93\xb7" + QByteArray(10, 'b') + ".JPG",
         QByteArray(196, 'a') + ".JPG"},
        {QByteArray(194, 'a') + "\xc3\xa9" + stray + ".JPG", QByteArray(194, 'a') + "\xc3\xa9.JPG"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(safeBaseName(input), expected) << input.toStdString();
    }
}

// A rename that cannot cross file systems falls back to copy + fsync + claim.
TEST_F(ImportServiceTest, CrossFileSystemMoveCopiesAndKeepsOnlyRealFiles) {
    auto service = cameraService(device);
    int renames = 0;
    service->setRenameForTesting([&](const fs::path&, const fs::path&) {
        ++renames;
        return ClaimResult::failure(std::error_code(EXDEV, std::generic_category()));
    });
    testing::writeText(folder / "keep" / "KetroConvert_A.JPG", "older");
    service->updateFiles({fileItem("A.JPG")});
    Locations delivered;
    QStringList failures;
    const auto collect = [&](const CameraImportService::ImportResult& result) {
        delivered = result.locations;
        failures = result.failures;
    };
    service->importFiles(idsOf(*service, {"A.JPG"}), collect);
    device->answerDownload("fresh bytes");
    drain();
    EXPECT_EQ(renames, 1);
    ASSERT_EQ(delivered, Locations{folder / "keep" / "KetroConvert_A_2.JPG"});
    EXPECT_EQ(testing::readText(folder / "keep" / "KetroConvert_A_2.JPG"), "fresh bytes");
    EXPECT_EQ(testing::readText(folder / "keep" / "KetroConvert_A.JPG"), "older");
    EXPECT_FALSE(fs::exists(fs::path(service->tempDir()->toStdString()) / "A.JPG"));

    // Any other failure: the file is not handed on, but counts as done.
    service->setRenameForTesting([](const fs::path&, const fs::path&) {
        return ClaimResult::failure(std::error_code(EACCES, std::generic_category()));
    });
    service->updateFiles({fileItem("B.JPG")});
    service->importFiles(idsOf(*service, {"B.JPG"}), collect);
    device->answerDownload("b");
    drain();
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(failures, QStringList{"B.JPG: could not be kept in the cache folder"});
    EXPECT_EQ(service->importDone(), 1);
}

// The real thing where the machine has it: the temporary folder on tmpfs, the keep folder not.
TEST_F(ImportServiceTest, MoveAcrossARealFileSystemBoundary) {
    struct stat shm {};
    struct stat here {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(folder.path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    const QString tmpRoot =
        QStringLiteral("/dev/shm/ketro-camera-test-") + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(tmpRoot);
    auto service = cameraService(device);
    service->setFoldersForTesting(tmpRoot, qpath(folder / "keep"));
    service->updateFiles({fileItem("A.JPG")});
    Locations delivered;
    service->importFiles(idsOf(*service, {"A.JPG"}), [&](const CameraImportService::ImportResult& result) {
        delivered = result.locations;
    });
    device->answerDownload("across");
    drain();
    QDir(tmpRoot).removeRecursively();
    ASSERT_EQ(delivered, Locations{folder / "keep" / "KetroConvert_A.JPG"});
    EXPECT_EQ(testing::readText(folder / "keep" / "KetroConvert_A.JPG"), "across");
}

TEST_F(ImportServiceTest, ReleasedServiceIsNeverCalledBack) {
    auto service = cameraService(device);
    service->updateFiles({fileItem("A.JPG"), fileItem("B.JPG")});
    int calls = 0;
    service->importFiles(idsOf(*service, {"A.JPG", "B.JPG"}),
                         [&](const CameraImportService::ImportResult&) { ++calls; });
    device->answerDownload("a");  // its move is now running in the background
    service.reset();
    drain();
    device->unplug();
    drain();
    EXPECT_EQ(calls, 0);
}

CameraSource cardSource(const fs::path& dcim) {
    return {QUuid::createUuid(), "CARD", CameraSource::SourceType::volume, qpath(dcim), nullptr};
}

TEST_F(ImportServiceTest, CardFilesAreListedWithSmallThumbnailsAndHandedOnWhileThere) {
    const fs::path dcim = folder / "card" / "DCIM";
    fs::create_directories(dcim / "100TEST");
    solid(Qt::red, 400).save(QString::fromStdString((dcim / "100TEST" / "IMG_1.JPG").string()), "JPEG");
    testing::writeText(dcim / "100TEST" / "clip.mov", "movie");
    testing::writeText(dcim / "101TEST" / "IMG_2.PNG", "not really a png");
    testing::writeText(dcim / "101TEST" / "caf\xE9.JPG", "a name that is not UTF-8");
    testing::writeText(dcim / "101TEST" / "IMG_3.JPG", "removed by another program");
    CameraImportService service(cardSource(dcim), ThumbnailKeys::forVolume(), *cache);
    QSignalSpy scanned(&service, &CameraImportService::localScanFinished);
    service.scanLocalFiles();
    drain();
    ASSERT_EQ(scanned.size(), 1);
    ASSERT_EQ(service.files().size(), 4);
    EXPECT_FALSE(service.isLoading());
    for (const CameraFile& file : service.files()) {
        service.loadThumbnails(file);
    }
    drain();
    const QImage thumbnail = service.files().at(0).thumbnail;
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.width(), CameraImportService::kLocalThumbnailSize);
    const CameraFile& first = service.files().at(0);
    EXPECT_TRUE(CameraImportService::memoryCache().contains(
        ThumbnailKeys::forVolume().memoryKey("100TEST/IMG_1.JPG", first.fileSize, first.stamp)));

    // A chosen file that has gone meanwhile is named, never handed on.
    fs::remove(dcim / "101TEST" / "IMG_3.JPG");
    std::optional<CameraImportService::ImportResult> delivered;
    QSet<QUuid> all;
    for (const CameraFile& file : service.files()) {
        all.insert(file.id);
    }
    service.importFiles(all, [&](const CameraImportService::ImportResult& result) { delivered = result; });
    drain();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->locations, (Locations{dcim / "100TEST" / "IMG_1.JPG", dcim / "101TEST" / "IMG_2.PNG",
                                               dcim / "101TEST" / "caf\xE9.JPG"}));
    EXPECT_EQ(delivered->failures, QStringList{"IMG_3.JPG: no longer on the card"});
    EXPECT_FALSE(service.isImporting());
}

// Two photos of one name, size and time in two folders of one card (two bodies, a reformatted
// card) each keep their own thumbnail, also in a second window, which finds them in memory.
TEST_F(ImportServiceTest, CardFilesOfOneNameSizeAndTimeInTwoFoldersKeepTheirOwnThumbnails) {
    const fs::path dcim = folder / "card" / "DCIM";
    testing::writeText(dcim / "101DUP" / "SAME.JPG", "first body");
    testing::writeText(dcim / "102DUP" / "SAME.JPG", "other body");
    fs::last_write_time(dcim / "102DUP" / "SAME.JPG", fs::last_write_time(dcim / "101DUP" / "SAME.JPG"));
    std::atomic<int> made = 0;  // the maker runs on pool threads, two at once
    const auto colourOfFolder = [&made](const fs::path& path, int) {
        made.fetch_add(1);
        return solid(path.parent_path().filename() == "101DUP" ? Qt::red : Qt::blue);
    };
    for (const int window : {1, 2}) {
        SCOPED_TRACE(window);
        CameraImportService service(cardSource(dcim), ThumbnailKeys::forVolume(), *cache);
        service.setLocalThumbnailMaker(colourOfFolder);
        service.scanLocalFiles();
        drain();
        ASSERT_EQ(service.files().size(), 2);
        for (const CameraFile& file : service.files()) {
            service.loadThumbnails(file);
        }
        drain();
        for (const CameraFile& file : service.files()) {
            ASSERT_FALSE(file.thumbnail.isNull());
            EXPECT_EQ(file.thumbnail.pixelColor(0, 0),
                      QColor(file.localURL->parent_path().filename() == "101DUP" ? Qt::red : Qt::blue));
        }
    }
    EXPECT_EQ(made.load(), 2);  // the second window's come from memory
}

/// Folders nested through descriptors below `parent` until a file's path passes the system's
/// limit, with one file at the bottom; removed the same way (no path can name what lies there).
class DeepFolders final {
  public:
    DeepFolders(const fs::path& parent, int depth, const char* fileName) : parent_(parent) {
        fs::create_directories(parent);
        const std::string folder(200, 'd');
        int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        pathBytes_ = parent.native().size();
        for (int i = 0; i < depth && fd >= 0; ++i) {
            ::mkdirat(fd, folder.c_str(), 0755);
            const int next = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            pathBytes_ += 1 + folder.size();
        }
        if (fd >= 0) {
            ::close(::openat(fd, fileName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            ::close(fd);
        }
        pathBytes_ += 1 + std::strlen(fileName);
    }
    ~DeepFolders() {
        const int fd = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        removeBelow(fd, std::string(200, 'd').c_str());
        ::close(fd);
    }
    DeepFolders(const DeepFolders&) = delete;
    DeepFolders& operator=(const DeepFolders&) = delete;

    /// The bytes of the file's full path.
    [[nodiscard]] std::size_t pathBytes() const noexcept { return pathBytes_; }

  private:
    static void removeBelow(int parent, const char* name) {
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ::unlinkat(parent, name, 0);
            return;
        }
        DIR* dir = ::fdopendir(fd);
        std::vector<std::string> entries;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                entries.emplace_back(entry->d_name);
            }
        }
        for (const std::string& entry : entries) {
            removeBelow(::dirfd(dir), entry.c_str());
        }
        ::closedir(dir);
        ::unlinkat(parent, name, AT_REMOVEDIR);
    }

    fs::path parent_;
    std::size_t pathBytes_ = 0;
};

// A card file whose path is longer than the system allows cannot go to the batch: it is listed as
// not importable, with the reason, and an import names it like any other failure.
TEST_F(ImportServiceTest, CardFileBeyondThePathLimitIsListedAsNotImportable) {
    const fs::path dcim = folder / "card" / "DCIM";
    testing::writeText(dcim / "100TEST" / "NEAR.JPG", "near");
    const DeepFolders deep(dcim / "999DEEP", 24, "LONG.JPG");
    ASSERT_GT(deep.pathBytes(), std::size_t{PATH_MAX});
    CameraImportService service(cardSource(dcim), ThumbnailKeys::forVolume(), *cache);
    int made = 0;
    service.setLocalThumbnailMaker([&made](const fs::path&, int) {
        ++made;
        return solid(Qt::red);
    });
    service.scanLocalFiles();
    drain();
    ASSERT_EQ(service.files().size(), 2);
    const CameraFile& far = service.files().at(0);
    const QString reason =
        QStringLiteral("its path is longer than the system allows (%1 bytes)").arg(deep.pathBytes());
    EXPECT_EQ(far.name, "LONG.JPG");
    EXPECT_EQ(far.notImportableReason, reason);
    EXPECT_TRUE(service.files().at(1).notImportableReason.isEmpty());
    for (const CameraFile& file : service.files()) {
        service.loadThumbnails(file);
    }
    drain();
    EXPECT_EQ(made, 1);  // no picture is tried for a file no path can name

    std::optional<CameraImportService::ImportResult> delivered;
    service.importFiles({far.id, service.files().at(1).id},
                        [&](const CameraImportService::ImportResult& result) { delivered = result; });
    drain();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->locations, Locations{dcim / "100TEST" / "NEAR.JPG"});
    EXPECT_EQ(delivered->failures, QStringList{"LONG.JPG: " + reason});
}

// Once the card has been unmounted, an import hands nothing on and names every chosen file.
TEST_F(ImportServiceTest, RemovedCardImportsNothingAndNamesEveryFile) {
    const fs::path dcim = folder / "card" / "DCIM";
    testing::writeText(dcim / "100TEST" / "A.JPG", "a");
    testing::writeText(dcim / "100TEST" / "B.JPG", "b");
    CameraImportService service(cardSource(dcim), ThumbnailKeys::forVolume(), *cache);
    service.scanLocalFiles();
    drain();
    ASSERT_EQ(service.files().size(), 2);
    QSignalSpy removed(&service, &CameraImportService::cardRemoved);
    EXPECT_FALSE(service.isCardRemoved());
    service.markCardRemoved();
    service.markCardRemoved();
    EXPECT_EQ(removed.size(), 1);
    EXPECT_TRUE(service.isCardRemoved());

    std::optional<CameraImportService::ImportResult> delivered;
    service.importFiles({service.files().at(0).id, service.files().at(1).id},
                        [&](const CameraImportService::ImportResult& result) { delivered = result; });
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(delivered->locations.empty());
    EXPECT_EQ(delivered->failures,
              (QStringList{"A.JPG: the card was removed", "B.JPG: the card was removed"}));
    EXPECT_FALSE(service.isImporting());
}

// A PNG on a card whose text chunk claims 1.9 GB (a file of under 300 bytes) gives no thumbnail
// and takes no more memory than it holds; a whole PNG beside it gets its thumbnail.
TEST_F(ImportServiceTest, CardPNGsTakeNoMoreMemoryThanTheyHold) {
    const fs::path dcim = folder / "card" / "DCIM";
    fs::create_directories(dcim / "100TEST");
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(solid(Qt::red, 400).save(&buffer, "PNG"));
    testing::writeBytes(dcim / "100TEST" / "IMG_1.PNG", std::vector<std::uint8_t>(png.begin(), png.end()));
    const QByteArray claim("\x70\x48\x59\x73iTXt\0\0\xB1\x8F", 12);
    const QByteArray damaged =
        png.left(33) + claim + png.mid(33);  // after the 33 bytes of signature and header
    testing::writeBytes(dcim / "100TEST" / "IMG_2.PNG",
                        std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
    CameraSource source{QUuid::createUuid(), "CARD", CameraSource::SourceType::volume, qpath(dcim), nullptr};
    CameraImportService service(source, ThumbnailKeys::forVolume(), *cache);
    service.scanLocalFiles();
    drain();
    ASSERT_EQ(service.files().size(), 2);

    ASSERT_TRUE(testing::restartPeakResident());
    const std::uint64_t before = testing::peakResidentBytes();
    for (const CameraFile& file : service.files()) {
        service.loadThumbnails(file);
    }
    drain();
    EXPECT_LT(testing::peakResidentBytes() - before, std::uint64_t{256} << 20U);
    EXPECT_EQ(service.files().at(0).thumbnail.width(), CameraImportService::kLocalThumbnailSize);
    EXPECT_TRUE(service.files().at(1).thumbnail.isNull());
}

}  // namespace
}  // namespace ketro
