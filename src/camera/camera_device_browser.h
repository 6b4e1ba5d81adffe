#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "camera/camera_device.h"

namespace ketro {

/// Reports attached cameras. The process has one browser per kind of device, shared by every
/// window, because a device can be opened only once. Lives on the GUI thread.
class CameraDeviceBrowser : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    /// Starts looking for devices; later calls do nothing.
    virtual void start() = 0;
    /// The devices attached now, in the order they were found.
    [[nodiscard]] virtual std::vector<std::shared_ptr<CameraDevice>> devices() const = 0;

  signals:
    void deviceAdded(const std::shared_ptr<ketro::CameraDevice>& device);
    void deviceRemoved(const std::shared_ptr<ketro::CameraDevice>& device);
};

}  // namespace ketro
