#pragma once

#include <QObject>
#include <QString>

#include "camera/camera_item.h"

namespace ketro {

/// One attached camera. Lives on the GUI thread; every request returns at once and its answer
/// arrives later as a signal on the GUI thread (an implementation does the device work on a thread
/// of its own). Several windows may hold the same device: each request carries a ticket so that
/// only the requester acts on its answer.
class CameraDevice : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    /// The name the device reports; empty when it reports none.
    [[nodiscard]] virtual QString name() const = 0;
    /// The port the device is attached to ("usb:001,005"): unique among attached devices, so two
    /// bodies of the same model are told apart.
    [[nodiscard]] virtual QString port() const = 0;
    /// What the device is reached through ("libgphoto2"), named in diagnostics.
    [[nodiscard]] virtual QString driverName() const = 0;

    /// The media files known so far (empty until the catalogue has been read).
    [[nodiscard]] virtual CameraItemList mediaFiles() const = 0;

    /// Opens a session and reads the catalogue: sessionOpened as soon as the session is open (never
    /// waiting for the catalogue), then catalogueComplete. When a session is already open the
    /// answers come again on a later turn: sessionOpened, and catalogueComplete once it is read.
    virtual void requestOpenSession() = 0;
    /// Asks for one item's thumbnail; thumbnailReceived answers with the same ticket.
    [[nodiscard]] virtual quint64 requestThumbnail(const CameraItem& item) = 0;
    /// Saves one item as `folder`/`fileName`, never replacing an existing file;
    /// downloadFinished answers with the same ticket. `fileName` must be a safe base name.
    [[nodiscard]] virtual quint64 requestDownload(const CameraItem& item, const QString& folder,
                                                  const QString& fileName) = 0;

  signals:
    /// `error` is empty on success.
    void sessionOpened(const QString& error);
    void catalogueComplete();
    void itemsAdded();
    /// `image` is null when the device had none; `error` is empty on success.
    void thumbnailReceived(quint64 ticket, const ketro::CameraItem& item, const QImage& image,
                           const QString& error);
    void downloadFinished(quint64 ticket, const ketro::CameraItem& item, const QString& error);
    /// The device went away. Every request still outstanding has been answered with an error
    /// before this; later requests are answered with an error on a later turn.
    void removed();
};

}  // namespace ketro
