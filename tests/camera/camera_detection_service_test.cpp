#include "camera/camera_detection_service.h"

#include <gtest/gtest.h>

#include "camera/background_thumbnail_loader.h"
#include "camera/camera_import_service.h"
#include "camera/thumbnail_disk_cache.h"
#include "fake_camera.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::drain;
using testing::FakeCameraBrowser;
using testing::FakeCameraDevice;
using testing::FakeVolumeMonitor;
using testing::fileItem;
using testing::solid;

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

class DetectionTest : public ::testing::Test {
  protected:
    DetectionTest() {
        ThumbnailDiskCache::Options options;
        options.databasePath = folder.path() / "thumbnails.db";
        options.policy = [] { return std::optional<QString>("forever"); };
        cache.emplace(std::move(options));
        CameraImportService::memoryCache().clear();
    }
    ~DetectionTest() override {
        // Background writes still running use the cache, which goes away with the fixture.
        drain();
        CameraImportService::memoryCache().clear();
    }

    QStringList names(const CameraDetectionService& service) const {
        QStringList result;
        for (const CameraSource& source : service.sources()) {
            result.append(source.name);
        }
        return result;
    }

    testing::ScratchFolder folder;
    std::optional<ThumbnailDiskCache> cache;
    FakeVolumeMonitor volumes;
    FakeCameraBrowser cameras;
};

TEST_F(DetectionTest, CardsAreVolumesWithADcimItemDeduplicatedByPath) {
    const fs::path withDcim = folder / "vol" / "CARD";
    const fs::path without = folder / "vol" / "USBSTICK";
    const fs::path dcimFile = folder / "other" / "CARD";
    fs::create_directories(withDcim / "DCIM");
    fs::create_directories(without);
    testing::writeText(dcimFile / "DCIM", "a file counts too");
    volumes.setInitial({qpath(withDcim), qpath(without)});

    CameraDetectionService service(volumes, cameras, *cache);
    drain();
    EXPECT_EQ(names(service), QStringList{"CARD"});
    EXPECT_EQ(service.sources().at(0).dcimPath, qpath(withDcim / "DCIM"));

    volumes.mount(qpath(dcimFile));
    volumes.mount(qpath(withDcim));  // reported again
    drain();
    ASSERT_EQ(names(service), (QStringList{"CARD", "CARD"}));  // same name, other path
    const CameraSource second = service.sources().at(1);
    EXPECT_NE(second.id, service.sources().at(0).id);
    EXPECT_TRUE(service.importService(second));  // a card leads to its files

    volumes.unmount(qpath(without));
    EXPECT_EQ(service.sources().size(), 2);
    volumes.unmount(qpath(withDcim));
    ASSERT_EQ(service.sources().size(), 1);
    EXPECT_EQ(service.sources().at(0).id, second.id);
    volumes.unmount(qpath(dcimFile));
    EXPECT_TRUE(service.sources().isEmpty());
    EXPECT_FALSE(service.importService(second));
}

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
    auto first =
        std::make_shared<FakeCameraDevice>("EOS", "usb:001,002", CameraItemList{fileItem("IMG_1.JPG", 10)});
    auto second =
        std::make_shared<FakeCameraDevice>("EOS", "usb:001,003", CameraItemList{fileItem("IMG_1.JPG", 10)});
    cache->store("EOS/IMG_1.JPG#10", solid(Qt::red));
    cache->store("EOS/IMG_1.JPG#11", solid(Qt::blue));  // another file of that name
    cache->store("EOSX/IMG_1.JPG#10", solid(Qt::green));

    ::testing::internal::CaptureStdout();
    CameraDetectionService service(volumes, cameras, *cache);
    cameras.plug(first);
    cameras.plug(second);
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
    EXPECT_EQ(memory.size(), 4);
    EXPECT_EQ(memory.value(firstKeys.memoryKey("IMG_1.JPG", 10)).pixelColor(0, 0), QColor(Qt::red));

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
    EXPECT_TRUE(first->thumbnailRequests.isEmpty());

    cameras.unplug(first);
    QCoreApplication::processEvents();
    ASSERT_EQ(service.sources().size(), 1);
    EXPECT_EQ(service.sources().at(0).id, secondSource.id);
    EXPECT_FALSE(service.importService(firstSource));
    EXPECT_TRUE(service.importService(secondSource));
    EXPECT_FALSE(memory.contains(firstKeys.memoryKey("IMG_1.JPG", 10)));
    EXPECT_TRUE(memory.contains(secondKeys.memoryKey("IMG_1.JPG", 10)));
    // The sheet may still hold the dropped service; it keeps working.
    EXPECT_EQ(firstService->files().size(), 1);

    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[CameraDetection] camera browser started: USB cameras through libgphoto2, cards "
                       "from the mount table\n"),
              std::string::npos);
    EXPECT_EQ(log.find("ICDevice"), std::string::npos);
    EXPECT_NE(log.find("[CameraDetection] didAdd: EOS, class: FakeCameraDevice\n"), std::string::npos);
    EXPECT_NE(log.find("[CDS] preload done: 2 images for 'EOS'\n"), std::string::npos);
    EXPECT_NE(log.find("[CameraDetection] didRemove device: EOS\n"), std::string::npos);
}

TEST_F(DetectionTest, NamelessCameraIsCameraEverywhere) {
    auto device = std::make_shared<FakeCameraDevice>("", "usb:002,001", CameraItemList{fileItem("a.jpg", 1)});
    cache->store("Camera/a.jpg#1", solid(Qt::red));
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
    EXPECT_TRUE(CameraImportService::memoryCache().isEmpty());
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[CameraDetection] didAdd: nil, class: FakeCameraDevice\n"), std::string::npos);
    EXPECT_NE(log.find("[CameraDetection] didRemove device: unknown\n"), std::string::npos);
}

// A source that lists no image file must still end its loading, whichever way its listing ends:
// a card scanned, a catalogue read, a session that never opened.
TEST_F(DetectionTest, ListingWithoutImagesEndsLoading) {
    const fs::path card = folder / "CARD";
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
    ASSERT_TRUE(service.backgroundLoader(service.sources().at(0))->isActive());
    service.stopAll();
    EXPECT_EQ(service.sources().size(), 1);
    EXPECT_FALSE(service.backgroundLoader(service.sources().at(0)));
    cameras.plug(std::make_shared<FakeCameraDevice>("Other", "usb:001,009", CameraItemList{}));
    drain();
    EXPECT_EQ(service.sources().size(), 1);
}

}  // namespace
}  // namespace ketro
