/*
 * Tests for CameraDetectionService, which turns mounted volumes that have a DCIM entry, and
 * plugged cameras, into a list of sources, each with an import service and a thumbnail preload. A
 * fake volume monitor and a fake camera browser stand in for the system, and each test drives them
 * and then lets queued and background work run with drain() or processEvents() before it checks
 * sources(), importService(), isPreloading() or the captured log. Every test gets a fresh
 * thumbnail disk cache in a scratch folder. The memory cache reached through
 * CameraImportService::memoryCache() is shared by every service, so it is cleared when each test
 * starts and ends.
 */
#include "camera/camera_detection_service.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "camera/background_thumbnail_loader.h"
#include "camera/camera_import_service.h"
#include "camera/thumbnail_disk_cache.h"
#include "fake_camera.h"
#include "support/qt_path.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::drain;
using testing::FakeCameraBrowser;
using testing::FakeCameraDevice;
using testing::FakeVolumeMonitor;
using testing::fileItem;
using testing::pathOf;
using testing::solid;

using testing::qpath;

class DetectionTest : public ::testing::Test {
  protected:
    DetectionTest() {
        ThumbnailDiskCache::Options options;
        options.databasePath = folder.path() / "thumbnails.db";
        options.policy = [] { return std::optional<QString>("forever"); };
        cache.emplace(std::move(options));
        // The memory cache outlives each fixture, so a test's counts, such as the 4 entries
        // expected later, would otherwise include entries left by earlier tests.
        CameraImportService::memoryCache().clear();
    }
    ~DetectionTest() override {
        // Background writes still running use the cache, which goes away with the fixture.
        drain();
        CameraImportService::memoryCache().clear();
    }

    // Names come back in the order of sources(), so two sources with the same name both appear.
    QStringList names(const CameraDetectionService& service) const {
        QStringList result;
        for (const CameraSource& source : service.sources()) {
            result.append(source.name);
        }
        return result;
    }

    testing::ScratchFolder folder;
    // Members are destroyed in reverse order, so the cache, declared after folder, goes before the
    // scratch folder that holds its database.
    std::optional<ThumbnailDiskCache> cache;
    FakeVolumeMonitor volumes;
    FakeCameraBrowser cameras;
};

TEST_F(DetectionTest, CardsAreVolumesWithADcimItemDeduplicatedByPath) {
    const fs::path withDcim = folder / "vol" / "CARD";
    const fs::path without = folder / "vol" / "USBSTICK";
    // Here DCIM is a plain file, and it still makes a card, one that has the same name as withDcim
    // but a different path.
    const fs::path dcimFile = folder / "other" / "CARD";
    fs::create_directories(withDcim / "DCIM");
    fs::create_directories(without);
    testing::writeText(dcimFile / "DCIM", "a file counts too");
    // Only withDcim has a DCIM entry, so only it is listed once the initial volumes have been
    // looked at.
    volumes.setInitial({qpath(withDcim), qpath(without)});

    CameraDetectionService service(volumes, cameras, *cache);
    drain();
    EXPECT_EQ(names(service), QStringList{"CARD"});
    EXPECT_EQ(service.sources().at(0).dcimPath, qpath(withDcim / "DCIM"));

    volumes.mount(qpath(dcimFile));
    // Reporting the same path a second time adds nothing, so the list grows from 1 to 2 sources,
    // not 3.
    volumes.mount(qpath(withDcim));  // reported again
    drain();
    ASSERT_EQ(names(service), (QStringList{"CARD", "CARD"}));  // same name, other path
    const CameraSource first = service.sources().at(0);
    const CameraSource second = service.sources().at(1);
    EXPECT_NE(second.id, first.id);
    // A card leads to its files; a browser sheet open on it holds its service.
    const auto held = service.importService(second);
    ASSERT_TRUE(held);
    const auto heldFirst = service.importService(first);

    // Unmounting a volume that was never listed leaves both sources in place.
    volumes.unmount(qpath(without));
    EXPECT_EQ(service.sources().size(), 2);
    // Unmounting withDcim drops only the source at that path, and the import service held for it
    // is marked as removed. The service for the other CARD is not affected.
    volumes.unmount(qpath(withDcim));
    ASSERT_EQ(service.sources().size(), 1);
    EXPECT_EQ(service.sources().at(0).id, second.id);
    EXPECT_TRUE(heldFirst->isCardRemoved());
    EXPECT_FALSE(held->isCardRemoved());
    volumes.unmount(qpath(dcimFile));
    EXPECT_TRUE(service.sources().isEmpty());
    // After the source is dropped the lookup returns nothing, but the shared pointer held earlier
    // stays alive and reports the removal.
    EXPECT_FALSE(service.importService(second));
    EXPECT_TRUE(held->isCardRemoved());  // the sheet learns that the card has gone
}

// The volume has already gone by the time its background look ends, so that look must not add it.
TEST_F(DetectionTest, VolumeUnmountedWhileBeingLookedAtIsNotListed) {
    const fs::path card = folder / "CARD";
    fs::create_directories(card / "DCIM");
    CameraDetectionService service(volumes, cameras, *cache);
    volumes.mount(qpath(card));
    volumes.unmount(qpath(card));
    drain();
    EXPECT_TRUE(service.sources().isEmpty());
}

// Two bodies of one model: two sources of one name; unplugging one keeps the other and its
// thumbnails.
TEST_F(DetectionTest, CamerasAreKeyedByPortAndPreloadFromTheDiskCache) {
    // There are two bodies of one model on different ports, each listing the same file name and
    // size.
    auto first =
        std::make_shared<FakeCameraDevice>("EOS", "usb:001,002", CameraItemList{fileItem("IMG_1.JPG", 10)});
    auto second =
        std::make_shared<FakeCameraDevice>("EOS", "usb:001,003", CameraItemList{fileItem("IMG_1.JPG", 10)});
    // Disk entries are stored here under an empty port, and the preload for both ports picks them
    // up.
    cache->store(ThumbnailKeys::forCamera({}, "EOS").diskKey(pathOf("IMG_1.JPG"), 10), solid(Qt::red));
    cache->store(ThumbnailKeys::forCamera({}, "EOS").diskKey(pathOf("IMG_1.JPG"), 11),
                 solid(Qt::blue));  // another file of that name
    // An entry stored under another model name must not be preloaded for "EOS".
    cache->store(ThumbnailKeys::forCamera({}, "EOSX").diskKey(pathOf("IMG_1.JPG"), 10), solid(Qt::green));

    ::testing::internal::CaptureStdout();
    CameraDetectionService service(volumes, cameras, *cache);
    cameras.plug(first);
    cameras.plug(second);
    // Plugging only queues the addition, and the source appears once the event loop has turned.
    EXPECT_TRUE(service.sources().isEmpty());  // added on a later turn
    QCoreApplication::processEvents();
    ASSERT_EQ(names(service), (QStringList{"EOS", "EOS"}));
    const CameraSource firstSource = service.sources().at(0);
    const CameraSource secondSource = service.sources().at(1);
    EXPECT_TRUE(service.isPreloading(firstSource));
    drain();
    EXPECT_TRUE(service.isPreloading().isEmpty());

    const ThumbnailKeys firstKeys = ThumbnailKeys::forCamera("usb:001,002", "EOS");
    const ThumbnailKeys secondKeys = ThumbnailKeys::forCamera("usb:001,003", "EOS");
    auto& memory = CameraImportService::memoryCache();
    // The total is 2 entries for "EOS" (sizes 10 and 11) times 2 cameras, which gives 4. The
    // "EOSX" entry is not counted.
    EXPECT_EQ(memory.size(), 4);
    EXPECT_EQ(memory.value(firstKeys.memoryKey(pathOf("IMG_1.JPG"), 10)).pixelColor(0, 0), QColor(Qt::red));

    // The catalogue arrives: the listed file takes its preloaded thumbnail; nothing is fetched.
    for (const auto& device : {first, second}) {
        device->openSession();
        device->completeCatalogue();
    }
    drain();
    auto firstService = service.importService(firstSource);
    ASSERT_TRUE(firstService);
    EXPECT_NE(firstService, service.importService(secondSource));
    ASSERT_EQ(firstService->files().size(), 1);
    EXPECT_FALSE(firstService->files().at(0).thumbnail.isNull());
    // The listed file matched a preloaded entry by name and size, so no thumbnail was asked of the
    // device.
    EXPECT_TRUE(first->thumbnailRequests.isEmpty());

    // Unplugging removes this camera's source, its import service and its memory entries, while
    // the second camera's entries stay.
    cameras.unplug(first);
    QCoreApplication::processEvents();
    ASSERT_EQ(service.sources().size(), 1);
    EXPECT_EQ(service.sources().at(0).id, secondSource.id);
    EXPECT_FALSE(service.importService(firstSource));
    EXPECT_TRUE(service.importService(secondSource));
    EXPECT_FALSE(memory.contains(firstKeys.memoryKey(pathOf("IMG_1.JPG"), 10)));
    EXPECT_TRUE(memory.contains(secondKeys.memoryKey(pathOf("IMG_1.JPG"), 10)));
    // The sheet may still hold the dropped service; it keeps working.
    EXPECT_EQ(firstService->files().size(), 1);

    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[CameraDetection] camera browser started: USB cameras through libgphoto2, cards "
                       "from the mount table\n"),
              std::string::npos);
    // Worded for what runs here: no other platform's device browser or class names.
    for (const char* foreign : {"ICDevice", "didAdd", "didRemove", "class:"}) {
        EXPECT_EQ(log.find(foreign), std::string::npos) << foreign;
    }
    EXPECT_NE(log.find("[CameraDetection] camera attached: EOS at usb:001,002 through a test double\n"),
              std::string::npos);
    // "2 images" are the two "EOS" disk entries, sizes 10 and 11.
    EXPECT_NE(log.find("[CDS] preload done: 2 images for 'EOS'\n"), std::string::npos);
    EXPECT_NE(log.find("[CameraDetection] camera detached: EOS at usb:001,002 through a test double\n"),
              std::string::npos);
}

// Two photos of one name, size and time in two folders of a camera (listed together): each keeps
// its own thumbnail, in the list, in memory and on disk.
TEST_F(DetectionTest, CameraFilesOfOneNameInTwoFoldersKeepTheirOwnThumbnails) {
    CameraItem listed = fileItem("SAME.JPG", 10, "/DCIM/101DUP");
    // Both items share name, size and stamp, so only the folder tells them apart.
    listed.stamp = "t1700000000";
    CameraItem twin = fileItem("SAME.JPG", 10, "/DCIM/102DUP");
    twin.stamp = listed.stamp;
    auto device = std::make_shared<FakeCameraDevice>("EOS", "usb:001,002", CameraItemList{listed, twin});
    CameraDetectionService service(volumes, cameras, *cache);
    cameras.plug(device);
    drain();
    device->openSession();
    device->completeCatalogue();
    drain();
    auto importService = service.importService(service.sources().at(0));
    ASSERT_TRUE(importService);
    ASSERT_EQ(importService->files().size(), 2);
    // Requests go out one at a time, in list order, so 101DUP is asked first and the second
    // request appears only after the first is answered.
    ASSERT_EQ(device->thumbnailRequests.size(), 1);
    EXPECT_EQ(device->thumbnailRequests.at(0).item.folder, "/DCIM/101DUP");
    device->answerThumbnail(solid(Qt::red));
    ASSERT_EQ(device->thumbnailRequests.size(), 2);
    device->answerThumbnail(solid(Qt::blue));
    drain();
    // Keys built from devicePath and stamp differ by folder, so each colour has its own memory and
    // disk entry.
    const ThumbnailKeys keys = ThumbnailKeys::forCamera("usb:001,002", "EOS");
    for (const auto& [item, colour] :
         {std::pair{listed, QColor(Qt::red)}, std::pair{twin, QColor(Qt::blue)}}) {
        SCOPED_TRACE(item.folder.toStdString());
        const auto file =
            std::find_if(importService->files().begin(), importService->files().end(),
                         [path = item.devicePath()](const CameraFile& f) { return f.sourcePath == path; });
        ASSERT_NE(file, importService->files().end());
        ASSERT_FALSE(file->thumbnail.isNull());
        EXPECT_EQ(file->thumbnail.pixelColor(0, 0), colour);
        EXPECT_EQ(CameraImportService::memoryCache()
                      .value(keys.memoryKey(item.devicePath(), 10, item.stamp))
                      .pixelColor(0, 0),
                  colour);
        const std::optional<QImage> stored = cache->image(keys.diskKey(item.devicePath(), 10, item.stamp));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->pixelColor(0, 0), colour);
    }
}

TEST_F(DetectionTest, NamelessCameraIsCameraEverywhere) {
    auto device = std::make_shared<FakeCameraDevice>("", "usb:002,001", CameraItemList{fileItem("a.jpg", 1)});
    // The thumbnail is stored under "Camera", and finding it confirms that the nameless body is
    // keyed as "Camera" for the disk cache as well as in the list.
    cache->store(ThumbnailKeys::forCamera({}, "Camera").diskKey(pathOf("a.jpg"), 1), solid(Qt::red));
    ::testing::internal::CaptureStdout();
    CameraDetectionService service(volumes, cameras, *cache);
    cameras.plug(device);
    drain();
    device->openSession();
    device->completeCatalogue();
    drain();
    ASSERT_EQ(names(service), QStringList{"Camera"});
    auto importService = service.importService(service.sources().at(0));
    ASSERT_TRUE(importService);
    ASSERT_EQ(importService->files().size(), 1);
    EXPECT_FALSE(importService->files().at(0).thumbnail.isNull());
    cameras.unplug(device);
    drain();
    EXPECT_TRUE(service.sources().isEmpty());
    // Unplugging the only camera leaves no memory entries at all.
    EXPECT_TRUE(CameraImportService::memoryCache().isEmpty());
    const std::string log = ::testing::internal::GetCapturedStdout();
    // The log shows "(no name)", while the list shows "Camera".
    EXPECT_NE(log.find("[CameraDetection] camera attached: (no name) at usb:002,001 through a test double\n"),
              std::string::npos);
    EXPECT_NE(log.find("[CameraDetection] camera detached: (no name) at usb:002,001 through a test double\n"),
              std::string::npos);
}

// A source that lists no image file must still end its loading, whichever way its listing ends:
// a card scanned, a catalogue read, a session that never opened.
TEST_F(DetectionTest, ListingWithoutImagesEndsLoading) {
    const fs::path card = folder / "CARD";
    // The card holds only a movie, so its scan finds no image.
    testing::writeText(card / "DCIM" / "100TEST" / "CLIP.MOV", "movie");
    volumes.setInitial({qpath(card)});
    auto movies =
        std::make_shared<FakeCameraDevice>("Movies", "usb:001,002", CameraItemList{fileItem("C.MOV")});
    auto refused = std::make_shared<FakeCameraDevice>("Refused", "usb:001,003", CameraItemList{});
    CameraDetectionService service(volumes, cameras, *cache);
    cameras.plug(movies);
    cameras.plug(refused);
    drain();
    QStringList listed = names(service);
    listed.sort();  // the card is looked at in the background: its place among the cameras varies
    ASSERT_EQ(listed, (QStringList{"CARD", "Movies", "Refused"}));
    movies->openSession();
    movies->completeCatalogue();
    refused->openSession("Could not claim the USB device");
    drain();
    for (const CameraSource& source : service.sources()) {
        const auto importService = service.importService(source);
        ASSERT_TRUE(importService);
        // Each of the three sources must finish loading with an empty file list, whichever way its
        // listing ended.
        EXPECT_FALSE(importService->isLoading()) << source.name.toStdString();
        EXPECT_TRUE(importService->files().isEmpty()) << source.name.toStdString();
    }
}

TEST_F(DetectionTest, StopAllStopsPrefetchButKeepsSources) {
    auto device =
        std::make_shared<FakeCameraDevice>("EOS", "usb:001,002", CameraItemList{fileItem("a.jpg", 1)});
    CameraDetectionService service(volumes, cameras, *cache);
    cameras.plug(device);
    drain();
    // A plugged camera starts a background loader once it is listed.
    ASSERT_TRUE(service.backgroundLoader(service.sources().at(0))->isActive());
    service.stopAll();
    EXPECT_EQ(service.sources().size(), 1);
    // stopAll drops the loader but keeps the source.
    EXPECT_FALSE(service.backgroundLoader(service.sources().at(0)));
    // A camera plugged after stopAll is not added, so the count stays at 1.
    cameras.plug(std::make_shared<FakeCameraDevice>("Other", "usb:001,009", CameraItemList{}));
    drain();
    EXPECT_EQ(service.sources().size(), 1);
}

}  // namespace
}  // namespace ketro
