/*
 * Keeps the list of libgphoto2 cameras in step with what autodetection finds. start() sets up a
 * libudev monitor for USB device events, and each burst of events restarts a one-second
 * single-shot timer. That timer and the slower poll both call rescan(), which runs detection on a
 * one-thread pool and posts the result to applyScan() on the GUI thread. applyScan() drops devices
 * that are no longer found, adds ports it does not know yet, emits scanned() and then runs a scan
 * that was asked for while one was in flight. scanRunning_, scanAgain_ and scanAgainAfterHotplug_
 * merge such overlapping requests into at most one follow-up scan.
 */
#include "camera/gphoto_camera_browser.h"

#include <libudev.h>

#include <QPointer>
#include <iostream>

#include "camera/camera_dispatch.h"
#include "camera/gphoto_camera_device.h"

namespace ketro {
namespace {

using namespace std::chrono_literals;

/// The fallback poll: slow, because autodetection touches every USB device.
constexpr auto kPollInterval = 10s;
/// Without hot-plug events the poll is the only way to notice a camera.
constexpr auto kPollIntervalWithoutHotplug = 3s;
/// A freshly plugged device needs a moment before it answers.
constexpr auto kHotplugDelay = 1s;

}  // namespace

void GphotoCameraBrowser::UdevDeleter::operator()(udev* handle) const noexcept {
    udev_unref(handle);
}
void GphotoCameraBrowser::UdevMonitorDeleter::operator()(udev_monitor* handle) const noexcept {
    udev_monitor_unref(handle);
}

GphotoCameraBrowser::GphotoCameraBrowser(QObject* parent) : CameraDeviceBrowser(parent) {
    // libgphoto2's port and driver lists are loaded per call; one scan at a time keeps them apart.
    scanner_.setMaxThreadCount(1);
    pollTimer_.setInterval(kPollInterval);
    // The poll passes false and the hot-plug timer passes true: only a hot-plug scan drops a
    // camera that another program held.
    connect(&pollTimer_, &QTimer::timeout, this, [this] { rescan(false); });
    hotplugDelay_.setSingleShot(true);
    hotplugDelay_.setInterval(kHotplugDelay);
    connect(&hotplugDelay_, &QTimer::timeout, this, [this] { rescan(true); });
}

// Destroying the notifier first stops udev events, and waitForDone() blocks until an autodetection
// still running on the pool has ended.
GphotoCameraBrowser::~GphotoCameraBrowser() {
    notifier_.reset();
    scanner_.waitForDone();
}

GphotoCameraBrowser& GphotoCameraBrowser::shared() {
    // Never destroyed: device threads may still be closing cameras when the process ends.
    static auto* browser = new GphotoCameraBrowser;
    return *browser;
}

void GphotoCameraBrowser::start() {
    // A second call does nothing, so the monitor and the timers are set up once.
    if (started_) {
        return;
    }
    started_ = true;
    setUpHotplug();
    // With no notifier (setUpHotplug failed at any step) the poll runs every 3 s instead of every
    // 10 s.
    pollTimer_.start(notifier_ ? kPollInterval : kPollIntervalWithoutHotplug);
    rescan(false);
}

void GphotoCameraBrowser::setUpHotplug() {
    udev_.reset(udev_new());
    if (!udev_) {
        return;
    }
    monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), "udev"));
    // Only whole USB devices are watched, not their interfaces; any failure here leaves notifier_
    // null.
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor_.get()) < 0) {
        monitor_.reset();
        return;
    }
    const int fd = udev_monitor_get_fd(monitor_.get());
    if (fd < 0) {
        monitor_.reset();
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &GphotoCameraBrowser::onUdevEvent);
}

void GphotoCameraBrowser::onUdevEvent() {
    // The events' contents are not used: all queued events are drained so the socket stops
    // reporting them, and the scan waits for the delay after the last one.
    while (udev_device* device = udev_monitor_receive_device(monitor_.get())) {
        udev_device_unref(device);
    }
    hotplugDelay_.start();
}

std::vector<std::shared_ptr<CameraDevice>> GphotoCameraBrowser::devices() const {
    return {devices_.begin(), devices_.end()};
}

// Test ports are copied into every later scan and appended to whatever autodetection found.
void GphotoCameraBrowser::addPortForTesting(const QString& model, const QString& port) {
    testPorts_.push_back({model, port});
    rescan(true);
}

void GphotoCameraBrowser::removePortForTesting(const QString& port) {
    std::erase_if(testPorts_, [&](const GpDetectedCamera& camera) { return camera.port == port; });
    rescan(true);
}

void GphotoCameraBrowser::rescan(bool afterHotplug) {
    if (scanRunning_) {
        scanAgain_ = true;
        // The hot-plug flag is ORed, so a hot-plug request merged with a poll still gets a
        // hot-plug rescan.
        scanAgainAfterHotplug_ = scanAgainAfterHotplug_ || afterHotplug;
        return;
    }
    scanRunning_ = true;
    const QPointer<QObject> self(this);
    // testPorts_ is copied by value because the lambda runs on the pool's thread while the GUI
    // thread may change the list.
    scanner_.start([self, this, extra = testPorts_, afterHotplug] {
        std::vector<GpDetectedCamera> found = detectUsbCameras();
        found.insert(found.end(), extra.begin(), extra.end());
        postToGuiThread(self,
                        [this, found = std::move(found), afterHotplug] { applyScan(found, afterHotplug); });
    });
}

void GphotoCameraBrowser::applyScan(const std::vector<GpDetectedCamera>& found, bool afterHotplug) {
    // Cleared first so the follow-up rescan() at the end can start a new scan.
    scanRunning_ = false;
    std::vector<QString> gone;
    for (const auto& device : devices_) {
        // A device stays only if a found camera matches both its port and its model. For example,
        // a port that now reports another model is removed here and then added again as a new
        // device by the loop below, which checks ports only.
        const bool present = std::any_of(found.begin(), found.end(), [&](const GpDetectedCamera& camera) {
            return camera.port == device->port() && camera.model == device->name();
        });
        // A camera another program held is offered again after a hot-plug, as a new device.
        if (!present || (afterHotplug && device->isHeldElsewhere())) {
            gone.push_back(device->port());
        }
    }
    // Ports are collected first and removed afterwards, because removeDevice() erases from
    // devices_, which the loop above walks.
    for (const QString& port : gone) {
        removeDevice(port);
    }
    for (const GpDetectedCamera& camera : found) {
        const bool known = std::any_of(devices_.begin(), devices_.end(),
                                       [&](const auto& device) { return device->port() == camera.port; });
        if (!known) {
            addDevice(camera);
        }
    }
    emit scanned();
    if (scanAgain_) {
        scanAgain_ = false;
        const bool hotplug = std::exchange(scanAgainAfterHotplug_, false);
        rescan(hotplug);
    }
}

void GphotoCameraBrowser::addDevice(const GpDetectedCamera& camera) {
    // The deleter calls deleteLater(), so the object is deleted by the event loop once the last
    // shared owner lets go.
    auto device =
        std::shared_ptr<GphotoCameraDevice>(new GphotoCameraDevice(camera.model, camera.port),
                                            [](GphotoCameraDevice* object) { object->deleteLater(); });
    connect(device.get(), &GphotoCameraDevice::heldElsewhere, this, [this, port = camera.port] {
        // reportedBusy_ is never cleared, so each port is reported at most once for the life of
        // the process.
        if (!reportedBusy_.contains(port)) {
            reportedBusy_.insert(port);
            std::cerr << "[CameraDetection] camera on " << port.toStdString()
                      << " is in use by another program; trying again when a device is plugged in"
                      << std::endl;
        }
    });
    devices_.push_back(device);
    emit deviceAdded(device);
}

void GphotoCameraBrowser::removeDevice(const QString& port) {
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&](const auto& device) { return device->port() == port; });
    if (it == devices_.end()) {
        return;
    }
    // The local copy keeps the device alive after erase(); markRemoved() fails its pending
    // requests and emits removed() before listeners see deviceRemoved().
    const std::shared_ptr<GphotoCameraDevice> device = *it;
    devices_.erase(it);
    device->markRemoved();
    emit deviceRemoved(device);
}

}  // namespace ketro
