#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QUuid>
#include <filesystem>
#include <optional>

namespace ketro {

/// One image file offered for import.
struct CameraFile {
    QUuid id;               ///< new when the file enters the list; selection uses it
    QString name;           ///< the file name as the device (or card) reports it
    QString fileExtension;  ///< the name's extension, lower case
    qint64 fileSize = 0;    ///< bytes
    QImage thumbnail;       ///< null until known
    /// The file's path when it is already on disk (cards), in the file system's bytes.
    std::optional<std::filesystem::path> localURL;
    QString stamp;  ///< the modification time as "t" and seconds, where known (see CameraItem)
    /// Where the file lies on its source, in the source's bytes: a camera's folder and name, or a
    /// card file's path below the card's "DCIM" folder. Part of the file's thumbnail key.
    QByteArray sourcePath{};
    /// Why the file cannot be imported (a card file whose path is longer than the system allows);
    /// empty when it can. Such a file is listed, and an import names it with this reason.
    QString notImportableReason{};
    /// No thumbnail can be made: the file's picture could not be read (card files). The browser
    /// then says "no preview" where it said "loading preview".
    bool thumbnailFailed = false;
};

using CameraFileList = QList<CameraFile>;

/// Whether a file of this name is offered for import and prefetched: its extension, lower-cased,
/// is one of the 25 RAW extensions or jpg, jpeg, heic, png, webp, avif, tif, tiff.
[[nodiscard]] bool isImportableImageName(const QString& name);

/// The name's extension after the last ".", lower case; empty when there is none.
[[nodiscard]] QString lowerCaseExtension(const QString& name);

}  // namespace ketro
