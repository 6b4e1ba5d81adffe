#include "camera/gphoto_camera_browser.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include "camera/background_thumbnail_loader.h"
#include "camera/camera_detection_service.h"
#include "camera/camera_import_service.h"
#include "camera/gphoto_camera_device.h"
#include "camera/thumbnail_disk_cache.h"
#include "exif_thumbnail_jpeg.h"
#include "fake_camera.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

/// Processes events and background work until `done` holds or 10 s have passed.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60'000) {
            return false;
        }
        cameraThreadPool().waitForDone(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void writeFile(const fs::path& path, const QByteArray& bytes) {
    fs::create_directories(path.parent_path());
    QFile file(qpath(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The whole road over libgphoto2's directory driver: detection, session on the device's own
// thread, catalogue, prefetch of the Exif thumbnails, import and removal.
TEST(GphotoCameraBrowser, DirectoryCameraFromDetectionToImport) {
    testing::ScratchFolder folder;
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
    const QString port = "disk:" + qpath(folder / "card");
    browser.addPortForTesting("Directory Browse", port);
    ASSERT_TRUE(waitUntil([&] { return service.sources().size() == 1; }));
    const CameraSource source = service.sources().at(0);
    EXPECT_EQ(source.name, "Directory Browse");
    auto importService = service.importService(source);
    ASSERT_TRUE(importService);

    BackgroundThumbnailLoader* loader = service.backgroundLoader(source);
    ASSERT_TRUE(loader);
    ASSERT_TRUE(waitUntil([&] { return !loader->isActive(); }));
    ASSERT_EQ(importService->files().size(), 2);
    const CameraFile& a = importService->files().at(0);
    EXPECT_EQ(a.name, "A.JPG");
    ASSERT_FALSE(a.thumbnail.isNull());  // from the Exif thumbnail
    EXPECT_EQ(a.thumbnail.size(), QSize(16, 16));
    EXPECT_TRUE(importService->files().at(1).thumbnail.isNull());  // B.JPG has none
    EXPECT_EQ(loader->consecutiveErrors(), 1);
    ASSERT_TRUE(waitUntil([&] { return cache.allKeys().size() == 1; }));
    EXPECT_EQ(cache.allKeys().at(0), QString("Directory Browse/A.JPG#%1").arg(a.fileSize));

    importService->setFoldersForTesting(qpath(folder.path()), qpath(folder / "keep"));
    std::optional<QStringList> delivered;
    importService->importFiles({a.id, importService->files().at(1).id},
                               [&](const QStringList& locations) { delivered = locations; });
    ASSERT_TRUE(waitUntil([&] { return delivered.has_value(); }));
    ASSERT_EQ(delivered->size(), 2);
    EXPECT_EQ(delivered->at(0), qpath(folder / "keep" / "KetroConvert_A.JPG"));
    EXPECT_EQ(testing::readText(delivered->at(1).toStdString()),
              testing::readText(folder / "card" / "DCIM" / "100TEST" / "B.JPG"));
    importService->removeTempFolder();

    browser.removePortForTesting(port);
    ASSERT_TRUE(waitUntil([&] { return service.sources().isEmpty(); }));
    EXPECT_TRUE(browser.devices().empty());
    CameraImportService::memoryCache().clear();
}

TEST(GphotoCameraBrowser, UnopenableCameraEndsTheSessionWithAnError) {
    GphotoCameraDevice device("No Such Camera Model 9000", "usb:999,999");
    std::optional<QString> error;
    QObject::connect(&device, &CameraDevice::sessionOpened, [&](const QString& text) { error = text; });
    device.requestOpenSession();
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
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
    ASSERT_TRUE(waitUntil([&] { return listed; }));
    ASSERT_EQ(device.mediaFiles().size(), 1);
    const CameraItem item = device.mediaFiles().at(0);

    device.markRemoved();
    std::optional<QString> downloadError;
    std::optional<QString> thumbnailError;
    QObject::connect(&device, &CameraDevice::downloadFinished,
                     [&](quint64, const CameraItem&, const QString& error) { downloadError = error; });
    QObject::connect(
        &device, &CameraDevice::thumbnailReceived,
        [&](quint64, const CameraItem&, const QImage&, const QString& error) { thumbnailError = error; });
    static_cast<void>(device.requestDownload(item, qpath(folder / "out"), "A.JPG"));
    static_cast<void>(device.requestThumbnail(item));
    ASSERT_TRUE(waitUntil([&] { return downloadError && thumbnailError; }));
    EXPECT_FALSE(downloadError->isEmpty());
    EXPECT_FALSE(thumbnailError->isEmpty());
    EXPECT_FALSE(fs::exists(folder / "out" / "A.JPG"));  // nothing is asked of a removed device
}

}  // namespace
}  // namespace ketro
