#pragma once

#include <QObject>
#include <memory>

namespace ketro {

class CameraDetectionService;

/// A window's detection service on the process's shared parts: the mountinfo volume monitor, the
/// libgphoto2 camera browser and the thumbnail disk cache. GUI thread.
[[nodiscard]] std::unique_ptr<CameraDetectionService> makeCameraDetectionService(QObject* parent = nullptr);

}  // namespace ketro
