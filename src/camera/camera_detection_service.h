#pragma once

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>

#include "camera/camera_source.h"
#include "camera/thumbnail_keys.h"

namespace ketro {

class BackgroundThumbnailLoader;
class CameraDeviceBrowser;
class CameraImportService;
class ThumbnailDiskCache;
class VolumeMonitor;

/// Finds the image sources of one window and publishes them: mounted volumes with a "DCIM" item at
/// their root, and attached cameras. For every camera it keeps an import service and a thumbnail
/// prefetcher and preloads the camera's cached thumbnails into the memory dictionary; for every
/// card it keeps an import service over the card's files.
///
/// Sources, services and loaders are keyed by the source's internal key (CameraSource::key()), so
/// two cameras of the same model are two sources; the name stays what the banner shows.
///
/// GUI thread only. Construction starts the detection at once. Writes four kinds of diagnostic
/// lines to standard output (camera attached, camera detached, browser started, preload done).
class CameraDetectionService final : public QObject {
    Q_OBJECT
  public:
    /// A service on the given parts, which must outlive it. A window passes the process's shared
    /// monitor, browser and cache (makeCameraDetectionService()); tests pass fakes.
    CameraDetectionService(VolumeMonitor& volumes, CameraDeviceBrowser& cameras, ThumbnailDiskCache& cache,
                           QObject* parent = nullptr);
    ~CameraDetectionService() override;

    [[nodiscard]] const QList<CameraSource>& sources() const noexcept { return sources_; }
    /// Keys (CameraSource::key()) of the cameras whose cached thumbnails are still loading.
    [[nodiscard]] const QSet<QString>& isPreloading() const noexcept { return isPreloading_; }
    [[nodiscard]] bool isPreloading(const CameraSource& source) const {
        return isPreloading_.contains(source.key());
    }

    /// The import service of a listed source (camera or card); null when there is none. The
    /// service is dropped here when its source goes away; a holder (the browser sheet) may keep it
    /// longer by keeping this pointer.
    [[nodiscard]] std::shared_ptr<CameraImportService> importService(const CameraSource& source) const;
    /// The prefetcher of a listed camera; null when there is none.
    [[nodiscard]] BackgroundThumbnailLoader* backgroundLoader(const CameraSource& source) const;

    /// Application end: stops listening for devices and volumes and stops every prefetcher.
    /// Sources, preload flags and services stay.
    void stopAll();

  signals:
    void sourcesChanged();
    void isPreloadingChanged();

  private:
    void setup();
    void scanVolumes(const QStringList& mountPoints);
    void addVolume(const QString& mountPoint, const QString& dcimPath, const QString& name);
    void handleUnmount(const QString& mountPoint);
    void deviceAdded(const std::shared_ptr<CameraDevice>& device);
    void deviceRemoved(const std::shared_ptr<CameraDevice>& device);
    void addCameraDevice(const std::shared_ptr<CameraDevice>& device);
    void removeCameraDevice(const QString& key);
    void preloadThumbnails(const QString& key, const QString& name, const ThumbnailKeys& keys);
    void finishPreload(const QList<std::pair<QString, QImage>>& pairs, const QString& key);

    VolumeMonitor& volumes_;
    CameraDeviceBrowser& cameras_;
    ThumbnailDiskCache& cache_;
    QList<CameraSource> sources_;
    QSet<QString> isPreloading_;
    QHash<QString, BackgroundThumbnailLoader*> backgroundLoaders_;
    QHash<QString, std::shared_ptr<CameraImportService>> importServices_;
    QList<QMetaObject::Connection> observers_;
    bool stopped_ = false;
};

}  // namespace ketro
