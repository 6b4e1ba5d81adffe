/*
 * Carries one camera's blocking libgphoto2 calls on a thread of its own and brings the answers
 * back to the GUI thread. GphotoCameraDevice hands each request to its GphotoWorker as a queued
 * call, so requests run one at a time and in order. The worker answers through signals connected
 * to the device's slots. Thumbnail and download requests get increasing tickets and stay in
 * pending_ until they are answered. markRemoved() fails every pending ticket at once, and the
 * slots then drop late answers whose tickets are gone. state_ keeps repeated open requests from
 * opening the session twice.
 */
#include "camera/gphoto_camera_device.h"
#include "camera/thumbnail_image.h"

#include <QDir>
#include <QImage>

namespace ketro {

void GphotoWorker::open() {
    if (!session_) {
        session_ = std::make_unique<GphotoSession>();
    }
    if (const GpStatus status = session_->open(model_, port_); !status.ok()) {
        const bool busy = GphotoSession::isBusy(status);
        session_.reset();  // a later attempt starts afresh
        // An empty message is replaced by "error" because onOpened() treats an empty error as
        // success.
        emit opened(status.message.isEmpty() ? QStringLiteral("error") : status.message, busy);
        return;
    }
    // Success is reported before the catalogue is listed, so listeners learn that the session is
    // open without waiting for a long listing.
    emit opened({}, false);
    if (beforeCatalogueForTesting) {
        beforeCatalogueForTesting();
    }
    // A folder that cannot be listed is left out; what could be read is the catalogue.
    CameraItemList files;
    static_cast<void>(session_->listFiles(files));
    emit catalogueRead(files);
}

void GphotoWorker::thumbnail(quint64 ticket, const CameraItem& item) {
    QByteArray bytes;
    // Without a session, the request is answered with a GP_ERROR status and the device is not
    // touched.
    const GpStatus status = session_ ? session_->preview(item, bytes) : GpStatus{GP_ERROR, "camera not open"};
    // An empty error string means success to the device's slots.
    emit thumbnailDone(ticket, item, bytes, status.ok() ? QString() : status.message);
}

void GphotoWorker::download(quint64 ticket, const CameraItem& item, const QString& path) {
    const GpStatus status = session_ ? session_->download(item, path) : GpStatus{GP_ERROR, "camera not open"};
    emit downloadDone(ticket, item, status.ok() ? QString() : status.message);
}

void GphotoWorker::close() {
    session_.reset();
}

GphotoCameraDevice::GphotoCameraDevice(QString model, QString port)
    : model_(std::move(model)),
      port_(std::move(port)),
      thread_(new QThread),
      worker_(new GphotoWorker(model_, port_)) {
    worker_->moveToThread(thread_);
    // Queued to this object: an answer for a device that has gone is dropped by Qt.
    connect(worker_, &GphotoWorker::opened, this, &GphotoCameraDevice::onOpened);
    connect(worker_, &GphotoWorker::catalogueRead, this, &GphotoCameraDevice::onCatalogueRead);
    connect(worker_, &GphotoWorker::thumbnailDone, this, &GphotoCameraDevice::onThumbnailDone);
    connect(worker_, &GphotoWorker::downloadDone, this, &GphotoCameraDevice::onDownloadDone);
    thread_->start();
}

GphotoCameraDevice::~GphotoCameraDevice() {
    // Never wait here for a call blocked on the device: the thread closes the camera, ends, and
    // then removes the worker and itself.
    GphotoWorker* worker = worker_;
    QThread* thread = thread_;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->close(); }, Qt::QueuedConnection);
    // The thread object is the context, so the lambda runs after finished() without this object,
    // which is already gone; the worker and the thread are therefore captured by value.
    QObject::connect(thread, &QThread::finished, thread, [worker, thread] {
        delete worker;
        thread->deleteLater();
    });
    thread->quit();
}

void GphotoCameraDevice::setBeforeCatalogueForTesting(std::function<void()> hook) {
    worker_->beforeCatalogueForTesting = std::move(hook);
}

void GphotoCameraDevice::requestOpenSession() {
    // Opening is skipped after removal or while an open is in flight; the single opened() answer
    // then reaches every listener.
    if (removed_ || state_ == SessionState::opening) {
        return;  // a request on its way is answered to every listener
    }
    if (state_ == SessionState::open) {
        // Another requester (a second window) opened it: answer again, on a later turn, so that
        // this requester too learns that the session is open and, once read, the catalogue.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (removed_ || state_ != SessionState::open) {
                    return;
                }
                emit sessionOpened({});
                if (catalogueKnown_) {
                    emit catalogueComplete();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // Set before the call is queued, so a second request made before the answer returns early.
    state_ = SessionState::opening;
    GphotoWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->open(); }, Qt::QueuedConnection);
}

quint64 GphotoCameraDevice::requestThumbnail(const CameraItem& item) {
    // Tickets start at 1 and are never reused by this device.
    const quint64 ticket = ++lastTicket_;
    if (removed_) {
        // Still answered, on a later turn, so that a requester waiting for it goes on.
        QMetaObject::invokeMethod(
            this,
            [this, ticket, item] {
                emit thumbnailReceived(ticket, item, {}, QStringLiteral("camera removed"));
            },
            Qt::QueuedConnection);
        return ticket;
    }
    // Recorded so that markRemoved() can fail the request if the device goes away first.
    pending_.insert(ticket, {false, item});
    GphotoWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker, ticket, item] { worker->thumbnail(ticket, item); }, Qt::QueuedConnection);
    return ticket;
}

quint64 GphotoCameraDevice::requestDownload(const CameraItem& item, const QString& folder,
                                            const QString& fileName) {
    const quint64 ticket = ++lastTicket_;
    if (removed_) {
        QMetaObject::invokeMethod(
            this,
            [this, ticket, item] { emit downloadFinished(ticket, item, QStringLiteral("camera removed")); },
            Qt::QueuedConnection);
        return ticket;
    }
    pending_.insert(ticket, {true, item});
    GphotoWorker* worker = worker_;
    // For example, folder "/tmp/in" and fileName "IMG.JPG" give "/tmp/in/IMG.JPG".
    const QString path = QDir(folder).filePath(fileName);
    QMetaObject::invokeMethod(
        worker, [worker, ticket, item, path] { worker->download(ticket, item, path); }, Qt::QueuedConnection);
    return ticket;
}

void GphotoCameraDevice::onOpened(const QString& error, bool busy) {
    if (removed_) {
        return;
    }
    if (!error.isEmpty()) {
        // Back to closed so a later request tries again; the worker has already dropped its
        // session.
        state_ = SessionState::closed;
        heldElsewhere_ = busy;
        emit sessionOpened(error);
        if (busy) {
            emit heldElsewhere();
        }
        return;
    }
    state_ = SessionState::open;
    // Cleared so that the browser's hot-plug scan no longer treats this device as held elsewhere.
    heldElsewhere_ = false;
    emit sessionOpened({});
}

void GphotoCameraDevice::onCatalogueRead(const CameraItemList& files) {
    if (removed_) {
        return;
    }
    // Kept for mediaFiles(); catalogueKnown_ lets a later open request repeat catalogueComplete().
    files_ = files;
    catalogueKnown_ = true;
    emit catalogueComplete();
}

void GphotoCameraDevice::onThumbnailDone(quint64 ticket, const CameraItem& item, const QByteArray& bytes,
                                         const QString& error) {
    // remove() returns 0 when the ticket is gone, which drops an answer that markRemoved() already
    // failed.
    if (!pending_.remove(ticket)) {
        return;  // answered already (the device was removed)
    }
    if (!error.isEmpty()) {
        emit thumbnailReceived(ticket, item, {}, error);
        return;
    }
    const QImage image = decodeThumbnailBytes(bytes);
    // Bytes that decode to a null image are reported as an error with an empty image.
    emit thumbnailReceived(ticket, item, image,
                           image.isNull() ? QStringLiteral("unreadable preview") : QString());
}

void GphotoCameraDevice::onDownloadDone(quint64 ticket, const CameraItem& item, const QString& error) {
    if (!pending_.remove(ticket)) {
        return;
    }
    emit downloadFinished(ticket, item, error);
}

void GphotoCameraDevice::markRemoved() {
    if (removed_) {
        return;
    }
    removed_ = true;
    // pending_ is emptied before anything is emitted, so answers that arrive later find no ticket;
    // the failures go out in the hash's arbitrary order, and removed() goes out last.
    const QHash<quint64, Pending> pending = std::exchange(pending_, {});
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
        if (it->isDownload) {
            emit downloadFinished(it.key(), it->item, QStringLiteral("camera removed"));
        } else {
            emit thumbnailReceived(it.key(), it->item, {}, QStringLiteral("camera removed"));
        }
    }
    emit removed();
}

}  // namespace ketro
