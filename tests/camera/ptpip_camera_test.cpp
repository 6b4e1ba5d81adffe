#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "camera/background_thumbnail_loader.h"
#include "camera/camera_detection_service.h"
#include "camera/camera_dispatch.h"
#include "camera/camera_import_service.h"
#include "camera/gphoto_camera_browser.h"
#include "camera/gphoto_camera_device.h"
#include "camera/thumbnail_disk_cache.h"
#include "exif_thumbnail_jpeg.h"
#include "fake_camera.h"
#include "ptpip_responder.h"
#include "support/event_loop_wait.h"
#include "support/qt_path.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const QString kModel = QStringLiteral("PTP/IP Camera");

using testing::qpath;

using testing::waitUntil;

/// Each turn also lets the camera pool's work finish; the deadline is generous, as the driver's
/// detection and transfers are slow under ThreadSanitizer on a loaded machine.
const testing::EventLoopWait kPtpIpWait{.timeoutMs = 240'000,
                                        .beforeEachTurn = [] { cameraThreadPool().waitForDone(10); }};

/// Every file below `folder`, as paths relative to it.
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) {
        return names;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            names.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<GphotoCameraDevice> deviceOn(const testing::PtpIpResponder& camera) {
    return std::shared_ptr<GphotoCameraDevice>(
        new GphotoCameraDevice(kModel, QString::fromStdString(camera.portPath())),
        [](GphotoCameraDevice* device) { device->deleteLater(); });
}

// A camera on the loopback PTP/IP responder, reached through libgphoto2's PTP driver: what a
// camera on a cable does, with a session, a storage and object transfers.
class PtpIpCameraTest : public ::testing::Test {
  protected:
    PtpIpCameraTest() {
        for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) {
            testing::writeText(card / "DCIM" / "100TEST" / name,
                               testing::jpegOf(testing::solid(Qt::green, 40)).toStdString() + name);
        }
        ThumbnailDiskCache::Options cacheOptions;
        cacheOptions.databasePath = folder.path() / "thumbnails.db";
        cacheOptions.policy = [] { return std::optional<QString>("forever"); };
        cache = std::make_unique<ThumbnailDiskCache>(std::move(cacheOptions));
        CameraImportService::memoryCache().clear();
    }
    ~PtpIpCameraTest() override {
        cameraThreadPool().waitForDone();
        CameraImportService::memoryCache().clear();
    }

    [[nodiscard]] testing::PtpIpResponder::Options options() const {
        testing::PtpIpResponder::Options options;
        options.root = card;
        options.thumbnails["A.JPG"] = testing::jpegOf(testing::solid(Qt::blue, 16)).toStdString();
        return options;
    }

    testing::ScratchFolder folder;
    fs::path card = folder / "card";
    std::unique_ptr<ThumbnailDiskCache> cache;
};

// Detection, prefetch and import over the real driver; one file fails or drops on the way and is
// left out, the others arrive whole, and nothing partial stays behind.
TEST_F(PtpIpCameraTest, DetectionPrefetchAndImportWithAFailedTransfer) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "connection dropped mid-download" : "transfer failed");
        testing::PtpIpResponder::Options failing = options();
        (drop ? failing.dropTransferOf : failing.failTransferOf) = "B.JPG";
        testing::PtpIpResponder camera(failing);
        testing::FakeVolumeMonitor volumes;
        GphotoCameraBrowser browser;
        CameraDetectionService service(volumes, browser, *cache);
        const QString port = QString::fromStdString(camera.portPath());
        browser.addPortForTesting(kModel, port);
        ASSERT_TRUE(waitUntil([&] { return service.sources().size() == 1; }, kPtpIpWait));
        const CameraSource source = service.sources().at(0);
        EXPECT_EQ(source.name, kModel);
        auto importService = service.importService(source);
        ASSERT_TRUE(importService);
        BackgroundThumbnailLoader* loader = service.backgroundLoader(source);
        ASSERT_TRUE(loader);
        ASSERT_TRUE(
            waitUntil([&] { return importService->files().size() == 3 && !loader->isActive(); }, kPtpIpWait));
        const CameraFileList& files = importService->files();
        EXPECT_EQ(files.at(0).name, "A.JPG");
        ASSERT_FALSE(files.at(0).thumbnail.isNull());  // the camera's own thumbnail
        EXPECT_EQ(files.at(0).thumbnail.size(), QSize(16, 16));
        EXPECT_TRUE(files.at(1).thumbnail.isNull());
        ASSERT_TRUE(waitUntil([&] { return cache->allKeys().size() == 1; }, kPtpIpWait));
        // The disk key names the camera, the file's folder and name.
        EXPECT_TRUE(cache->allKeys().at(0).startsWith(kModel + "/") &&
                    cache->allKeys().at(0).contains("/DCIM/100TEST/A.JPG#"))
            << cache->allKeys().at(0).toStdString();

        const fs::path temporary = folder / (drop ? "tmp-drop" : "tmp-fail");
        const fs::path keep = folder / (drop ? "keep-drop" : "keep-fail");
        fs::create_directories(temporary);
        importService->setFoldersForTesting(qpath(temporary), qpath(keep));
        std::optional<QStringList> delivered;
        QStringList failures;
        importService->importFiles({files.at(0).id, files.at(1).id, files.at(2).id},
                                   [&](const CameraImportService::ImportResult& result) {
                                       QStringList locations;
                                       for (const fs::path& location : result.locations) {
                                           locations.append(qpath(location));
                                       }
                                       failures = result.failures;
                                       delivered = locations;
                                   });
        ASSERT_TRUE(waitUntil([&] { return delivered.has_value(); }, kPtpIpWait));
        // Every file that did not arrive is named to the user.
        ASSERT_EQ(failures.size(), drop ? 2 : 1) << failures.join('\n').toStdString();
        EXPECT_TRUE(failures.at(0).startsWith("B.JPG")) << failures.at(0).toStdString();
        QStringList expected{qpath(keep / "KetroConvert_A.JPG")};
        if (!drop) {
            expected.append(qpath(keep / "KetroConvert_C.JPG"));  // the session goes on
        }
        EXPECT_EQ(*delivered, expected);
        for (const QString& location : *delivered) {
            const std::string name = fs::path(location.toStdString()).filename().string().substr(13);
            EXPECT_EQ(testing::readText(location.toStdString()),
                      testing::readText(card / "DCIM" / "100TEST" / name));
        }
        EXPECT_EQ(filesBelow(temporary), std::vector<std::string>{});  // nothing partial is left
        importService->removeTempFolder();
        EXPECT_EQ(camera.transferRequests(), drop ? 2 : 3);

        browser.removePortForTesting(port);
        ASSERT_TRUE(waitUntil([&] { return service.sources().isEmpty(); }, kPtpIpWait));
    }
}

// A camera that another program holds answers "device busy": it is reported once, and the next
// hot-plug offers it again, now with its files.
TEST_F(PtpIpCameraTest, BusyCameraIsOfferedAgainAfterAHotplug) {
    testing::PtpIpResponder::Options busy = options();
    busy.busyOpens = 1;
    testing::PtpIpResponder camera(busy);
    testing::FakeVolumeMonitor volumes;
    GphotoCameraBrowser browser;
    CameraDetectionService service(volumes, browser, *cache);
    const QString port = QString::fromStdString(camera.portPath());
    browser.addPortForTesting(kModel, port);
    ASSERT_TRUE(waitUntil(
        [&] {
            return browser.devices().size() == 1 &&
                   static_cast<GphotoCameraDevice&>(*browser.devices().at(0)).isHeldElsewhere();
        },
        kPtpIpWait));
    EXPECT_EQ(camera.sessionsOpened(), 0);
    ASSERT_EQ(service.sources().size(), 1);
    EXPECT_TRUE(service.importService(service.sources().at(0))->files().isEmpty());

    // Any hot-plug event rescans; this one removes a port that was never there.
    browser.removePortForTesting(QStringLiteral("usb:999,999"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return service.sources().size() == 1 &&
                   service.importService(service.sources().at(0))->files().size() == 3;
        },
        kPtpIpWait));
    EXPECT_EQ(camera.sessionsOpened(), 1);
    EXPECT_EQ(camera.initiators(), 2);

    browser.removePortForTesting(port);
    ASSERT_TRUE(waitUntil([&] { return service.sources().isEmpty(); }, kPtpIpWait));
}

// The prefetch watchdog ends the work on a camera that never answers the opening of its session.
TEST_F(PtpIpCameraTest, WatchdogStopsTheLoaderOnAnUnansweredOpen) {
    testing::PtpIpResponder::Options silent = options();
    silent.silentOpens = 1;
    testing::PtpIpResponder camera(silent);
    const auto device = deviceOn(camera);
    BackgroundThumbnailLoader loader(ThumbnailKeys::forCamera(device->port(), kModel), *cache);
    loader.setWatchdogInterval(300ms);
    std::optional<QString> opened;
    QObject::connect(device.get(), &CameraDevice::sessionOpened,
                     [&](const QString& error) { opened = error; });
    QSignalSpy stopped(&loader, &BackgroundThumbnailLoader::stopped);
    loader.start(device);
    ASSERT_TRUE(waitUntil([&] { return !loader.isActive(); }, kPtpIpWait));
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(opened.has_value());  // the open is still waiting for the camera
    camera.stop();
    ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }, kPtpIpWait));
    EXPECT_FALSE(opened->isEmpty());
}

// A catalogue slower than the watchdog is still read to its end once the session is open: the
// watchdog covers opening the session and each thumbnail request, never the catalogue. Over PTP
// the driver's own set-up reads the objects too, so the open keeps the default watchdog; the
// watchdog is cut short the moment the session is reported (this slot runs after the loader's),
// where a watchdog still armed would end the loader long before the slow catalogue is read.
TEST_F(PtpIpCameraTest, SlowCatalogueOutlastsTheWatchdog) {
    for (int i = 0; i < 12; ++i) {
        testing::writeText(card / "DCIM" / "101SLOW" / ("S" + std::to_string(i) + ".JPG"), "slow");
    }
    testing::PtpIpResponder::Options slow = options();
    slow.objectInfoDelay = 60ms;  // 17 objects: a second or more for the whole catalogue
    testing::PtpIpResponder camera(slow);
    const auto device = deviceOn(camera);
    BackgroundThumbnailLoader loader(ThumbnailKeys::forCamera(device->port(), kModel), *cache);
    constexpr auto kShortWatchdog = 100ms;
    CameraItemList listed;
    QObject::connect(&loader, &BackgroundThumbnailLoader::filesUpdated,
                     [&](const CameraItemList& items) { listed = items; });
    QSignalSpy stopped(&loader, &BackgroundThumbnailLoader::stopped);
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> openedAt;
    std::optional<qint64> catalogueAt;
    loader.start(device);
    QObject::connect(device.get(), &CameraDevice::sessionOpened, [&](const QString& error) {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        openedAt = clock.elapsed();
        loader.setWatchdogInterval(kShortWatchdog);
    });
    QObject::connect(device.get(), &CameraDevice::catalogueComplete, [&] { catalogueAt = clock.elapsed(); });
    ASSERT_TRUE(waitUntil([&] { return listed.size() == 15 || stopped.count() > 0; }, kPtpIpWait));
    ASSERT_EQ(listed.size(), 15);
    ASSERT_TRUE(openedAt && catalogueAt);
    // The catalogue outlasted the short watchdog several times over.
    EXPECT_GT(*catalogueAt - *openedAt, 3 * kShortWatchdog.count());
    ASSERT_TRUE(waitUntil([&] { return !loader.isActive(); }, kPtpIpWait));
    EXPECT_EQ(camera.sessionsOpened(), 1);
}

}  // namespace
}  // namespace ketro
