/*
 * Answers the fake camera's queued download requests in the order they were made, writing the
 * given bytes where a device would put them, and makes unplugging fail every still-open thumbnail
 * and download request before reporting the camera removed.
 */
#include "fake_camera.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>

namespace ketro::testing {

void FakeCameraDevice::answerDownload(const QByteArray& bytes, const QString& error) {
    const Request request = downloadRequests.at(answeredDownloads++);
    QString failure = error;
    if (failure.isEmpty()) {
        const QByteArray path = QDir(request.folder).filePath(request.fileName).toUtf8();
        // O_EXCL turns a file already at that path into a "write failed" answer instead of
        // overwriting it.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size()) {
            failure = QStringLiteral("write failed");
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    emit downloadFinished(request.ticket, request.item, failure);
}

void FakeCameraDevice::unplug() {
    while (answeredThumbnails < thumbnailRequests.size()) {
        answerThumbnail({}, QStringLiteral("removed"));
    }
    while (answeredDownloads < downloadRequests.size()) {
        answerDownload({}, QStringLiteral("removed"));
    }
    emit removed();
}

}  // namespace ketro::testing
