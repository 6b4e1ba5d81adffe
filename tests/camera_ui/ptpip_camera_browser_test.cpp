/*
 * Runs the banner-to-batch-list path against libgphoto2's PTP driver, which talks to a loopback
 * PTP/IP responder serving a scratch folder of three JPEGs. The responder is told to fail the
 * transfer of B.JPG. After select all and import, the sheet must close and the batch list must
 * hold two items. Each imported file's contents are compared with its source in DCIM. The sorted
 * names show that A and C arrive while B is left out. Thumbnail cache setup and teardown match the
 * directory driver test.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "camera/camera_detection_service.h"
#include "camera/fake_camera.h"
#include "camera/gphoto_camera_browser.h"
#include "camera/ptpip_responder.h"
#include "camera/thumbnail_disk_cache.h"
#include "engine/conversion_view_model.h"
#include "ui/camera_browser_view.h"
#include "ui/camera_source_banner_view.h"
#include "ui/ui_test_support.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::kUiWait;
using testing::waitUntil;

// A camera on libgphoto2's PTP driver (the loopback PTP/IP camera), from its banner through the
// browser sheet to the batch list; one file fails on the way and the others still arrive.
TEST(PtpIpCameraBrowser, ImportFromTheSheetLeavesOutAFailedTransfer) {
    testing::ScratchFolder folder;
    const fs::path dcim = folder / "camera" / "DCIM" / "100TEST";
    testing::writeImage(dcim / "A.JPG", 96, 64);
    testing::writeImage(dcim / "B.JPG", 96, 64);
    testing::writeImage(dcim / "C.JPG", 96, 64);
    testing::PtpIpResponder::Options options;
    options.root = folder / "camera";
    // Only B.JPG's transfer fails; A and C are served normally, so the import sees one failure
    // among successes.
    options.failTransferOf = "B.JPG";
    testing::PtpIpResponder camera(options);
    ThumbnailDiskCache::Options cacheOptions;
    cacheOptions.databasePath = folder / "thumbnails.db";
    cacheOptions.policy = [] { return std::optional<QString>("forever"); };
    ThumbnailDiskCache cache(std::move(cacheOptions));
    CameraImportService::memoryCache().clear();
    testing::FakeVolumeMonitor volumes;
    GphotoCameraBrowser cameras;

    testing::WindowFixture fixture(std::make_shared<testing::GateBackend>(), nullptr, [&] {
        return std::make_unique<CameraDetectionService>(volumes, cameras, cache);
    });
    MainWindow& window = *fixture.window;
    window.show();
    // The port path comes from the responder, so the PTP driver connects to this loopback camera.
    const QString port = QString::fromStdString(camera.portPath());
    cameras.addPortForTesting("PTP/IP Camera", port);
    ASSERT_TRUE(waitUntil([&] { return window.cameraBanners().size() == 1; }, kUiWait));
    CameraSourceBannerView* banner = window.cameraBanners().at(0);
    EXPECT_EQ(banner->title(), "PTP/IP Camera");
    ASSERT_TRUE(
        waitUntil([&] { return !window.cameraDetection()->isPreloading(banner->source()); }, kUiWait));

    QTest::mouseClick(banner, Qt::LeftButton);
    CameraBrowserView* browser = window.cameraBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(waitUntil([&] { return browser->model().rowCount() == 3; }, kUiWait));
    browser->selectAllButton()->click();
    browser->importButton()->click();
    // Waiting for two items rather than three shows that the failed file is dropped without
    // holding back the others.
    ASSERT_TRUE(waitUntil([&] { return window.viewModel().items().size() == 2; }, kUiWait));
    EXPECT_EQ(window.cameraBrowser(), nullptr);
    QStringList names;
    for (const ConversionItem& item : window.viewModel().items()) {
        names.append(QString::fromStdString(item.sourceURL().filename().string()));
        EXPECT_EQ(testing::readText(item.sourceURL()),
                  testing::readText(dcim / item.sourceURL().filename().string().substr(13)));
        fs::remove(item.sourceURL());  // kept in the user's cache folder, which the suite owns
    }
    // Sorting makes the comparison independent of the order in which imports finish.
    names.sort();
    EXPECT_EQ(names, (QStringList{"KetroConvert_A.JPG", "KetroConvert_C.JPG"}));

    // Removing the port must clear the banner, and draining the camera thread pool keeps
    // background camera work from running past the responder and the cache.
    cameras.removePortForTesting(port);
    ASSERT_TRUE(waitUntil([&] { return window.cameraBanners().isEmpty(); }, kUiWait));
    cameraThreadPool().waitForDone();
    CameraImportService::memoryCache().clear();
}

}  // namespace
}  // namespace ketro
