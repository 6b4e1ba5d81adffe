/*
 * Checks BackgroundThumbnailLoader against a FakeCameraDevice whose session, catalogue and
 * thumbnail answers the test gives by hand, so the loader's state can be inspected between
 * answers. The loader asks for a session on start, reports the catalogue through filesUpdated and
 * deviceReady, then requests uncached image thumbnails one at a time in camera order, filling the
 * memory and disk caches. Each test gets a disk cache in a scratch folder, and the process-wide
 * memory cache is cleared before and after. The error cases trace how a run of failed answers
 * stops the loader, and others cover the watchdog, unplugging and another window's session
 * answers.
 */
#include "camera/background_thumbnail_loader.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "camera/camera_import_service.h"
#include "camera/thumbnail_disk_cache.h"
#include "fake_camera.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::FakeCameraDevice;
using testing::fileItem;
using testing::pathOf;
using testing::solid;

class LoaderTest : public ::testing::Test {
  protected:
    LoaderTest() {
        ThumbnailDiskCache::Options options;
        options.databasePath = folder.path() / "thumbnails.db";
        // A "forever" retention policy keeps every stored thumbnail for the test's lifetime.
        options.policy = [] { return std::optional<QString>("forever"); };
        cache.emplace(std::move(options));
        // The memory cache is shared by the whole process, so leftovers from another test would
        // make cached keys look present.
        CameraImportService::memoryCache().clear();
    }
    ~LoaderTest() override {
        // Background writes still running use the cache, which goes away with the fixture.
        drain();
        CameraImportService::memoryCache().clear();
    }

    std::shared_ptr<FakeCameraDevice> camera(CameraItemList items) {
        // Name and port match the ones `keys` is built from, so keys computed in a test equal the
        // loader's.
        return std::make_shared<FakeCameraDevice>("Body", "usb:001,004", std::move(items));
    }

    /// Starts the loader and lets the camera open and list itself.
    void startListed(BackgroundThumbnailLoader& loader, FakeCameraDevice& device,
                     const std::shared_ptr<FakeCameraDevice>& shared) {
        loader.start(shared);
        device.openSession();
        device.completeCatalogue();
        drain();
    }

    testing::ScratchFolder folder;
    std::optional<ThumbnailDiskCache> cache;
    const ThumbnailKeys keys = ThumbnailKeys::forCamera("usb:001,004", "Body");
};

TEST_F(LoaderTest, ListsFilesThenFetchesOnlyUncachedImagesInCameraOrder) {
    auto device = camera({fileItem("B.JPG", 10), fileItem("clip.mov"), fileItem("a.cr3", 20),
                          fileItem("pic.heif"), fileItem("cached.jpg", 30), fileItem("IMG_0002.JPG", 40)});
    // The stored key uses the item's path and its number 30, exactly as the loader looks it up, so
    // this file counts as cached.
    cache->store(keys.diskKey(pathOf("cached.jpg"), 30), solid(Qt::gray));
    BackgroundThumbnailLoader loader(keys, *cache);
    QSignalSpy files(&loader, &BackgroundThumbnailLoader::filesUpdated);
    QSignalSpy ready(&loader, &BackgroundThumbnailLoader::deviceReady);
    QSignalSpy received(&loader, &BackgroundThumbnailLoader::thumbnailReceived);

    loader.start(device);
    // start asks for a session at once, before the device has answered.
    EXPECT_EQ(device->sessionRequests, 1);
    EXPECT_TRUE(files.isEmpty());  // nothing known before the catalogue
    device->openSession();
    device->completeCatalogue();
    ASSERT_EQ(files.size(), 1);
    // All six items are listed, movie and cached file included; only the fetching skips them.
    EXPECT_EQ(files.at(0).at(0).value<CameraItemList>().size(), 6);
    EXPECT_EQ(ready.size(), 1);
    drain();

    // One request at a time, in the camera's order, skipping cached and non-image files.
    QStringList asked;
    // Each answer lets the loader send the next request; the loop ends once nothing is
    // outstanding, and pic.heif is never asked for.
    while (device->unansweredThumbnails() == 1) {
        asked.append(device->thumbnailRequests.last().item.name);
        device->answerThumbnail(solid(Qt::red));
    }
    EXPECT_EQ(asked, (QStringList{"B.JPG", "a.cr3", "IMG_0002.JPG"}));
    EXPECT_FALSE(loader.isActive());
    ASSERT_EQ(received.size(), 3);
    // The signal carries the memory key of the received thumbnail.
    EXPECT_EQ(received.at(0).at(0).toString(), keys.memoryKey(pathOf("B.JPG"), 10));
    EXPECT_TRUE(CameraImportService::memoryCache().contains(keys.memoryKey(pathOf("a.cr3"), 20)));
    // The disk write happens in the background, so it is drained before the disk cache is read.
    drain();
    EXPECT_TRUE(cache->image(keys.diskKey(pathOf("IMG_0002.JPG"), 40)));
}

TEST_F(LoaderTest, AllCachedMeansNoRequest) {
    auto device = camera({fileItem("a.jpg", 1)});
    cache->store(keys.diskKey(pathOf("a.jpg"), 1), solid(Qt::gray));
    BackgroundThumbnailLoader loader(keys, *cache);
    startListed(loader, *device, device);
    // With every image cached the loader sends no request and is inactive right after listing.
    EXPECT_TRUE(device->thumbnailRequests.isEmpty());
    EXPECT_FALSE(loader.isActive());
}

// Each letter is one answer: E error, T thumbnail, N neither.
struct ErrorRun {
    // One letter per answer, given in order.
    const char* answers;
    // Whether the loader still runs after all answers.
    bool activeAfter;
    // The consecutive error count after all answers.
    int errorsAfter;
};

class LoaderErrorTest : public LoaderTest, public ::testing::WithParamInterface<ErrorRun> {};

// Eight files, more than any answer string, so a next request always exists while the loader runs.
TEST_P(LoaderErrorTest, ThreeErrorsInARowStop) {
    CameraItemList items;
    for (int i = 0; i < 8; ++i) {
        items.append(fileItem(QString("f%1.jpg").arg(i), i + 1));
    }
    auto device = camera(items);
    BackgroundThumbnailLoader loader(keys, *cache);
    startListed(loader, *device, device);
    for (const char answer : std::string(GetParam().answers)) {
        // Every answer must meet exactly one outstanding request.
        ASSERT_EQ(device->unansweredThumbnails(), 1);
        if (answer == 'E') {
            device->answerThumbnail({}, "io error");
        } else if (answer == 'T') {
            device->answerThumbnail(solid(Qt::blue));
        } else {
            // An empty image without an error message: neither counts as an error nor resets the
            // count, so "EENE" reaches three and stops, while "ETNEE" ends at two after the
            // thumbnail reset it.
            device->answerThumbnail({});
        }
    }
    EXPECT_EQ(loader.isActive(), GetParam().activeAfter);
    EXPECT_EQ(loader.consecutiveErrors(), GetParam().errorsAfter);
    if (!GetParam().activeAfter) {
        // A stopped loader keeps nothing pending and leaves no request unanswered.
        EXPECT_EQ(loader.pendingCount(), 0);
        EXPECT_EQ(device->unansweredThumbnails(), 0);
    }
}

// Each case is named after its answer string.
INSTANTIATE_TEST_SUITE_P(Runs, LoaderErrorTest,
                         ::testing::Values(ErrorRun{"EETEE", true, 2}, ErrorRun{"EEE", false, 3},
                                           ErrorRun{"EENE", false, 3}, ErrorRun{"ETNEE", true, 2}),
                         [](const auto& testInfo) { return std::string(testInfo.param.answers); });

TEST_F(LoaderTest, WatchdogStopsAnUnansweredRequestAndALateCatalogueIsIgnored) {
    auto device = camera({fileItem("a.jpg", 1), fileItem("b.jpg", 2)});
    BackgroundThumbnailLoader loader(keys, *cache);
    // A short watchdog interval so unanswered steps end within the test's waits.
    loader.setWatchdogInterval(30ms);
    QSignalSpy stopped(&loader, &BackgroundThumbnailLoader::stopped);

    // No session answer at all: the watchdog ends it.
    loader.start(device);
    ASSERT_TRUE(stopped.wait(2000));
    EXPECT_FALSE(loader.isActive());
    QSignalSpy files(&loader, &BackgroundThumbnailLoader::filesUpdated);
    device->openSession();
    device->completeCatalogue();
    // A catalogue arriving after the stop produces no file list.
    EXPECT_TRUE(files.isEmpty());

    // Restarted with a known list: an unanswered thumbnail request is ended the same way.
    loader.start(device);
    // Draining lets the restarted loader send its first thumbnail request.
    drain();
    ASSERT_EQ(device->unansweredThumbnails(), 1);
    ASSERT_TRUE(stopped.wait(2000));
    EXPECT_EQ(loader.pendingCount(), 0);
    // The late answer changes nothing.
    device->answerThumbnail(solid(Qt::red));
    // The late answer is dropped: nothing lands in the memory cache.
    EXPECT_TRUE(CameraImportService::memoryCache().isEmpty());
}

TEST_F(LoaderTest, OpenSessionWaitsForTheCatalogueWithoutTimeLimit) {
    auto device = camera({fileItem("a.jpg", 1)});
    BackgroundThumbnailLoader loader(keys, *cache);
    // The watchdog would fire several times over in the 100 ms below, yet the opened session must
    // not be ended while the catalogue is pending.
    loader.setWatchdogInterval(20ms);
    loader.start(device);
    device->openSession();
    QElapsedTimer timer;
    timer.start();
    // Events are processed so the watchdog timer gets every chance to fire.
    while (timer.elapsed() < 100) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(loader.isActive());
}

// A device shared by two windows answers every window's session request to all its listeners:
// a loader that is already prefetching keeps its watchdog and its one outstanding request.
TEST_F(LoaderTest, AnotherWindowsSessionAnswersChangeNothingMidPrefetch) {
    auto device = camera({fileItem("a.jpg", 1), fileItem("b.jpg", 2)});
    BackgroundThumbnailLoader loader(keys, *cache);
    startListed(loader, *device, device);
    ASSERT_EQ(device->unansweredThumbnails(), 1);
    ASSERT_TRUE(loader.isWatchdogArmed());

    // Another session answer and catalogue, as a second window sharing the device would cause.
    device->openSession();
    device->completeCatalogue();
    drain();
    EXPECT_TRUE(loader.isWatchdogArmed());
    // Still the one original request: the repeat neither re-sends nor re-arms anything.
    EXPECT_EQ(device->thumbnailRequests.size(), 1);
    EXPECT_EQ(loader.pendingCount(), 1);
}

TEST_F(LoaderTest, SessionErrorAndRemovalStop) {
    auto device = camera({fileItem("a.jpg", 1), fileItem("b.jpg", 2)});
    BackgroundThumbnailLoader loader(keys, *cache);
    loader.start(device);
    // A session answered with an error stops the loader at once.
    device->openSession("device busy");
    EXPECT_FALSE(loader.isActive());

    // A second loader on the same device tests removal while a request is outstanding.
    BackgroundThumbnailLoader second(keys, *cache);
    startListed(second, *device, device);
    ASSERT_EQ(device->unansweredThumbnails(), 1);
    device->unplug();  // mid-prefetch
    EXPECT_FALSE(second.isActive());
    EXPECT_EQ(second.pendingCount(), 0);
}

TEST_F(LoaderTest, ItemsAddedRefreshTheListButAreNotPrefetched) {
    auto device = camera({fileItem("a.jpg", 1)});
    BackgroundThumbnailLoader loader(keys, *cache);
    QSignalSpy files(&loader, &BackgroundThumbnailLoader::filesUpdated);
    startListed(loader, *device, device);
    // Answers the only request, so prefetching is finished before items arrive.
    device->answerThumbnail(solid(Qt::red));
    device->addItems({fileItem("late.jpg", 5)});
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.at(1).at(0).value<CameraItemList>().size(), 2);
    // The added item refreshes the list but brings no new thumbnail request.
    EXPECT_EQ(device->thumbnailRequests.size(), 1);
}

}  // namespace
}  // namespace ketro
