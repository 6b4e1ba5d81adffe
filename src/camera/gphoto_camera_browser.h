#pragma once

#include <QSet>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "camera/camera_device_browser.h"
#include "camera/gphoto_session.h"

struct udev;
struct udev_monitor;

namespace ketro {

class GphotoCameraDevice;

/// Finds cameras on USB ports with libgphoto2's autodetection: at start, on every USB hot-plug
/// event from libudev (briefly delayed so the device can settle) and, as a fallback, on a slow
/// poll. Keeps one GphotoCameraDevice per attached camera for the whole process. A camera that
/// another program holds is reported once on standard error and tried again on the next hot-plug.
///
/// GUI thread only; autodetection runs on a thread of its own.
class GphotoCameraBrowser final : public CameraDeviceBrowser {
    Q_OBJECT
  public:
    explicit GphotoCameraBrowser(QObject* parent = nullptr);
    ~GphotoCameraBrowser() override;

    /// The process's browser, created on first use and kept until the process ends.
    [[nodiscard]] static GphotoCameraBrowser& shared();

    void start() override;
    [[nodiscard]] std::vector<std::shared_ptr<CameraDevice>> devices() const override;

    /// Tests only: treats `port` (for example libgphoto2's "disk:FOLDER") as an attached camera of
    /// `model` from the next scan on, until removed again. Scans at once.
    void addPortForTesting(const QString& model, const QString& port);
    void removePortForTesting(const QString& port);

  signals:
    /// A scan has been applied.
    void scanned();

  private:
    void setUpHotplug();
    void onUdevEvent();
    void rescan(bool afterHotplug);
    void applyScan(const std::vector<GpDetectedCamera>& found, bool afterHotplug);
    void addDevice(const GpDetectedCamera& camera);
    void removeDevice(const QString& port);

    struct UdevDeleter {
        void operator()(udev* handle) const noexcept;
    };
    struct UdevMonitorDeleter {
        void operator()(udev_monitor* handle) const noexcept;
    };

    bool started_ = false;
    bool scanRunning_ = false;
    bool scanAgain_ = false;
    bool scanAgainAfterHotplug_ = false;
    QThreadPool scanner_;
    QTimer pollTimer_;
    QTimer hotplugDelay_;
    std::unique_ptr<udev, UdevDeleter> udev_;
    std::unique_ptr<udev_monitor, UdevMonitorDeleter> monitor_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::shared_ptr<GphotoCameraDevice>> devices_;
    std::vector<GpDetectedCamera> testPorts_;
    QSet<QString> reportedBusy_;
};

}  // namespace ketro
