#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace ketro {

/// One entry of a camera's catalogue as the device reports it.
struct CameraItem {
    QString folder;      ///< the folder on the device, e.g. "/store_00010001/DCIM/100CANON"
    QString name;        ///< the file name as the device reports it; may be empty or hostile
    qint64 size = 0;     ///< bytes, as the device reports them
    bool isFile = true;  ///< false for folders
    QImage thumbnail;    ///< a thumbnail the device delivered with the catalogue; usually null

    /// Same entry on the device: folder and name equal.
    [[nodiscard]] bool sameItem(const CameraItem& other) const {
        return folder == other.folder && name == other.name;
    }
};

using CameraItemList = QList<CameraItem>;

}  // namespace ketro
