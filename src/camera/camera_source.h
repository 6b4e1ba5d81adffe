#pragma once

#include <QString>
#include <QUuid>
#include <memory>

#include "camera/camera_device.h"

namespace ketro {

/// One detected image source: a mounted card with a "DCIM" item at its root, or a camera.
struct CameraSource {
    enum class SourceType { volume, ptp };

    QUuid id;                              ///< new for every detection
    QString name;                          ///< shown on the banner; "Camera" for a nameless camera
    SourceType type = SourceType::volume;  ///< which of the two payloads is set
    QString dcimPath;                      ///< volume: the "DCIM" item's path
    std::shared_ptr<CameraDevice> device;  ///< ptp: the camera, kept alive by the record

    /// The identity the detection service keys services, loaders and thumbnails by: the DCIM path
    /// of a card, the port of a camera (two bodies of one model differ here, not in `name`).
    [[nodiscard]] QString key() const;

    /// Two records are the same source only when their ids are equal.
    [[nodiscard]] bool operator==(const CameraSource& other) const { return id == other.id; }
};

/// The name a camera is shown and keyed under: its own, or "Camera" when it reports none.
[[nodiscard]] QString displayName(const CameraDevice& device);

}  // namespace ketro
