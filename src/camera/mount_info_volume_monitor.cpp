/*
 * Finds the mount points that may hold photos and tracks them as the mount table changes.
 * photoMountPoints parses mountinfo text line by line and drops pseudo file systems, system
 * folders and duplicates. The monitor rereads /proc/self/mountinfo through one descriptor it keeps
 * open for its whole life, and refresh compares the new list with the stored one, reporting
 * unmounted points before mounted ones. If the file cannot be opened or read, the last known list
 * is kept.
 */
#include "camera/mount_info_volume_monitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace ketro {
namespace {

// These types are compared with the field right after the "-" separator. The set is built once, on
// first use.
const std::set<std::string_view>& skippedFileSystems() {
    static const std::set<std::string_view> types{
        "proc",      "sysfs",      "cgroup",   "cgroup2",         "tmpfs",       "overlay",  "devtmpfs",
        "devpts",    "securityfs", "debugfs",  "tracefs",         "pstore",      "bpf",      "mqueue",
        "hugetlbfs", "configfs",   "fusectl",  "autofs",          "binfmt_misc", "efivarfs", "rpc_pipefs",
        "nsfs",      "ramfs",      "squashfs", "fuse.gvfsd-fuse", "fuse.portal"};
    return types;
}

// Matches whole path components: "/run" covers "/run" and "/run/user" but not "/runner".
bool isUnder(std::string_view path, std::string_view folder) {
    return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                              path[folder.size()] == '/');
}

bool isSystemMountPoint(std::string_view path) {
    // Checked first so that removable media under /run/media survive the /run exclusion below.
    if (isUnder(path, "/run/media")) {
        return false;
    }
    for (const std::string_view folder : {"/proc", "/sys", "/dev", "/run", "/boot", "/snap"}) {
        if (isUnder(path, folder)) {
            return true;
        }
    }
    return false;
}

/// Decodes the kernel's octal escapes ("\040" blank, "\011" tab, "\012" newline, "\134" backslash).
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash is decoded only when three octal digits follow it; otherwise it is copied as
        // is. For example, "a\040b" becomes "a b", because (0<<6)|(4<<3)|0 = 32.
        if (field[i] == '\\' && i + 3 < field.size() + 0 && field.size() - i >= 4) {
            const auto digit = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
            if (digit(i + 1) && digit(i + 2) && digit(i + 3)) {
                out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                                (field[i + 3] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Runs of blanks give no empty fields. Fields keep their escapes, so the mount point is unescaped
// afterwards.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = line.find(' ', start);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > start) {
            fields.push_back(line.substr(start, stop - start));
        }
        start = stop + 1;
    }
    return fields;
}

}  // namespace

QStringList photoMountPoints(std::string_view mountInfo) {
    QStringList points;
    std::size_t start = 0;
    while (start < mountInfo.size()) {
        // The last line may lack a newline, in which case it runs to the end of the text.
        std::size_t end = mountInfo.find('\n', start);
        if (end == std::string_view::npos) {
            end = mountInfo.size();
        }
        const std::vector<std::string_view> fields = splitFields(mountInfo.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::size_t separator = 6;
        // The number of optional fields varies, so the separator is searched from index 6, and the
        // type is the field after it. For example, "36 35 98:0 /m1 /mnt/a rw,noatime master:1 -
        // ext3 /dev/root rw" gives separator 7 and type "ext3".
        while (separator < fields.size() && fields[separator] != "-") {
            ++separator;
        }
        // Lines with too few fields, or with nothing after the separator, are skipped.
        if (fields.size() < 7 || separator + 1 >= fields.size()) {
            continue;
        }
        // Field 4 is the mount point. It is decoded before the checks so that escaped blanks match
        // the real path.
        const std::string mountPoint = unescape(fields[4]);
        if (mountPoint.empty() || mountPoint[0] != '/' ||
            skippedFileSystems().contains(fields[separator + 1]) || isSystemMountPoint(mountPoint)) {
            continue;
        }
        const QString point = QString::fromStdString(mountPoint);
        // A point mounted several times is listed once, at its first position.
        if (!points.contains(point)) {
            points.append(point);
        }
    }
    return points;
}

MountInfoVolumeMonitor::MountInfoVolumeMonitor(QObject* parent)
    : VolumeMonitor(parent), fd_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {
    // The first list is read before the notifier exists, so mounts present at start raise no
    // signals.
    mounted_ = read();
    // Without a descriptor there is no notifier, and the list stays empty for good.
    if (fd_) {
        // The kernel marks the file exceptional (POLLPRI) whenever the mount table changes.
        notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Exception);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &MountInfoVolumeMonitor::refresh);
    }
}

MountInfoVolumeMonitor::~MountInfoVolumeMonitor() {
    // Destroys the notifier before the descriptor it watches is closed.
    notifier_.reset();
}

MountInfoVolumeMonitor& MountInfoVolumeMonitor::shared() {
    static MountInfoVolumeMonitor monitor;
    return monitor;
}

QStringList MountInfoVolumeMonitor::read() const {
    // Seeks back to the start because the same descriptor is reread each time. A failed seek or
    // read returns the stored list, so refresh reports no change.
    if (!fd_ || ::lseek(fd_.get(), 0, SEEK_SET) != 0) {
        return mounted_;
    }
    std::string text;
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd_.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return mounted_;
        }
        if (count == 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return photoMountPoints(text);
}

void MountInfoVolumeMonitor::refresh() {
    const QStringList now = read();
    const QStringList before = std::exchange(mounted_, now);
    // Removals are emitted before additions. A point present both before and now emits nothing.
    for (const QString& point : before) {
        if (!now.contains(point)) {
            emit volumeUnmounted(point);
        }
    }
    for (const QString& point : now) {
        if (!before.contains(point)) {
            emit volumeMounted(point);
        }
    }
}

}  // namespace ketro
