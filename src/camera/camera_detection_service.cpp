/*
 * Keeps one window's list of image sources in step with the shared volume monitor and camera
 * browser. Mount events and the initial mount list go through a background scan for a DCIM entry,
 * and the results come back on the GUI thread as card sources. Each camera addition is deferred to
 * a later turn and becomes a camera source with an import service, a BackgroundThumbnailLoader
 * feeding that service, and a background preload of its cached thumbnails. Unmounts and camera
 * removals drop the matching sources, services and loaders. Once stopAll sets stopped_, queued
 * additions are ignored.
 */
#include "camera/camera_detection_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <iostream>

#include "camera/background_thumbnail_loader.h"
#include "camera/camera_device_browser.h"
#include "camera/camera_dispatch.h"
#include "camera/camera_import_service.h"
#include "camera/thumbnail_disk_cache.h"
#include "camera/thumbnail_image.h"
#include "camera/volume_monitor.h"

namespace ketro {
namespace {

// std::endl flushes each line, so diagnostics appear at once even when output is piped.
void printLine(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

/// A camera as the diagnostic lines name it: "EOS R5 at usb:001,005 through libgphoto2".
QString describe(const CameraDevice& device) {
    const QString name = device.name();
    return (name.isEmpty() ? QStringLiteral("(no name)") : name) + QStringLiteral(" at ") + device.port() +
           QStringLiteral(" through ") + device.driverName();
}

// This is a path join with no disk access: "/media/card" gives "/media/card/DCIM". handleUnmount
// relies on getting the same string the scan stored.
QString dcimPathOf(const QString& mountPoint) {
    return QDir(mountPoint).filePath(QStringLiteral("DCIM"));
}

struct FoundVolume {
    QString mountPoint;
    QString dcimPath;
    QString name;
};

/// Looks at the volumes' roots; blocks on a hung mount, so never on the GUI thread.
QList<FoundVolume> findCards(const QStringList& mountPoints) {
    QList<FoundVolume> found;
    for (const QString& mountPoint : mountPoints) {
        const QString dcim = dcimPathOf(mountPoint);
        // A DCIM entry that is a dangling symbolic link still counts, because exists() follows the
        // link and fails while isSymLink() does not.
        if (!QFileInfo(dcim).exists() && !QFileInfo(dcim).isSymLink()) {
            continue;
        }
        // The label of the file system mounted there; never that of a file system further up.
        const QStorageInfo storage(mountPoint);
        // Both paths go through cleanPath, so "/media/card/" and "/media/card" compare equal.
        QString name =
            QDir::cleanPath(storage.rootPath()) == QDir::cleanPath(mountPoint) ? storage.name() : QString();
        if (name.isEmpty()) {
            // Without a label, the last path component names the card: "/media/user/CARD/" cleans
            // to a path ending in "CARD" and gives "CARD".
            name = QFileInfo(QDir::cleanPath(mountPoint)).fileName();
        }
        found.append({mountPoint, dcim, name});
    }
    return found;
}

}  // namespace

CameraDetectionService::CameraDetectionService(VolumeMonitor& volumes, CameraDeviceBrowser& cameras,
                                               ThumbnailDiskCache& cache, QObject* parent)
    : QObject(parent), volumes_(volumes), cameras_(cameras), cache_(cache) {
    // Every source found here reaches sources_ only on a later event-loop turn, as a posted scan
    // result or a queued camera addition. A caller that connects to sourcesChanged right after
    // construction therefore misses none.
    setup();
}

CameraDetectionService::~CameraDetectionService() {
    // Cuts the device and volume connections recorded in setup; the list is already empty if
    // stopAll ran first.
    for (const QMetaObject::Connection& connection : observers_) {
        disconnect(connection);
    }
}

void CameraDetectionService::setup() {
    observers_.append(connect(&volumes_, &VolumeMonitor::volumeMounted, this,
                              [this](const QString& mountPoint) { scanVolumes({mountPoint}); }));
    observers_.append(
        connect(&volumes_, &VolumeMonitor::volumeUnmounted, this, &CameraDetectionService::handleUnmount));
    // Volumes mounted before this service existed are scanned once here. addVolume's DCIM-path
    // check drops a card that a mount event also reports.
    scanVolumes(volumes_.mountedVolumes());

    observers_.append(
        connect(&cameras_, &CameraDeviceBrowser::deviceAdded, this, &CameraDetectionService::deviceAdded));
    observers_.append(connect(&cameras_, &CameraDeviceBrowser::deviceRemoved, this,
                              &CameraDetectionService::deviceRemoved));
    // Later calls to start() do nothing, so every window may call it on the shared browser.
    cameras_.start();
    printLine(
        QStringLiteral("[CameraDetection] camera browser started: USB cameras through libgphoto2, cards from "
                       "the mount table"));
    // The browser is shared with other windows and may know devices already.
    for (const auto& device : cameras_.devices()) {
        // Each known device takes the same queued path as a live addition, and addCameraDevice's
        // key check drops one reported twice.
        deviceAdded(device);
    }

    if (QCoreApplication* application = QCoreApplication::instance()) {
        // This connection is not recorded in observers_, so stopAll's disconnect loop leaves it in
        // place.
        connect(application, &QCoreApplication::aboutToQuit, this, &CameraDetectionService::stopAll);
    }
}

void CameraDetectionService::scanVolumes(const QStringList& mountPoints) {
    // No background task is started for an empty list.
    if (mountPoints.isEmpty()) {
        return;
    }
    // The raw this is used only inside the task that postToGuiThread runs after checking self on
    // the GUI thread; findCards never touches the service.
    const QPointer<QObject> self(this);
    runInBackground([self, this, mountPoints] {
        QList<FoundVolume> found = findCards(mountPoints);
        postToGuiThread(self, [this, found = std::move(found)] {
            for (const FoundVolume& volume : found) {
                addVolume(volume.mountPoint, volume.dcimPath, volume.name);
            }
        });
    });
}

void CameraDetectionService::addVolume(const QString& mountPoint, const QString& dcimPath,
                                       const QString& name) {
    // The scan ran off the GUI thread, so the volume may have been unmounted, or stopAll called,
    // before the result arrived; either case drops the result.
    if (stopped_ || !volumes_.mountedVolumes().contains(mountPoint)) {
        return;  // unmounted while its root was being looked at
    }
    // A card found both by the initial scan and by a mount event is added only once.
    for (const CameraSource& source : sources_) {
        if (source.type == CameraSource::SourceType::volume && source.dcimPath == dcimPath) {
            return;
        }
    }
    CameraSource source{QUuid::createUuid(), name, CameraSource::SourceType::volume, dcimPath, nullptr};
    auto service = std::make_shared<CameraImportService>(source, ThumbnailKeys::forVolume(), cache_);
    // The card's files are listed from disk at once; a card gets no loader and no preload.
    service->scanLocalFiles();
    importServices_.insert(source.key(), std::move(service));
    sources_.append(std::move(source));
    emit sourcesChanged();
}

void CameraDetectionService::handleUnmount(const QString& mountPoint) {
    const QString target = dcimPathOf(mountPoint);
    bool changed = false;
    // Walking backwards keeps indices valid across removeAt, and every matching entry is removed,
    // not only the first.
    for (qsizetype i = sources_.size() - 1; i >= 0; --i) {
        if (sources_[i].type == CameraSource::SourceType::volume && sources_[i].dcimPath == target) {
            // A browser sheet open on the card keeps the service: it learns that the card is gone.
            if (const auto service = importServices_.take(sources_[i].key())) {
                service->markCardRemoved();
            }
            sources_.removeAt(i);
            changed = true;
        }
    }
    if (changed) {
        emit sourcesChanged();
    }
}

void CameraDetectionService::deviceAdded(const std::shared_ptr<CameraDevice>& device) {
    // A null device is ignored before anything is logged.
    if (!device) {
        return;
    }
    printLine(QStringLiteral("[CameraDetection] camera attached: ") + describe(*device));
    // The shared_ptr copied into the lambda keeps the device alive until the queued addition runs.
    QMetaObject::invokeMethod(
        this, [this, device] { addCameraDevice(device); }, Qt::QueuedConnection);
}

void CameraDetectionService::addCameraDevice(const std::shared_ptr<CameraDevice>& device) {
    if (stopped_) {
        // A queued addition that arrives after stopAll is dropped.
        return;
    }
    // Each call makes a fresh UUID, so duplicates are found by comparing key(), not whole sources.
    CameraSource source{QUuid::createUuid(), displayName(*device), CameraSource::SourceType::ptp, {}, device};
    const QString key = source.key();
    for (const CameraSource& listed : sources_) {
        if (listed.type == CameraSource::SourceType::ptp && listed.key() == key) {
            return;
        }
    }
    // The keys come from the port and the display name. deviceRemoved rebuilds them the same way
    // to drop this camera's memory thumbnails, so both calls must see the same name.
    const ThumbnailKeys keys = ThumbnailKeys::forCamera(device->port(), source.name);
    sources_.append(source);
    emit sourcesChanged();
    auto service = std::make_shared<CameraImportService>(source, keys, cache_);
    importServices_.insert(key, service);
    // The flag is raised before the preload starts and lowered by whichever of finishPreload or
    // removeCameraDevice runs first.
    isPreloading_.insert(key);
    emit isPreloadingChanged();
    preloadThumbnails(key, source.name, keys);

    // The loader is owned through its Qt parent; backgroundLoaders_ holds a non-owning pointer.
    auto* loader = new BackgroundThumbnailLoader(keys, cache_, this);
    backgroundLoaders_.insert(key, loader);
    // The service is the context: once it is dropped, nothing reaches it.
    connect(loader, &BackgroundThumbnailLoader::filesUpdated, service.get(),
            &CameraImportService::updateFiles);
    connect(loader, &BackgroundThumbnailLoader::thumbnailReceived, service.get(),
            &CameraImportService::thumbnailReceived);
    // The catalogue read (after its files were handed on), or a loader that gave up on the camera
    // before it: either way nothing more is coming to list, and the sheet must say so.
    connect(loader, &BackgroundThumbnailLoader::deviceReady, service.get(),
            &CameraImportService::listingFinished);
    connect(loader, &BackgroundThumbnailLoader::stopped, service.get(),
            &CameraImportService::listingFinished);
    // The loader starts only after every connection is made, so even its earliest signals reach
    // the service.
    loader->start(device);
}

void CameraDetectionService::preloadThumbnails(const QString& key, const QString& name,
                                               const ThumbnailKeys& keys) {
    const QPointer<QObject> self(this);
    ThumbnailDiskCache* cache = &cache_;
    runInBackground([self, this, cache, key, name, keys] {
        // Every row of the disk cache is read and then filtered, so the cost grows with the whole
        // cache, not with this camera alone.
        const QHash<QString, QByteArray> rows = cache->loadAll();
        QList<std::pair<QString, QImage>> pairs;
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
            // Rows belonging to other cameras or cards are skipped, and rows that fail to decode
            // are dropped without notice.
            if (!keys.ownsDiskKey(it.key())) {
                continue;
            }
            QImage image = decodeThumbnailBytes(it.value());
            if (!image.isNull()) {
                pairs.append({keys.memoryKeyOfDiskKey(it.key()), std::move(image)});
            }
        }
        printLine(QStringLiteral("[CDS] preload done: ") + QString::number(pairs.size()) +
                  QStringLiteral(" images for '") + name + QStringLiteral("'"));
        // This overload takes no receiver, so the memory inserts run even after the service is
        // gone; only finishPreload waits on self.
        postToGuiThread([self, this, pairs = std::move(pairs), key] {
            // The thumbnails are kept even when the camera or the window has gone meanwhile.
            for (const auto& [memoryKey, image] : pairs) {
                CameraImportService::memoryCache().insert(memoryKey, image);
            }
            if (!self.isNull()) {
                finishPreload(pairs, key);
            }
        });
    });
}

void CameraDetectionService::finishPreload(const QList<std::pair<QString, QImage>>& /*pairs*/,
                                           const QString& key) {
    // remove() reports whether the key was present, so the signal fires once even if
    // removeCameraDevice already cleared the flag.
    if (isPreloading_.remove(key)) {
        emit isPreloadingChanged();
    }
    // The lookup yields null when the camera was removed in the meantime, and then nothing is
    // applied.
    if (const auto service = importServices_.value(key)) {
        service->applyMemoryThumbnails();
    }
}

void CameraDetectionService::deviceRemoved(const std::shared_ptr<CameraDevice>& device) {
    if (!device) {
        return;
    }
    printLine(QStringLiteral("[CameraDetection] camera detached: ") + describe(*device));
    // The camera's memory thumbnails are dropped at once, before the queued removal, using keys
    // built as in addCameraDevice.
    const ThumbnailKeys keys = ThumbnailKeys::forCamera(device->port(), displayName(*device));
    QHash<QString, QImage>& memory = CameraImportService::memoryCache();
    for (auto it = memory.begin(); it != memory.end();) {
        // erase returns the next position, so the iterator advances in both branches without being
        // invalidated.
        it = keys.ownsMemoryKey(it.key()) ? memory.erase(it) : std::next(it);
    }
    // removeCameraDevice looks up loaders, services and sources by this text. It finds them only
    // where CameraSource::key() of the camera source gives the same string.
    const QString key = QStringLiteral("ptp:") + device->port();
    QMetaObject::invokeMethod(
        this, [this, key] { removeCameraDevice(key); }, Qt::QueuedConnection);
}

void CameraDetectionService::removeCameraDevice(const QString& key) {
    if (BackgroundThumbnailLoader* loader = backgroundLoaders_.take(key)) {
        loader->stop();
        // Destruction is deferred to a later event-loop turn rather than happening inside the
        // current call.
        loader->deleteLater();
    }
    // Only this map's reference is dropped; a holder of the shared pointer keeps the service
    // alive.
    importServices_.remove(key);
    if (isPreloading_.remove(key)) {
        emit isPreloadingChanged();
    }
    bool changed = false;
    for (qsizetype i = sources_.size() - 1; i >= 0; --i) {
        if (sources_[i].type == CameraSource::SourceType::ptp && sources_[i].key() == key) {
            sources_.removeAt(i);
            changed = true;
        }
    }
    if (changed) {
        emit sourcesChanged();
    }
}

std::shared_ptr<CameraImportService> CameraDetectionService::importService(const CameraSource& source) const {
    return importServices_.value(source.key());
}

BackgroundThumbnailLoader* CameraDetectionService::backgroundLoader(const CameraSource& source) const {
    return backgroundLoaders_.value(source.key());
}

void CameraDetectionService::stopAll() {
    // From now on, queued camera additions and pending card-scan results do nothing.
    stopped_ = true;
    for (const QMetaObject::Connection& connection : observers_) {
        disconnect(connection);
    }
    observers_.clear();
    // std::as_const keeps the hash from detaching during iteration; the map is emptied only after
    // every loader is scheduled for deletion.
    for (BackgroundThumbnailLoader* loader : std::as_const(backgroundLoaders_)) {
        loader->stop();
        loader->deleteLater();
    }
    backgroundLoaders_.clear();
}

}  // namespace ketro
