#pragma once

// Scriptable stand-ins for a camera, the camera browser and the volume monitor: the test decides
// when each answer arrives.

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QThreadPool>
#include <memory>
#include <vector>

#include "camera/camera_device.h"
#include "camera/camera_device_browser.h"
#include "camera/camera_dispatch.h"
#include "camera/volume_monitor.h"

#include <ostream>

/// Readable QString values in GoogleTest messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace ketro::testing {

class FakeCameraDevice final : public CameraDevice {
    Q_OBJECT
  public:
    struct Request {
        quint64 ticket = 0;
        CameraItem item;
        QString folder;
        QString fileName;
    };

    FakeCameraDevice(QString name, QString port, CameraItemList catalogue)
        : name_(std::move(name)), port_(std::move(port)), catalogue_(std::move(catalogue)) {}

    [[nodiscard]] QString name() const override { return name_; }
    [[nodiscard]] QString port() const override { return port_; }
    [[nodiscard]] QString driverName() const override { return QStringLiteral("a test double"); }
    [[nodiscard]] CameraItemList mediaFiles() const override {
        return catalogueKnown_ ? catalogue_ : CameraItemList{};
    }
    void requestOpenSession() override { ++sessionRequests; }
    [[nodiscard]] quint64 requestThumbnail(const CameraItem& item) override {
        thumbnailRequests.append({++lastTicket_, item, {}, {}});
        return lastTicket_;
    }
    [[nodiscard]] quint64 requestDownload(const CameraItem& item, const QString& folder,
                                          const QString& fileName) override {
        downloadRequests.append({++lastTicket_, item, folder, fileName});
        return lastTicket_;
    }

    // Scripting.
    void openSession(const QString& error = {}) { emit sessionOpened(error); }
    void completeCatalogue() {
        catalogueKnown_ = true;
        emit catalogueComplete();
    }
    void addItems(const CameraItemList& items) {
        catalogue_.append(items);
        emit itemsAdded();
    }
    /// Answers the oldest unanswered thumbnail request.
    void answerThumbnail(const QImage& image, const QString& error = {}) {
        const Request request = thumbnailRequests.at(answeredThumbnails++);
        emit thumbnailReceived(request.ticket, request.item, image, error);
    }
    [[nodiscard]] int unansweredThumbnails() const {
        return static_cast<int>(thumbnailRequests.size()) - answeredThumbnails;
    }
    /// Answers the oldest unanswered download: writes `bytes` as the device would, or fails.
    void answerDownload(const QByteArray& bytes, const QString& error = {});
    /// Unplugs the camera: outstanding requests fail, then removed().
    void unplug();

    int sessionRequests = 0;
    QList<Request> thumbnailRequests;
    QList<Request> downloadRequests;
    int answeredThumbnails = 0;
    int answeredDownloads = 0;

  private:
    QString name_;
    QString port_;
    CameraItemList catalogue_;
    bool catalogueKnown_ = false;
    quint64 lastTicket_ = 0;
};

class FakeCameraBrowser final : public CameraDeviceBrowser {
    Q_OBJECT
  public:
    void start() override { ++starts; }
    [[nodiscard]] std::vector<std::shared_ptr<CameraDevice>> devices() const override { return devices_; }
    void plug(const std::shared_ptr<CameraDevice>& device) {
        devices_.push_back(device);
        emit deviceAdded(device);
    }
    void unplug(const std::shared_ptr<FakeCameraDevice>& device) {
        std::erase(devices_, device);
        device->unplug();
        emit deviceRemoved(device);
    }
    int starts = 0;

  private:
    std::vector<std::shared_ptr<CameraDevice>> devices_;
};

class FakeVolumeMonitor final : public VolumeMonitor {
    Q_OBJECT
  public:
    [[nodiscard]] QStringList mountedVolumes() const override { return mounted_; }
    void mount(const QString& path) {
        mounted_.append(path);
        emit volumeMounted(path);
    }
    void unmount(const QString& path) {
        mounted_.removeAll(path);
        emit volumeUnmounted(path);
    }
    void setInitial(const QStringList& paths) { mounted_ = paths; }

  private:
    QStringList mounted_;
};

/// Lets background work finish and its results arrive on the GUI thread: the camera side's, and
/// that of Qt's global pool, where the batch list walks the files an import hands on (so that a
/// check that nothing was added looks after that walk). Work on any other thread (a device's
/// own) is waited for by its condition.
inline void drain() {
    for (int round = 0; round < 4; ++round) {
        cameraThreadPool().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

/// A camera file entry.
inline CameraItem fileItem(const QString& name, qint64 size = 1000, const QString& folder = "/DCIM/100TEST") {
    return CameraItem{folder, name, size, true, {}};
}

/// The device path of a file entry that fileItem() makes with the same name and folder.
inline QByteArray pathOf(const QString& name, const QString& folder = "/DCIM/100TEST") {
    return fileItem(name, 0, folder).devicePath();
}

inline QImage solid(QColor colour, int size = 6) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

}  // namespace ketro::testing
