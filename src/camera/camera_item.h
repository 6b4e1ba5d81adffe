#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace ketro {

/// One entry of a camera's catalogue as the device reports it.
///
/// Devices name their folders and files in bytes that need not be UTF-8. `folder` and `name` are
/// for showing (bytes that are not UTF-8 read as U+FFFD); every request to the device and every
/// file name made from the entry uses the bytes (deviceFolder(), deviceName()).
struct CameraItem {
    QString folder;      ///< the folder on the device, e.g. "/store_00010001/DCIM/100CANON"
    QString name;        ///< the file name as the device reports it; may be empty or hostile
    qint64 size = 0;     ///< bytes, as the device reports them
    bool isFile = true;  ///< false for folders
    QImage thumbnail;    ///< a thumbnail the device delivered with the catalogue; usually null
    /// The folder's and the name's bytes as the device gave them; empty: `folder` and `name` in
    /// UTF-8 are the device's spelling.
    QByteArray folderBytes{};
    QByteArray nameBytes{};
    /// Tells this file from another of the same name and size (a reformatted card): "t" and the
    /// modification time in seconds since 1970 where the device gives one; empty otherwise.
    QString stamp{};

    [[nodiscard]] QByteArray deviceFolder() const {
        return folderBytes.isEmpty() ? folder.toUtf8() : folderBytes;
    }
    [[nodiscard]] QByteArray deviceName() const { return nameBytes.isEmpty() ? name.toUtf8() : nameBytes; }
    /// The file's path on the device, in the device's bytes: the folder, "/" and the name.
    [[nodiscard]] QByteArray devicePath() const {
        QByteArray path = deviceFolder();
        if (!path.endsWith('/')) {
            path += '/';
        }
        return path + deviceName();
    }
};

using CameraItemList = QList<CameraItem>;

}  // namespace ketro
