// The mount-table reader of the card detection, over any text in the place of
// /proc/self/mountinfo. Every point it reports is an absolute path outside the system folders,
// once, whatever the escapes in the table.
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "camera/mount_info_volume_monitor.h"

namespace {

bool isUnder(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array<QString, 6> kSystem{QStringLiteral("/proc"), QStringLiteral("/sys"),
                                                QStringLiteral("/dev"),  QStringLiteral("/run"),
                                                QStringLiteral("/boot"), QStringLiteral("/snap")};
    const QStringList points =
        ketro::photoMountPoints(std::string_view(reinterpret_cast<const char*>(data), size));
    QSet<QString> seen;
    for (const QString& point : points) {
        if (!point.startsWith(QLatin1Char('/')) || seen.contains(point)) {
            std::abort();
        }
        seen.insert(point);
        if (!isUnder(point, QStringLiteral("/run/media"))) {
            for (const QString& folder : kSystem) {
                if (isUnder(point, folder)) {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
