#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace ketro {

/// The thumbnail keys of one source's files. Every key is a prefix, "/", the file's path on its
/// source, "#" and the file's size in decimal, then "#" and the file's stamp (its modification
/// time) where one is known, so that a different file under a known name (in another folder, on a
/// reformatted card, on a second card, two photos of one fixed-size format) is never shown an old
/// picture. The path is a camera's folder and file name, or a card file's path below its "DCIM"
/// folder, as the source's bytes percent-encoded ("/" kept), so that names which differ only in
/// bytes that are not UTF-8, or in "#", make different keys.
///
/// The memory dictionary keys by the source's internal identity (a camera's port), so that
/// unplugging one of two bodies of the same model drops only its own entries; the disk cache keys
/// by the shown name, which survives replugging and restarting.
struct ThumbnailKeys {
    QString memoryPrefix;
    QString diskPrefix;

    /// Keys of a camera: memory by port, disk by the shown name.
    [[nodiscard]] static ThumbnailKeys forCamera(const QString& port, const QString& shownName);
    /// Keys of the files on a card: "volume" for both.
    [[nodiscard]] static ThumbnailKeys forVolume();

    /// `path`: the file's path on its source, in the source's bytes.
    [[nodiscard]] QString memoryKey(const QByteArray& path, qint64 size, const QString& stamp = {}) const;
    [[nodiscard]] QString diskKey(const QByteArray& path, qint64 size, const QString& stamp = {}) const;
    /// The memory key of a disk key of this source; empty when `diskKey` is not one of its keys.
    [[nodiscard]] QString memoryKeyOfDiskKey(const QString& diskKey) const;
    /// Whether `diskKey` belongs to this source (compared as text, no wildcards).
    [[nodiscard]] bool ownsDiskKey(const QString& diskKey) const;
    /// Whether `memoryKey` belongs to this source.
    [[nodiscard]] bool ownsMemoryKey(const QString& memoryKey) const;
};

}  // namespace ketro
