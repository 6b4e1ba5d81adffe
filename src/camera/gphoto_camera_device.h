#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QThread>
#include <functional>

#include "camera/camera_device.h"
#include "camera/gphoto_session.h"

namespace ketro {

/// Runs one camera's libgphoto2 calls on the camera's own thread. Internal to
/// GphotoCameraDevice: it talks to the device only through its signals.
class GphotoWorker final : public QObject {
    Q_OBJECT
  public:
    GphotoWorker(QString model, QString port) : model_(std::move(model)), port_(std::move(port)) {}

    /// Opens the session and reports it (opened), then reads the catalogue (catalogueRead): the
    /// report of the session never waits for a long catalogue.
    void open();
    void thumbnail(quint64 ticket, const ketro::CameraItem& item);
    void download(quint64 ticket, const ketro::CameraItem& item, const QString& path);
    /// Closes the camera; called last, on the worker's thread.
    void close();

  signals:
    void opened(const QString& error, bool busy);
    void catalogueRead(const ketro::CameraItemList& files);
    void thumbnailDone(quint64 ticket, const ketro::CameraItem& item, const QByteArray& bytes,
                       const QString& error);
    void downloadDone(quint64 ticket, const ketro::CameraItem& item, const QString& error);

  public:
    /// Tests: runs on the worker's thread after the session opened and before the catalogue is
    /// read (a test holds the catalogue back with it). Set before the session is requested.
    std::function<void()> beforeCatalogueForTesting;

  private:
    QString model_;
    QString port_;
    std::unique_ptr<GphotoSession> session_;
};

/// A camera reached through libgphoto2. Requests go to the camera's own worker thread one after
/// the other; answers come back as the CameraDevice signals on the GUI thread. One object per
/// physical device in the process (GphotoCameraBrowser makes them), shared by every window.
class GphotoCameraDevice final : public CameraDevice {
    Q_OBJECT
  public:
    GphotoCameraDevice(QString model, QString port);
    ~GphotoCameraDevice() override;

    [[nodiscard]] QString name() const override { return model_; }
    [[nodiscard]] QString port() const override { return port_; }
    [[nodiscard]] QString driverName() const override { return QStringLiteral("libgphoto2"); }
    [[nodiscard]] CameraItemList mediaFiles() const override { return files_; }

    void requestOpenSession() override;
    [[nodiscard]] quint64 requestThumbnail(const CameraItem& item) override;
    [[nodiscard]] quint64 requestDownload(const CameraItem& item, const QString& folder,
                                          const QString& fileName) override;

    /// Tests: `hook` runs on the device's thread between the session's opening and the reading of
    /// its catalogue. Call before requestOpenSession().
    void setBeforeCatalogueForTesting(std::function<void()> hook);

    /// Whether the last attempt to open failed because another program holds the device.
    [[nodiscard]] bool isHeldElsewhere() const noexcept { return heldElsewhere_; }

    /// The device went away: outstanding requests fail, then removed(). Called by the browser.
    void markRemoved();

  signals:
    /// Opening failed because another program holds the device.
    void heldElsewhere();

  private:
    enum class SessionState { closed, opening, open };
    struct Pending {
        bool isDownload = false;
        CameraItem item;
    };

    void onOpened(const QString& error, bool busy);
    void onCatalogueRead(const ketro::CameraItemList& files);
    void onThumbnailDone(quint64 ticket, const ketro::CameraItem& item, const QByteArray& bytes,
                         const QString& error);
    void onDownloadDone(quint64 ticket, const ketro::CameraItem& item, const QString& error);

    QString model_;
    QString port_;
    QThread* thread_;
    GphotoWorker* worker_;
    SessionState state_ = SessionState::closed;
    bool heldElsewhere_ = false;
    bool removed_ = false;
    bool catalogueKnown_ = false;
    CameraItemList files_;
    QHash<quint64, Pending> pending_;
    quint64 lastTicket_ = 0;
};

}  // namespace ketro
