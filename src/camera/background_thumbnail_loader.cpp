/*
 * Fetches, one at a time, thumbnails of a camera's importable image files that the disk cache
 * lacks. start uses the device's known file list, or opens a session and waits for the catalogue;
 * queueUncachedFiles then asks the cache for its keys off the GUI thread, and setPendingFiles
 * queues the missing items. requestNextThumbnail asks for one, and onThumbnail stores the answer
 * in the memory and disk caches and asks for the next. active_, phase_ and outstandingTicket_ gate
 * each callback so answers after stop are ignored, and a single-shot watchdog stops the loader
 * when opening the session or a thumbnail request takes too long.
 */
#include "camera/background_thumbnail_loader.h"

#include <QPointer>

#include "camera/camera_dispatch.h"
#include "camera/camera_file.h"
#include "camera/camera_import_service.h"
#include "camera/thumbnail_disk_cache.h"

namespace ketro {

BackgroundThumbnailLoader::BackgroundThumbnailLoader(ThumbnailKeys keys, ThumbnailDiskCache& cache,
                                                     QObject* parent)
    : QObject(parent), keys_(std::move(keys)), cache_(cache) {
    // One shot per armTimeout; when it fires the whole loader stops rather than skipping the file.
    timeoutTimer_.setSingleShot(true);
    timeoutTimer_.setInterval(kDefaultWatchdog);
    connect(&timeoutTimer_, &QTimer::timeout, this, &BackgroundThumbnailLoader::stop);
}

void BackgroundThumbnailLoader::setWatchdogInterval(std::chrono::milliseconds interval) {
    timeoutTimer_.setInterval(interval);
}

void BackgroundThumbnailLoader::start(const std::shared_ptr<CameraDevice>& camera) {
    // A second start while active, or a null camera, does nothing.
    if (active_ || !camera) {
        return;
    }
    device_ = camera;
    active_ = true;
    consecutiveErrors_ = 0;
    // The loader always listens to its camera, also when the list is known at once, so that the
    // answers to its requests reach it.
    if (!connected_) {
        // The camera's signals are connected only once, however many times start runs.
        connected_ = true;
        CameraDevice* device = camera.get();
        connect(device, &CameraDevice::sessionOpened, this, &BackgroundThumbnailLoader::onSessionOpened);
        connect(device, &CameraDevice::catalogueComplete, this,
                &BackgroundThumbnailLoader::onCatalogueComplete);
        connect(device, &CameraDevice::itemsAdded, this, &BackgroundThumbnailLoader::onItemsAdded);
        connect(device, &CameraDevice::thumbnailReceived, this, &BackgroundThumbnailLoader::onThumbnail);
        connect(device, &CameraDevice::removed, this, &BackgroundThumbnailLoader::stop);
    }
    const CameraItemList files = camera->mediaFiles();
    // A list already known skips opening a session and goes straight to prefetching.
    if (!files.isEmpty()) {
        phase_ = Phase::prefetching;
        emit filesUpdated(files);
        emit deviceReady();
        queueUncachedFiles(files);
        return;
    }
    phase_ = Phase::openingSession;
    // The watchdog covers opening the session; onSessionOpened stops it.
    armTimeout();
    camera->requestOpenSession();
}

void BackgroundThumbnailLoader::stop() {
    // stopped is emitted only when the loader was active, so repeated stops announce once.
    const bool wasActive = active_;
    active_ = false;
    phase_ = Phase::idle;
    pending_.clear();
    // Ticket 0 stands for no request; onThumbnail ignores it.
    outstandingTicket_ = 0;
    timeoutTimer_.stop();
    if (wasActive) {
        emit stopped();
    }
}

void BackgroundThumbnailLoader::armTimeout() {
    timeoutTimer_.start();
}

CameraItemList BackgroundThumbnailLoader::currentMediaFiles() const {
    // The device is held weakly; once it is gone the list is empty and the queue ends.
    const auto device = device_.lock();
    return device ? device->mediaFiles() : CameraItemList{};
}

void BackgroundThumbnailLoader::queueUncachedFiles(const CameraItemList& items) {
    QSet<QString> wanted;
    for (const CameraItem& item : items) {
        // Keys are computed on the GUI thread for importable image files only.
        if (item.isFile && isImportableImageName(item.name)) {
            wanted.insert(keys_.diskKey(item.devicePath(), item.size, item.stamp));
        }
    }
    ThumbnailDiskCache* cache = &cache_;
    const QPointer<QObject> self(this);
    runInBackground([self, cache, wanted = std::move(wanted), this]() mutable {
        // The cache's key list is read on a background thread; the keys not found come back to
        // setPendingFiles on the GUI thread.
        const QStringList cached = cache->allKeys();
        for (const QString& key : cached) {
            wanted.remove(key);
        }
        postToGuiThread(self, [this, missing = std::move(wanted)] { setPendingFiles(missing); });
    });
}

void BackgroundThumbnailLoader::setPendingFiles(const QSet<QString>& missingDiskKeys) {
    // A result arriving after stop is dropped.
    if (!active_) {
        return;
    }
    pending_.clear();
    // The current list is read again, as files may have been added since the keys were computed.
    for (const CameraItem& item : currentMediaFiles()) {
        if (item.isFile && !item.name.isEmpty() &&
            missingDiskKeys.contains(keys_.diskKey(item.devicePath(), item.size, item.stamp))) {
            pending_.append(item);
        }
    }
    requestNextThumbnail();
}

void BackgroundThumbnailLoader::requestNextThumbnail() {
    const auto device = device_.lock();
    // An empty queue ends the loading through stop.
    if (!active_ || !device || pending_.isEmpty()) {
        stop();
        return;
    }
    const CameraItem next = pending_.takeFirst();
    outstandingTicket_ = device->requestThumbnail(next);
    // Each request gets its own watchdog period.
    armTimeout();
}

void BackgroundThumbnailLoader::onSessionOpened(const QString& error) {
    if (!active_ || phase_ != Phase::openingSession) {
        return;
    }
    if (!error.isEmpty()) {
        stop();
        return;
    }
    // Waiting for the catalogue has no time limit: reading a full card can take long.
    phase_ = Phase::readingCatalogue;
    timeoutTimer_.stop();
}

void BackgroundThumbnailLoader::onCatalogueComplete() {
    // A catalogue is accepted while still opening, in case it completes without a sessionOpened
    // first.
    if (!active_ || (phase_ != Phase::openingSession && phase_ != Phase::readingCatalogue)) {
        return;
    }
    phase_ = Phase::prefetching;
    timeoutTimer_.stop();
    const CameraItemList files = currentMediaFiles();
    emit filesUpdated(files);
    emit deviceReady();
    queueUncachedFiles(files);
}

void BackgroundThumbnailLoader::onItemsAdded() {
    // Added items are only reported; no thumbnails are queued for them.
    emit filesUpdated(currentMediaFiles());
}

void BackgroundThumbnailLoader::onThumbnail(quint64 ticket, const CameraItem& item, const QImage& image,
                                            const QString& error) {
    // Only the answer to this loader's own outstanding ticket counts.
    if (!active_ || ticket == 0 || ticket != outstandingTicket_) {
        return;  // another window's request, or an answer after a stop
    }
    outstandingTicket_ = 0;
    timeoutTimer_.stop();
    if (!error.isEmpty()) {
        // kMaxConsecutiveErrors failures in a row stop the loader; one good image resets the
        // count.
        ++consecutiveErrors_;
        if (consecutiveErrors_ < kMaxConsecutiveErrors) {
            requestNextThumbnail();
        } else {
            stop();
        }
        return;
    }
    // A null image without an error is skipped without storing or resetting the count.
    if (!image.isNull()) {
        consecutiveErrors_ = 0;
        // A non-file item gets an empty path, so its keys are built from size and stamp only.
        const QByteArray path = item.isFile ? item.devicePath() : QByteArray();
        const QString memoryKey = keys_.memoryKey(path, item.size, item.stamp);
        CameraImportService::memoryCache().insert(memoryKey, image);
        emit thumbnailReceived(memoryKey, image);
        ThumbnailDiskCache* cache = &cache_;
        const QString diskKey = keys_.diskKey(path, item.size, item.stamp);
        // The disk write runs in the background; the memory cache already holds the image.
        runInBackground([cache, diskKey, image] { cache->store(diskKey, image); });
    }
    requestNextThumbnail();
}

}  // namespace ketro
