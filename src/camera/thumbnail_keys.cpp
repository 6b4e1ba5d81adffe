/*
 * Builds and matches thumbnail keys: keyOf joins a source's prefix, its percent-encoded path, the
 * size and an optional stamp, and disk and memory keys differ only in their prefix, so
 * memoryKeyOfDiskKey swaps one prefix for the other.
 */
#include "camera/thumbnail_keys.h"

#include <QUrl>

namespace ketro {
namespace {

QString keyOf(const QString& prefix, const QByteArray& path, qint64 size, const QString& stamp) {
    // Example: prefix "volume", path "DCIM/a#b.JPG", size 1200 and no stamp give
    // "volume/DCIM/a%23b.JPG#1200"; the encoded "#" cannot be mistaken for the separator.
    QString key = prefix + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) +
                  QLatin1Char('#') + QString::number(size);
    if (!stamp.isEmpty()) {
        key += QLatin1Char('#') + stamp;
    }
    return key;
}

}  // namespace

ThumbnailKeys ThumbnailKeys::forCamera(const QString& port, const QString& shownName) {
    // Ports may hold "/" ("disk:/path"); encoded, no port's prefix is a prefix of another's.
    return {QStringLiteral("port:") + QString::fromLatin1(QUrl::toPercentEncoding(port)), shownName};
}

ThumbnailKeys ThumbnailKeys::forVolume() {
    return {QStringLiteral("volume"), QStringLiteral("volume")};
}

QString ThumbnailKeys::memoryKey(const QByteArray& path, qint64 size, const QString& stamp) const {
    return keyOf(memoryPrefix, path, size, stamp);
}

QString ThumbnailKeys::diskKey(const QByteArray& path, qint64 size, const QString& stamp) const {
    return keyOf(diskPrefix, path, size, stamp);
}

bool ThumbnailKeys::ownsDiskKey(const QString& diskKey) const {
    // The "/" after the prefix keeps a prefix such as "volume" from owning keys of a longer prefix
    // that begins with it.
    return diskKey.startsWith(diskPrefix + QLatin1Char('/'));
}

bool ThumbnailKeys::ownsMemoryKey(const QString& memoryKey) const {
    return memoryKey.startsWith(memoryPrefix + QLatin1Char('/'));
}

QString ThumbnailKeys::memoryKeyOfDiskKey(const QString& diskKey) const {
    if (!ownsDiskKey(diskKey)) {
        return {};
    }
    // mid() keeps the "/" and everything after it, so only the prefix changes.
    return memoryPrefix + diskKey.mid(diskPrefix.size());
}

}  // namespace ketro
