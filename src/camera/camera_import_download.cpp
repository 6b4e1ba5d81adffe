// The import half of CameraImportService: downloads one file at a time and keeps each in the
// program's cache folder.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <cerrno>
#include <filesystem>

#include "camera/camera_dispatch.h"
#include "camera/camera_import_service.h"
#include "platform/own_folder.h"
#include "platform/standard_folders.h"
#include "platform/unique_name.h"

namespace ketro {

namespace fs = std::filesystem;

// A test folder set through setFoldersForTesting wins. Otherwise the cache folder is used. Only
// when cacheHome() gives none does the latest import's temporary folder serve, or an empty string
// when no import has made one.
QString CameraImportService::keepFolder() const {
    if (keepFolderForTesting_) {
        return *keepFolderForTesting_;
    }
    if (const auto folder = cacheHome()) {
        return QString::fromStdString(folder->string());
    }
    return tempDir_.value_or(QString());
}

// The selection keeps the order of files_, not of ids, and ids that are not listed are ignored.
// With nothing selected, the completion and importFinished get an empty result at once, and the
// importing state and progress are left untouched.
void CameraImportService::importFiles(const QSet<QUuid>& ids, Completion completion) {
    CameraFileList selected;
    for (const CameraFile& file : files_) {
        if (ids.contains(file.id)) {
            selected.append(file);
        }
    }
    if (selected.isEmpty()) {
        if (completion) {
            completion({});
        }
        emit importFinished({});
        return;
    }
    downloadedURLs_.clear();
    failures_.clear();
    downloadCompletion_ = std::move(completion);
    outstandingTicket_ = 0;
    setImporting(true);
    // The total counts every selected file, including those that fail before any download.
    setProgress(0, static_cast<int>(selected.size()));

    if (source_.type == CameraSource::SourceType::volume) {
        importLocalFiles(selected);
        return;
    }
    if (!source_.device) {
        downloadedURLs_.clear();
        for (const CameraFile& file : selected) {
            failures_.append(file.name + QStringLiteral(": the camera is not attached"));
        }
        finishImport();
        return;
    }
    const QString root =
        temporaryRootForTesting_.value_or(QString::fromStdString(temporaryFolder().string()));
    // Each import gets its own folder, named by a fresh UUID, and tempDirNames_ is cleared with
    // it, so removeTempFolder only touches this import's downloads. The previous import's folder
    // is no longer reachable through tempDir_.
    tempDir_ = QDir(root).filePath(QStringLiteral("KetroImport_") + QString::fromStdString(newUuidString()));
    tempDirNames_.clear();
    static_cast<void>(QDir().mkpath(*tempDir_));
    downloadQueue_.clear();
    // Files the device catalogue no longer has fail here. If none remain, processDownloadQueue
    // finishes the import at once.
    for (const CameraFile& file : selected) {
        if (icFiles_.contains(file.id)) {
            downloadQueue_.append(file);
        } else {
            failures_.append(file.name + QStringLiteral(": not on the camera"));
        }
    }
    processDownloadQueue();
}

void CameraImportService::importLocalFiles(const CameraFileList& selected) {
    if (cardRemoved_) {
        for (const CameraFile& file : selected) {
            failures_.append(file.name + QStringLiteral(": the card was removed"));
        }
        finishImport();
        return;
    }
    // Another program may have removed a file, or the card may be going: each chosen file is
    // looked at again, off the GUI thread (a card's file system may hang).
    struct Outcome {
        QString name;
        std::optional<fs::path> location;
        QString notImportable;  ///< known from the scan: the file is not looked at again
        int cause = 0;          ///< errno of looking at `location`; 0: a file is there
    };
    QList<Outcome> outcomes;
    for (const CameraFile& file : selected) {
        outcomes.append({file.name, file.localURL, file.notImportableReason});
    }
    // The QPointer lets postToGuiThread drop the result once the service is destroyed; the raw
    // this is only used behind it.
    const QPointer<QObject> self(this);
    runInBackground([self, this, outcomes = std::move(outcomes)]() mutable {
        for (Outcome& outcome : outcomes) {
            if (!outcome.notImportable.isEmpty()) {
                continue;
            }
            // stat follows links, so a link to a regular file counts as present. A directory or
            // other node now at the path counts as gone.
            struct stat info {};
            if (!outcome.location) {
                outcome.cause = ENOENT;
            } else if (::stat(outcome.location->c_str(), &info) != 0) {
                outcome.cause = errno;
            } else if (!S_ISREG(info.st_mode)) {
                outcome.cause = ENOENT;  // no longer the file that was listed
            }
        }
        postToGuiThread(self, [this, outcomes = std::move(outcomes)] {
            for (const Outcome& outcome : outcomes) {
                if (!outcome.notImportable.isEmpty()) {
                    // A reason known from the scan is reported as it stands. ENOENT, or ENOTDIR
                    // when a folder on the path is gone, reads as removal, worded by whether the
                    // unmount has been reported yet.
                    failures_.append(outcome.name + QStringLiteral(": ") + outcome.notImportable);
                } else if (outcome.cause == ENOENT || outcome.cause == ENOTDIR) {
                    // The unmount may be reported a moment after its files have gone.
                    failures_.append(outcome.name + (cardRemoved_
                                                         ? QStringLiteral(": the card was removed")
                                                         : QStringLiteral(": no longer on the card")));
                } else if (outcome.cause != 0) {
                    // Only the stat branch yields a cause other than ENOENT, so location is set
                    // here. ENAMETOOLONG, for example, gets the path-length wording.
                    failures_.append(outcome.name + QStringLiteral(": ") +
                                     notImportableReason(outcome.cause, *outcome.location));
                } else {
                    downloadedURLs_.push_back(*outcome.location);
                }
            }
            finishImport();
        });
    });
}

void CameraImportService::finishImport() {
    // The completion is moved out and the member cleared before it runs, since a moved-from
    // std::function need not be empty. A completion that starts another import then installs its
    // own without this one being called again.
    Completion completion = std::move(downloadCompletion_);
    downloadCompletion_ = nullptr;
    // The result is a copy, so a later import's reset of downloadedURLs_ and failures_ does not
    // alter what listeners receive.
    const ImportResult result{downloadedURLs_, failures_};
    setImporting(false);
    if (completion) {
        completion(result);
    }
    emit importFinished(result);
}

// Downloads run one at a time: a request is sent and the method returns, and downloadFinished and
// fileKept call it again for the next file.
void CameraImportService::processDownloadQueue() {
    while (!downloadQueue_.isEmpty()) {
        const CameraFile next = downloadQueue_.takeFirst();
        const auto item = icFiles_.constFind(next.id);
        if (item == icFiles_.constEnd()) {
            continue;  // not counted in importDone
        }
        QByteArray name = safeBaseName(item->deviceName());
        if (name.isEmpty()) {
            name = QByteArray::fromStdString(newUuidString());
        }
        // The device saves under the name as text; the kept file gets the device's own bytes.
        outstandingName_ = QString::fromUtf8(name);
        // The name is recorded before the request, so removeTempFolder can delete the download
        // even if the import never completes.
        tempDirNames_.push_back(QFile::encodeName(outstandingName_).toStdString());
        // The kept file is "KetroConvert_" followed by the same bytes; a saved name N is kept as
        // KetroConvert_N.
        outstandingKeepName_ = "KetroConvert_" + name.toStdString();
        outstandingShownName_ = next.name;
        outstandingTicket_ = source_.device->requestDownload(*item, *tempDir_, name);
        return;
    }
    finishImport();
}

void CameraImportService::downloadFinished(quint64 ticket, const CameraItem& /*item*/, const QString& error) {
    if (ticket == 0 || ticket != outstandingTicket_) {
        return;  // another window's download of the same device
    }
    outstandingTicket_ = 0;
    // A device error, or a missing temporary folder, counts as this file's failure and moves the
    // queue on.
    if (!error.isEmpty() || !tempDir_) {
        fileKept(std::nullopt, error.isEmpty() ? QStringLiteral("no temporary folder") : error);
        return;
    }
    // The device saved the download under the name as text, so the path is rebuilt from that text
    // rather than from the raw bytes.
    const fs::path source = fs::path(QFile::encodeName(*tempDir_).toStdString()) /
                            QFile::encodeName(outstandingName_).toStdString();
    const fs::path folder = QFile::encodeName(keepFolder()).toStdString();
    const std::string fileName = outstandingKeepName_;
    const QPointer<QObject> self(this);
    // Keeping the file may copy a large file across file systems: off the GUI thread.
    runInBackground([self, this, source, folder, fileName, rename = rename_] {
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        const auto kept = keepDownloadedFile(source, folder, fileName, rename);
        postToGuiThread(self, [this, kept] {
            fileKept(kept, kept ? QString() : QStringLiteral("could not be kept in the cache folder"));
        });
    });
}

// Progress counts handled files, kept or failed. Files dropped from the queue earlier are not
// counted.
void CameraImportService::fileKept(const std::optional<fs::path>& location, const QString& failure) {
    if (location) {
        downloadedURLs_.push_back(*location);
    } else {
        failures_.append(outstandingShownName_ + QStringLiteral(": ") + failure);
    }
    setProgress(importDone_ + 1, importTotal_);
    processDownloadQueue();
}

void CameraImportService::removeTempFolder() {
    if (!tempDir_) {
        return;
    }
    const fs::path folder = QFile::encodeName(*tempDir_).toStdString();
    if (const std::optional<OwnFolder> own = OwnFolder::open(folder)) {
        for (const std::string& name : tempDirNames_) {
            own->removeNamedFile(name);
        }
    }
    if (const std::optional<OwnFolder> parent = OwnFolder::openAsReached(folder.parent_path())) {
        parent->removeEmptyFolder(folder.filename().string());
    }
}

}  // namespace ketro
