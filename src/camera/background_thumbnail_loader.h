#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

#include "camera/camera_device.h"
#include "camera/thumbnail_keys.h"

namespace ketro {

class ThumbnailDiskCache;

/// Fetches the thumbnails of a camera's image files in the background once the camera is attached:
/// opens a session when needed, hands the file list on, skips files whose thumbnails the disk cache
/// already holds, asks the camera for the others one at a time, and puts each received thumbnail
/// into the memory dictionary, hands it on and writes it to the disk cache (off the GUI thread).
/// A watchdog (30 s by default) and three consecutive errors end the work on an unresponsive camera.
///
/// GUI thread only. The camera is held weakly; once it is gone the next request stops the loader.
class BackgroundThumbnailLoader final : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxConsecutiveErrors = 3;
    static constexpr std::chrono::milliseconds kDefaultWatchdog{30'000};

    BackgroundThumbnailLoader(ThumbnailKeys keys, ThumbnailDiskCache& cache, QObject* parent = nullptr);

    /// The watchdog's interval; tests shorten it.
    void setWatchdogInterval(std::chrono::milliseconds interval);

    /// Begins prefetching; does nothing while the loader is active.
    void start(const std::shared_ptr<CameraDevice>& camera);
    /// Ends prefetching: inactive, queue emptied, watchdog off. The session stays open.
    void stop();

    [[nodiscard]] bool isActive() const noexcept { return active_; }
    [[nodiscard]] int consecutiveErrors() const noexcept { return consecutiveErrors_; }
    [[nodiscard]] int pendingCount() const noexcept { return static_cast<int>(pending_.size()); }
    /// Whether the watchdog runs: while a session is being opened and a thumbnail awaited, never
    /// while the catalogue is read.
    [[nodiscard]] bool isWatchdogArmed() const { return timeoutTimer_.isActive(); }

  signals:
    /// The camera's whole media file list, whenever it is known or grows.
    void filesUpdated(const ketro::CameraItemList& items);
    /// A received thumbnail under its memory key.
    void thumbnailReceived(const QString& memoryKey, const QImage& image);
    /// The camera's file list has been learnt (it may hold no image file).
    void deviceReady();
    /// The loader became inactive.
    void stopped();

  private:
    /// Where the loader stands with its camera; the camera's answers count only in the phase
    /// that waits for them (a device shared by several windows answers every window's request).
    enum class Phase { idle, openingSession, readingCatalogue, prefetching };

    void armTimeout();
    void queueUncachedFiles(const CameraItemList& items);
    void setPendingFiles(const QSet<QString>& missingDiskKeys);
    void requestNextThumbnail();
    void onSessionOpened(const QString& error);
    void onCatalogueComplete();
    void onItemsAdded();
    void onThumbnail(quint64 ticket, const CameraItem& item, const QImage& image, const QString& error);
    [[nodiscard]] CameraItemList currentMediaFiles() const;

    ThumbnailKeys keys_;
    ThumbnailDiskCache& cache_;
    std::weak_ptr<CameraDevice> device_;
    CameraItemList pending_;
    int consecutiveErrors_ = 0;
    QTimer timeoutTimer_;
    bool active_ = false;
    Phase phase_ = Phase::idle;
    bool connected_ = false;
    quint64 outstandingTicket_ = 0;
};

}  // namespace ketro
