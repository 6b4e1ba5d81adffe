// The camera browser sheet over a camera with many files: opens the sheet while the camera's
// catalogue arrives and its thumbnails are prefetched, scrolls the list and then the grid from top
// to bottom, and reports the longest stall of the GUI thread's event loop, how long the sheet took
// to open, and how often each file's thumbnail was asked of the camera and of the service.
// Three runs: cold (empty disk cache), warm disk (a new detection, thumbnails from the disk cache)
// and warm memory (the sheet opened again over the same service).
//
// Usage: camera_browser_bench [--count N]   (QT_QPA_PLATFORM=offscreen when no display)

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "camera/background_thumbnail_loader.h"
#include "camera/camera_detection_service.h"
#include "camera/fake_camera.h"
#include "camera/thumbnail_disk_cache.h"
#include "ui/camera_browser_view.h"

namespace {

using ketro::testing::FakeCameraDevice;

/// Longest gap between two ticks of a 5 ms timer, minus the interval.
class StallMeter {
  public:
    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) {
                longestNs_ = std::max(longestNs_, now - last_ - 5'000'000);
            }
            last_ = now;
        });
        clock_.start();
    }
    void start() {
        longestNs_ = 0;
        last_ = -1;
        timer_.start();
    }
    double stopMs() {
        timer_.stop();
        return static_cast<double>(longestNs_) / 1e6;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longestNs_ = 0;
};

double msSince(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

struct RunResult {
    double openMs = 0;
    double stallMs = 0;
    double listingStallMs = 0;  ///< while the catalogue arrives and the sheet shows "Loading files…"
    double listStallMs = 0;
    double gridStallMs = 0;
    double tailStallMs = 0;  ///< the rest of the prefetch
    double totalMs = 0;
    int deviceRequests = 0;
    int maxDeviceRequestsPerFile = 0;
    int serviceRequests = 0;
    int withThumbnail = 0;
};

/// Answers the camera's pending thumbnail request, one per turn of the event loop: a camera far
/// faster than a real one, whose answers still arrive one at a time as the events of a real one do.
void answerThumbnails(FakeCameraDevice& device, const QImage& thumbnail) {
    if (device.unansweredThumbnails() > 0) {
        device.answerThumbnail(thumbnail);
    }
}

/// Scrolls `view` one page every 16 ms from top to bottom while serving the camera.
void scrollThrough(QListView* view, FakeCameraDevice& device, const QImage& thumbnail) {
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    QElapsedTimer step;
    step.start();
    while (true) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        answerThumbnails(device, thumbnail);
        if (step.elapsed() >= 16) {
            step.restart();
            if (bar->value() >= bar->maximum()) {
                break;
            }
            bar->setValue(bar->value() + bar->pageStep());
        }
    }
}

RunResult run(ketro::ThumbnailDiskCache& cache, const ketro::CameraItemList& items, const QImage& thumbnail,
              bool reopen) {
    RunResult result;
    ketro::testing::FakeVolumeMonitor volumes;
    ketro::testing::FakeCameraBrowser cameras;
    ketro::CameraDetectionService detection(volumes, cameras, cache);
    auto device = std::make_shared<FakeCameraDevice>("Bench Camera", "usb:001,009", items);
    cameras.plug(device);
    QElapsedTimer clock;
    clock.start();
    while (detection.sources().isEmpty()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const ketro::CameraSource source = detection.sources().at(0);
    std::shared_ptr<ketro::CameraImportService> service = detection.importService(source);
    ketro::BackgroundThumbnailLoader* loader = detection.backgroundLoader(source);

    StallMeter meter;
    meter.start();
    // The camera answers its session and catalogue once the sheet is up.
    QTimer::singleShot(30, [&device] {
        device->openSession();
        device->completeCatalogue();
    });
    int passes = reopen ? 2 : 1;
    while (passes-- > 0) {
        QElapsedTimer open;
        open.start();
        auto sheet = std::make_unique<ketro::CameraBrowserView>(source, service, nullptr);
        sheet->resize(900, 640);
        sheet->show();
        QApplication::processEvents();
        result.openMs = msSince(open);
        while (service->files().size() < items.size()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            answerThumbnails(*device, thumbnail);
        }
        result.listingStallMs = meter.stopMs();
        meter.start();
        scrollThrough(sheet->listView(), *device, thumbnail);
        result.listStallMs = meter.stopMs();
        meter.start();
        sheet->model().setViewMode(ketro::CameraBrowserModel::ViewMode::grid);
        scrollThrough(sheet->gridView(), *device, thumbnail);
        result.gridStallMs = meter.stopMs();
        meter.start();
        while (loader->isActive()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            answerThumbnails(*device, thumbnail);
        }
        result.tailStallMs = meter.stopMs();
        meter.start();
        ketro::cameraThreadPool().waitForDone();
        QApplication::processEvents();
        result.serviceRequests = sheet->model().thumbnailRequests();
    }
    static_cast<void>(meter.stopMs());
    result.stallMs =
        std::max({result.listingStallMs, result.listStallMs, result.gridStallMs, result.tailStallMs});
    result.totalMs = msSince(clock);
    QHash<QString, int> perFile;
    for (const FakeCameraDevice::Request& request : device->thumbnailRequests) {
        result.maxDeviceRequestsPerFile =
            std::max(result.maxDeviceRequestsPerFile, ++perFile[request.item.name]);
    }
    result.deviceRequests = static_cast<int>(device->thumbnailRequests.size());
    for (const ketro::CameraFile& file : service->files()) {
        result.withThumbnail += file.thumbnail.isNull() ? 0 : 1;
    }
    detection.stopAll();
    ketro::cameraThreadPool().waitForDone();
    QApplication::processEvents();
    return result;
}

void print(const char* name, const RunResult& r, int count) {
    std::printf(
        "%-12s open %6.1f ms  longest GUI stall %6.1f ms (listing %.1f, list scroll %.1f, grid scroll "
        "%.1f, prefetch tail %.1f)  whole run %7.0f ms\n",
        name, r.openMs, r.stallMs, r.listingStallMs, r.listStallMs, r.gridStallMs, r.tailStallMs, r.totalMs);
    std::printf(
        "%-12s camera asked %5d times (max %d per file)  sheet asked the service %5d times  files with "
        "thumbnail %d/%d\n",
        "", r.deviceRequests, r.maxDeviceRequestsPerFile, r.serviceRequests, r.withThumbnail, count);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 5000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::stoi(argv[++i]);
        }
    }
    QApplication application(argc, argv);
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("ketro-camera-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    ketro::ThumbnailDiskCache::Options options;
    options.databasePath = root / "thumbnails.db";
    options.policy = [] { return std::optional<QString>("forever"); };
    ketro::ThumbnailDiskCache cache(std::move(options));

    ketro::CameraItemList items;
    for (int i = 0; i < count; ++i) {
        const QString name =
            QStringLiteral("DSC_%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(i % 3 == 0 ? "JPG" : "NEF");
        items.append(ketro::CameraItem{QStringLiteral("/DCIM/100BENCH"), name, 20'000'000 + i, true, {}});
    }
    QImage thumbnail(160, 120, QImage::Format_RGB32);
    thumbnail.fill(QColor(90, 140, 200));

    ketro::CameraImportService::memoryCache().clear();
    print("cold", run(cache, items, thumbnail, false), count);
    ketro::CameraImportService::memoryCache().clear();
    print("warm disk", run(cache, items, thumbnail, false), count);
    print("warm memory", run(cache, items, thumbnail, true), count);
    std::filesystem::remove_all(root);
    return 0;
}
