/*
 * Drives a main window end to end against a camera on libgphoto2's directory driver, backed by a
 * scratch folder that holds two JPEGs and a PNG. The test registers the port, waits for the
 * detection service to show one banner and finish preloading, then opens the browser sheet by
 * clicking the banner. In the sheet it filters to JPEG, selects all and imports. The batch list
 * must then hold two copied files. The thumbnail cache lives in a database inside the scratch
 * folder, and the shared memory cache is cleared before and after so no run sees another run's
 * thumbnails.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "camera/camera_detection_service.h"
#include "camera/fake_camera.h"
#include "camera/gphoto_camera_browser.h"
#include "camera/thumbnail_disk_cache.h"
#include "engine/conversion_view_model.h"
#include "support/qt_path.h"
#include "ui/camera_browser_view.h"
#include "ui/camera_source_banner_view.h"
#include "ui/segmented_control.h"
#include "ui/ui_test_support.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::kUiWait;
using testing::waitUntil;

using testing::qpath;

// A camera on libgphoto2's directory driver, from its banner to two files in the batch list.
TEST(DirectoryCameraBrowser, BannerBrowserAndImportOfTwoFiles) {
    testing::ScratchFolder folder;
    const fs::path dcim = folder / "camera" / "DCIM" / "100TEST";
    testing::writeImage(dcim / "A.JPG", 96, 64);
    testing::writeImage(dcim / "B.JPG", 96, 64);
    testing::writeImage(dcim / "C.PNG", 96, 64);
    ThumbnailDiskCache::Options options;
    options.databasePath = folder / "thumbnails.db";
    // The policy callback returns the same fixed value on every call.
    options.policy = [] { return std::optional<QString>("forever"); };
    ThumbnailDiskCache cache(std::move(options));
    CameraImportService::memoryCache().clear();
    testing::FakeVolumeMonitor volumes;
    GphotoCameraBrowser cameras;

    testing::WindowFixture fixture(std::make_shared<testing::GateBackend>(), nullptr, [&] {
        return std::make_unique<CameraDetectionService>(volumes, cameras, cache);
    });
    MainWindow& window = *fixture.window;
    window.show();
    // The directory driver takes a "disk:" port followed by a folder path, here the folder above
    // DCIM.
    const QString port = "disk:" + qpath(folder / "camera");
    cameras.addPortForTesting("Directory Browse", port);
    ASSERT_TRUE(waitUntil([&] { return window.cameraBanners().size() == 1; }, kUiWait));
    CameraSourceBannerView* banner = window.cameraBanners().at(0);
    EXPECT_EQ(banner->title(), "Directory Browse");
    EXPECT_EQ(banner->symbolName(), "camera");
    ASSERT_TRUE(
        waitUntil([&] { return !window.cameraDetection()->isPreloading(banner->source()); }, kUiWait));
    EXPECT_EQ(banner->subtitle(), "Click to browse camera files");

    QTest::mouseClick(banner, Qt::LeftButton);
    CameraBrowserView* browser = window.cameraBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(waitUntil([&] { return browser->model().rowCount() == 3; }, kUiWait));
    EXPECT_EQ(browser->currentArea(), browser->listView());
    // Index 2 of the filter control selects JPEG, so the PNG drops out and the row count falls
    // from 3 to 2.
    browser->filterControl()->activated(2);  // JPEG
    EXPECT_EQ(browser->model().rowCount(), 2);
    browser->selectAllButton()->click();
    EXPECT_EQ(browser->selectAllButton()->text(), "Deselect All");
    browser->importButton()->click();
    ASSERT_TRUE(waitUntil([&] { return window.viewModel().items().size() == 2; }, kUiWait));
    EXPECT_EQ(window.cameraBrowser(), nullptr);
    for (const ConversionItem& item : window.viewModel().items()) {
        // rfind at position 0 matches only a prefix, so each imported item must be a renamed copy
        // rather than the file inside DCIM.
        EXPECT_EQ(item.sourceURL().filename().string().rfind("KetroConvert_", 0), 0U) << item.sourceURL();
        EXPECT_TRUE(fs::exists(item.sourceURL()));
        fs::remove(item.sourceURL());  // kept in the user's cache folder, which the suite owns
    }

    // Removing the port must clear the banner, and draining the camera thread pool keeps
    // background camera work from running past the fixture and the cache.
    cameras.removePortForTesting(port);
    ASSERT_TRUE(waitUntil([&] { return window.cameraBanners().isEmpty(); }, kUiWait));
    cameraThreadPool().waitForDone();
    CameraImportService::memoryCache().clear();
}

}  // namespace
}  // namespace ketro
