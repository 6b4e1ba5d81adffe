/*
 * Builds each source's key from its type, prefixing either the DCIM path or the camera's port, and
 * names nameless cameras "Camera".
 */
#include "camera/camera_source.h"

namespace ketro {

QString CameraSource::key() const {
    if (type == SourceType::volume) {
        return QStringLiteral("volume:") + dcimPath;
    }
    return QStringLiteral("ptp:") + (device ? device->port() : QString());
}

QString displayName(const CameraDevice& device) {
    const QString name = device.name();
    return name.isEmpty() ? QStringLiteral("Camera") : name;
}

}  // namespace ketro
