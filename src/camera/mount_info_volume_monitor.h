#pragma once

#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <memory>
#include <string_view>

#include "camera/volume_monitor.h"
#include "platform/unique_fd.h"

namespace ketro {

/// The mount points in a /proc/self/mountinfo text that may hold photos, in mount order: pseudo
/// and system file systems (proc, sysfs, cgroup, tmpfs, overlay, devtmpfs ...) and mounts under
/// /proc, /sys, /dev, /run (except /run/media), /boot and /snap are left out. Octal escapes in the
/// mount points ("\040" for a blank) are decoded. Malformed lines are skipped. Pure.
[[nodiscard]] QStringList photoMountPoints(std::string_view mountInfo);

/// The volume monitor of the process: watches /proc/self/mountinfo (the kernel flags a change
/// with POLLPRI) and reports the mount points that appeared and disappeared since the last look.
/// GUI thread only; the kernel file is read on the GUI thread, which never blocks.
class MountInfoVolumeMonitor final : public VolumeMonitor {
    Q_OBJECT
  public:
    explicit MountInfoVolumeMonitor(QObject* parent = nullptr);
    ~MountInfoVolumeMonitor() override;

    /// The process's monitor, created on first use (GUI thread).
    [[nodiscard]] static MountInfoVolumeMonitor& shared();

    [[nodiscard]] QStringList mountedVolumes() const override { return mounted_; }

  private:
    void refresh();
    [[nodiscard]] QStringList read() const;

    UniqueFd fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QStringList mounted_;
};

}  // namespace ketro
