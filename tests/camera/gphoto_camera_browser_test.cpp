/*
 * Drives libgphoto2's directory driver over a scratch folder laid out as a card with a DCIM tree,
 * through the real detection service, browser, device, thumbnail loader, disk cache and import
 * service. Detection and the session run on the device's own thread and the camera thread pool, so
 * every check polls with kCameraWait until the awaited state appears. Each test builds its own
 * cache database and folders. Tests that use the import service's static memory cache clear it
 * before and after, so no other test sees their thumbnails. Most tests end by waiting for the
 * camera pool, so no queued work outlives the locals it refers to.
 */
#include "camera/gphoto_camera_browser.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <future>
#include <set>

#include "camera/background_thumbnail_loader.h"
#include "camera/camera_detection_service.h"
#include "camera/camera_import_service.h"
#include "camera/gphoto_camera_device.h"
#include "camera/thumbnail_disk_cache.h"
#include "exif_thumbnail_jpeg.h"
#include "fake_camera.h"
#include "support/event_loop_wait.h"
#include "support/qt_path.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;

using testing::qpath;

using testing::waitUntil;

/// Each turn also lets the camera pool's work finish; the deadline is generous, as the driver's
/// detection and transfers are slow under ThreadSanitizer on a loaded machine.
const testing::EventLoopWait kCameraWait{.timeoutMs = 240'000,
                                         .beforeEachTurn = [] { cameraThreadPool().waitForDone(10); }};

/// Writes by the path's bytes, which need not be UTF-8.
void writeFile(const fs::path& path, const QByteArray& bytes) {
    testing::writeBytes(path, {bytes.begin(), bytes.end()});
}

// The whole road over libgphoto2's directory driver: detection, session on the device's own
// thread, catalogue, prefetch of the Exif thumbnails, import and removal.
TEST(GphotoCameraBrowser, DirectoryCameraFromDetectionToImport) {
    testing::ScratchFolder folder;
    // A.JPG holds a 64-pixel red main image and a 16-pixel blue Exif thumbnail, while B.JPG has no
    // Exif segment, so only A can yield a prefetched thumbnail.
    writeFile(folder / "card" / "DCIM" / "100TEST" / "A.JPG",
              testing::jpegWithExifThumbnail(testing::solid(Qt::red, 64),
                                             testing::jpegOf(testing::solid(Qt::blue, 16))));
    writeFile(folder / "card" / "DCIM" / "100TEST" / "B.JPG", testing::jpegOf(testing::solid(Qt::green, 32)));
    ThumbnailDiskCache::Options options;
    options.databasePath = folder.path() / "thumbnails.db";
    options.policy = [] { return std::optional<QString>("forever"); };
    ThumbnailDiskCache cache(std::move(options));
    CameraImportService::memoryCache().clear();

    testing::FakeVolumeMonitor volumes;
    GphotoCameraBrowser browser;
    CameraDetectionService service(volumes, browser, cache);
    // The "disk:" port selects libgphoto2's directory driver over the card folder, and one source
    // appearing shows that detection reached it.
    const QString port = "disk:" + qpath(folder / "card");
    browser.addPortForTesting("Directory Browse", port);
    ASSERT_TRUE(waitUntil([&] { return service.sources().size() == 1; }, kCameraWait));
    const CameraSource source = service.sources().at(0);
    EXPECT_EQ(source.name, "Directory Browse");
    auto importService = service.importService(source);
    ASSERT_TRUE(importService);

    BackgroundThumbnailLoader* loader = service.backgroundLoader(source);
    ASSERT_TRUE(loader);
    // The files and thumbnails are checked only after the loader goes idle; before that, A's
    // thumbnail could still be null.
    ASSERT_TRUE(waitUntil([&] { return !loader->isActive(); }, kCameraWait));
    ASSERT_EQ(importService->files().size(), 2);
    const CameraFile& a = importService->files().at(0);
    EXPECT_EQ(a.name, "A.JPG");
    ASSERT_FALSE(a.thumbnail.isNull());  // from the Exif thumbnail
    EXPECT_EQ(a.thumbnail.size(), QSize(16, 16));
    EXPECT_TRUE(importService->files().at(1).thumbnail.isNull());  // B.JPG has none
    // Only B.JPG, which carries no Exif thumbnail, fails, so the error count is 1.
    EXPECT_EQ(loader->consecutiveErrors(), 1);
    // Only A's thumbnail can be stored, so exactly one key is expected.
    ASSERT_TRUE(waitUntil([&] { return cache.allKeys().size() == 1; }, kCameraWait));
    // Keyed by the file's folder and name, its size and its time, which the device gives.
    const auto mtime = fs::last_write_time(folder / "card" / "DCIM" / "100TEST" / "A.JPG");
    // The key's time is whole seconds since the Unix epoch, from the file clock converted to the
    // system clock and truncated; a file of 1234 bytes at 5 seconds gives a key ending "#1234#t5".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(mtime).time_since_epoch());
    EXPECT_EQ(cache.allKeys().at(0),
              QString("Directory Browse//DCIM/100TEST/A.JPG#%1#t%2").arg(a.fileSize).arg(seconds.count()));

    // Points both import folders into the scratch folder, so nothing is written outside it.
    importService->setFoldersForTesting(qpath(folder.path()), qpath(folder / "keep"));
    std::optional<std::vector<fs::path>> delivered;
    importService->importFiles(
        {a.id, importService->files().at(1).id},
        [&](const CameraImportService::ImportResult& result) { delivered = result.locations; });
    ASSERT_TRUE(waitUntil([&] { return delivered.has_value(); }, kCameraWait));
    ASSERT_EQ(delivered->size(), 2);
    // A.JPG's kept path must be the keep folder with the "KetroConvert_" prefix; for B.JPG only
    // the content is checked, against the card's copy.
    EXPECT_EQ(delivered->at(0), folder / "keep" / "KetroConvert_A.JPG");
    EXPECT_EQ(testing::readText(delivered->at(1)),
              testing::readText(folder / "card" / "DCIM" / "100TEST" / "B.JPG"));
    importService->removeTempFolder();

    // Removing the port must remove the source from the service and the device from the browser.
    browser.removePortForTesting(port);
    ASSERT_TRUE(waitUntil([&] { return service.sources().isEmpty(); }, kCameraWait));
    EXPECT_TRUE(browser.devices().empty());
    CameraImportService::memoryCache().clear();
}

// The camera's session is reported as soon as it is open; the catalogue follows, and the loader
// waits for it without a watchdog however long it takes.
TEST(GphotoCameraBrowser, SessionIsReportedBeforeTheCatalogueAndTheCatalogueWaitHasNoLimit) {
    testing::ScratchFolder folder;
    writeFile(folder / "card" / "DCIM" / "100TEST" / "A.JPG", testing::jpegOf(testing::solid(Qt::green, 32)));
    ThumbnailDiskCache::Options options;
    options.databasePath = folder.path() / "thumbnails.db";
    ThumbnailDiskCache cache(std::move(options));
    // The device is built directly, without a browser or detection service, so the test can hook
    // it before any session starts.
    auto device = std::make_shared<GphotoCameraDevice>("Directory Browse", "disk:" + qpath(folder / "card"));
    // The catalogue is held back until the test has seen the session reported.
    std::promise<void> release;
    // A shared_future can be copied into the hook that runs on the device's thread, and waiting on
    // it blocks that thread until the promise is set.
    const std::shared_future<void> released = release.get_future().share();
    // The flag guards set_value, which throws std::future_error if called twice; it is shared
    // through a shared_ptr so that the copy held by Release and the original see the same flag.
    const auto releaseOnce = [&, done = std::make_shared<bool>(false)] {
        if (!*done) {
            *done = true;
            release.set_value();
        }
    };
    // The destructor releases the hook on every exit, including an early return from a failed
    // ASSERT, so the device thread is never left blocked on the future.
    struct Release {
        std::function<void()> run;
        ~Release() { run(); }
    } const releaseAtEnd{releaseOnce};
    device->setBeforeCatalogueForTesting([released] { released.wait(); });

    BackgroundThumbnailLoader loader(ThumbnailKeys::forCamera(device->port(), device->name()), cache);
    std::optional<QString> opened;
    bool listed = false;
    QObject::connect(device.get(), &CameraDevice::sessionOpened,
                     [&](const QString& error) { opened = error; });
    QObject::connect(device.get(), &CameraDevice::catalogueComplete, [&] { listed = true; });
    std::optional<CameraItemList> files;
    QObject::connect(&loader, &BackgroundThumbnailLoader::filesUpdated,
                     [&](const CameraItemList& items) { files = items; });
    loader.start(device);
    // While the catalogue is held back, the session must already be reported without an error.
    ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }, kCameraWait));
    EXPECT_TRUE(opened->isEmpty());
    // No catalogue yet and an active loader with no armed watchdog show that the loader waits for
    // the catalogue without a time limit.
    EXPECT_FALSE(listed);
    EXPECT_TRUE(device->mediaFiles().isEmpty());
    EXPECT_TRUE(loader.isActive());
    EXPECT_FALSE(loader.isWatchdogArmed());

    // Releasing the hook lets the device list the card, which must then reach the loader's
    // filesUpdated.
    releaseOnce();
    ASSERT_TRUE(waitUntil([&] { return files.has_value(); }, kCameraWait));
    EXPECT_TRUE(listed);
    ASSERT_EQ(files->size(), 1);
    EXPECT_EQ(files->at(0).name, "A.JPG");
    ASSERT_TRUE(waitUntil([&] { return !loader.isActive(); }, kCameraWait));
    cameraThreadPool().waitForDone();
}

// A camera whose DCIM holds no file: every window's browser ends its loading, also a window that
// comes when the session is open already (a device is shared and opened once), which learns the
// catalogue from the device's answer to its own request, not from its watchdog.
TEST(GphotoCameraBrowser, CameraWithoutImagesEndsLoadingInEveryWindow) {
    testing::ScratchFolder folder;
    // Only an empty folder is made, so the catalogue comes back with no file.
    fs::create_directories(folder / "card" / "DCIM" / "100TEST");
    ThumbnailDiskCache::Options options;
    options.databasePath = folder.path() / "thumbnails.db";
    ThumbnailDiskCache cache(std::move(options));
    testing::FakeVolumeMonitor volumes;
    GphotoCameraBrowser browser;
    CameraDetectionService first(volumes, browser, cache);
    const QString port = "disk:" + qpath(folder / "card");
    browser.addPortForTesting("Directory Browse", port);
    ASSERT_TRUE(waitUntil([&] { return first.sources().size() == 1; }, kCameraWait));
    const auto firstService = first.importService(first.sources().at(0));
    ASSERT_TRUE(firstService);
    // Loading must end even though the catalogue is empty.
    ASSERT_TRUE(waitUntil([&] { return !firstService->isLoading(); }, kCameraWait));
    EXPECT_TRUE(firstService->files().isEmpty());

    ASSERT_EQ(browser.devices().size(), 1U);
    int answers = 0;
    // As the connection's context, this object disconnects the lambda when destroyed; it is
    // declared after answers, so it goes first.
    QObject listening;
    QObject::connect(browser.devices().front().get(), &CameraDevice::catalogueComplete, &listening,
                     [&] { ++answers; });
    // The second service finds the same device, which is shared and already open; it must learn
    // the catalogue from one catalogueComplete answer to its own request.
    CameraDetectionService second(volumes, browser, cache);
    ASSERT_TRUE(waitUntil([&] { return second.sources().size() == 1; }, kCameraWait));
    const auto secondService = second.importService(second.sources().at(0));
    ASSERT_TRUE(secondService);
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }, kCameraWait));
    ASSERT_TRUE(waitUntil([&] { return !secondService->isLoading(); }, kCameraWait));
    EXPECT_TRUE(secondService->files().isEmpty());

    browser.removePortForTesting(port);
    ASSERT_TRUE(
        waitUntil([&] { return first.sources().isEmpty() && second.sources().isEmpty(); }, kCameraWait));
    cameraThreadPool().waitForDone();
}

TEST(GphotoCameraBrowser, NamesThatAreNotUtf8ReachTheFileSystemAsBytes) {
    testing::ScratchFolder folder;
    const fs::path dcim = folder / "card" / "DCIM";
    const QByteArray plain = testing::jpegOf(testing::solid(Qt::green, 32));
    const QByteArray latin = testing::jpegOf(testing::solid(Qt::red, 32));
    const QByteArray inFolder = testing::jpegOf(testing::solid(Qt::blue, 32));
    writeFile(dcim / "100TEST" / "OK.JPG", plain);
    // A lone 0xE9 byte is not valid UTF-8; it appears both in a file name and in a folder name.
    writeFile(dcim / "100TEST" / "caf\xE9.JPG", latin);
    writeFile(dcim / "x\xE9" / "IN.JPG", inFolder);
    ThumbnailDiskCache::Options options;
    options.databasePath = folder.path() / "thumbnails.db";
    ThumbnailDiskCache cache(std::move(options));
    CameraImportService::memoryCache().clear();
    auto device = std::make_shared<GphotoCameraDevice>("Directory Browse", "disk:" + qpath(folder / "card"));
    bool listed = false;
    QObject::connect(device.get(), &CameraDevice::catalogueComplete, [&] { listed = true; });
    device->requestOpenSession();
    ASSERT_TRUE(waitUntil([&] { return listed; }, kCameraWait));
    // All three files must be listed, including the ones under the non-UTF-8 names and in two
    // different folders.
    ASSERT_EQ(device->mediaFiles().size(), 3);

    // A source built by hand around the device feeds the import service without any detection
    // service.
    CameraSource source{QUuid::createUuid(), "Directory Browse", CameraSource::SourceType::ptp, {}, device};
    CameraImportService service(source, ThumbnailKeys::forCamera(device->port(), source.name), cache);
    service.setFoldersForTesting(qpath(folder.path()), qpath(folder / "keep"));
    service.updateFiles(device->mediaFiles());
    ASSERT_EQ(service.files().size(), 3);
    QSet<QUuid> all;
    for (const CameraFile& file : service.files()) {
        all.insert(file.id);
    }
    std::optional<CameraImportService::ImportResult> result;
    service.importFiles(all, [&](const CameraImportService::ImportResult& done) { result = done; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, kCameraWait));
    // On failure, the joined failure texts are printed in the test message.
    EXPECT_TRUE(result->failures.isEmpty()) << result->failures.join("; ").toStdString();
    // Compared as a set, so the order in which the imports finish does not matter.
    std::set<fs::path> kept(result->locations.begin(), result->locations.end());
    const fs::path keep = folder / "keep";
    EXPECT_EQ(kept, (std::set<fs::path>{keep / "KetroConvert_OK.JPG", keep / "KetroConvert_caf\xE9.JPG",
                                        keep / "KetroConvert_IN.JPG"}));
    // Comparing contents shows that each non-UTF-8 name was read from the right file on the card.
    EXPECT_EQ(testing::readText(keep / "KetroConvert_caf\xE9.JPG"), latin.toStdString());
    EXPECT_EQ(testing::readText(keep / "KetroConvert_IN.JPG"), inFolder.toStdString());
    service.removeTempFolder();
    cameraThreadPool().waitForDone();
    CameraImportService::memoryCache().clear();
}

TEST(GphotoCameraBrowser, UnopenableCameraEndsTheSessionWithAnError) {
    // Neither the model nor the port exists, so opening must end with a non-empty error and no
    // files.
    GphotoCameraDevice device("No Such Camera Model 9000", "usb:999,999");
    std::optional<QString> error;
    QObject::connect(&device, &CameraDevice::sessionOpened, [&](const QString& text) { error = text; });
    device.requestOpenSession();
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }, kCameraWait));
    EXPECT_FALSE(error->isEmpty());
    EXPECT_TRUE(device.mediaFiles().isEmpty());
}

// An import going on while its camera is unplugged must still come to its end.
TEST(GphotoCameraBrowser, RemovedCameraAnswersEveryLaterRequest) {
    testing::ScratchFolder folder;
    writeFile(folder / "card" / "DCIM" / "100TEST" / "A.JPG", testing::jpegOf(testing::solid(Qt::green, 32)));
    fs::create_directories(folder / "out");
    GphotoCameraDevice device("Directory Browse", "disk:" + qpath(folder / "card"));
    bool listed = false;
    QObject::connect(&device, &CameraDevice::catalogueComplete, [&] { listed = true; });
    device.requestOpenSession();
    ASSERT_TRUE(waitUntil([&] { return listed; }, kCameraWait));
    ASSERT_EQ(device.mediaFiles().size(), 1);
    const CameraItem item = device.mediaFiles().at(0);

    // The device is marked removed after listing but before any request, so each later request
    // must be answered with an error.
    device.markRemoved();
    std::optional<QString> downloadError;
    std::optional<QString> thumbnailError;
    QObject::connect(&device, &CameraDevice::downloadFinished,
                     [&](quint64, const CameraItem&, const QString& error) { downloadError = error; });
    QObject::connect(
        &device, &CameraDevice::thumbnailReceived,
        [&](quint64, const CameraItem&, const QImage&, const QString& error) { thumbnailError = error; });
    // The tickets are nodiscard; they are dropped on purpose because the handlers ignore them.
    static_cast<void>(device.requestDownload(item, qpath(folder / "out"), "A.JPG"));
    static_cast<void>(device.requestThumbnail(item));
    // Both requests must come to an end, each with an error text.
    ASSERT_TRUE(waitUntil([&] { return downloadError && thumbnailError; }, kCameraWait));
    EXPECT_FALSE(downloadError->isEmpty());
    EXPECT_FALSE(thumbnailError->isEmpty());
    EXPECT_FALSE(fs::exists(folder / "out" / "A.JPG"));  // nothing is asked of a removed device
}

}  // namespace
}  // namespace ketro
