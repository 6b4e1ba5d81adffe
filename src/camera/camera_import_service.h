#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_file.h"
#include "camera/camera_item.h"
#include "camera/camera_source.h"
#include "camera/download_destination.h"
#include "camera/thumbnail_keys.h"

namespace ketro {

class ThumbnailDiskCache;

/// The model behind the browser sheet of one source: the image files offered for import with
/// their thumbnails, and the import of the chosen ones.
///
/// For a camera the list comes from the device's catalogue (updateFiles), thumbnails from the
/// memory dictionary, the device's catalogue, the disk cache or the prefetcher, and an import
/// downloads the files one at a time into a fresh "KetroImport_UUID" folder and moves each into
/// the program's cache folder as "KetroConvert_NAME" ("_2", "_3" ... when taken, never replacing).
/// For a card (scanLocalFiles) the files are already on disk: thumbnails of at most 120 pixels are
/// made from them, and an import hands on the locations of the chosen files that are still there
/// (looked at off the GUI thread); every other chosen file is named with its reason.
///
/// GUI thread only. Background work holds the service weakly: once it is destroyed nothing calls
/// back, also not the completion of a running import.
class CameraImportService final : public QObject {
    Q_OBJECT
  public:
    /// What an import handed on, and what it could not.
    struct ImportResult {
        /// The imported files' locations, in list order, in the file system's bytes.
        std::vector<std::filesystem::path> locations;
        /// One line per selected file that could not be handed on: its name and why, in list order.
        QStringList failures;
    };
    /// Receives the import's result.
    using Completion = std::function<void(const ImportResult& result)>;
    /// Makes a thumbnail of at most `maxSize` pixels from an image file; null when it cannot.
    /// Called on background threads.
    using LocalThumbnailMaker = std::function<QImage(const std::filesystem::path& path, int maxSize)>;

    static constexpr int kLocalThumbnailSize = 120;

    CameraImportService(CameraSource source, ThumbnailKeys keys, ThumbnailDiskCache& cache,
                        QObject* parent = nullptr);
    ~CameraImportService() override;

    /// The process-wide dictionary from memory key to thumbnail, shared by every service, loader
    /// and detection service. GUI thread only; never bounded.
    [[nodiscard]] static QHash<QString, QImage>& memoryCache();

    [[nodiscard]] const CameraFileList& files() const noexcept { return files_; }
    [[nodiscard]] bool isLoading() const noexcept { return isLoading_; }
    [[nodiscard]] bool isImporting() const noexcept { return isImporting_; }
    [[nodiscard]] double importProgress() const noexcept { return importProgress_; }
    [[nodiscard]] int importTotal() const noexcept { return importTotal_; }
    [[nodiscard]] int importDone() const noexcept { return importDone_; }
    [[nodiscard]] const CameraSource& source() const noexcept { return source_; }
    [[nodiscard]] const ThumbnailKeys& keys() const noexcept { return keys_; }
    /// The temporary folder of the latest import, once one was made.
    [[nodiscard]] const std::optional<QString>& tempDir() const noexcept { return tempDir_; }
    /// Whether the card of this service has been unmounted (cards only); its files are gone.
    [[nodiscard]] bool isCardRemoved() const noexcept { return cardRemoved_; }

    /// Adds the camera's new image files (never removes one) and sorts the list by name.
    void updateFiles(const CameraItemList& items);
    /// The source's listing has come to its end: the catalogue was read, or the camera gave up
    /// before it could be. Loading ends even when no image file was listed ("No files found").
    void listingFinished();
    /// Keeps `image` in the memory dictionary and gives it to the first listed file of that key.
    void thumbnailReceived(const QString& memoryKey, const QImage& image);
    /// The position in files() of the file with this id; -1 when none is listed.
    [[nodiscard]] qsizetype indexOf(const QUuid& id) const { return indexById_.value(id, -1); }
    /// Finds a thumbnail for `file` when it has none; may finish later from a background task.
    void loadThumbnails(const CameraFile& file);
    /// Gives each file without a thumbnail the memory dictionary's image of its key.
    void applyMemoryThumbnails();

    /// Imports the listed files whose id is in `ids`; `completion` is called once: at once when
    /// nothing is selected or the card has been removed, after the card's files have been looked
    /// at, or after the last download. importFinished follows it.
    void importFiles(const QSet<QUuid>& ids, Completion completion);
    /// Deletes the latest import's temporary folder: the downloads saved there (regular files of
    /// the names they were saved under), then the folder once nothing else is in it; never through
    /// a link in the folder's place. A running import goes on.
    void removeTempFolder();

    /// Lists the image files under the card's DCIM folder in the background (cards only). A file
    /// that cannot be looked at (its path is longer than the system allows) is listed as not
    /// importable, with the reason.
    void scanLocalFiles();
    /// The card has been unmounted: says so (cardRemoved) and imports none of its files. Cards only.
    void markCardRemoved();
    /// Replaces the default thumbnail maker of card files (Qt's image readers).
    void setLocalThumbnailMaker(LocalThumbnailMaker maker);
    /// Tests: where imports make their temporary folders and keep their files.
    void setFoldersForTesting(const QString& temporaryRoot, const QString& keepFolder);
    /// Tests: the rename used to keep downloaded files.
    void setRenameForTesting(NoReplaceRename rename);

  signals:
    /// The list changed (files added or reordered), or many thumbnails at once.
    void filesChanged();
    /// Only the thumbnail of the file with this id changed, or it was found that none can be made
    /// (CameraFile::thumbnailFailed); the list is as it was.
    void thumbnailChanged(const QUuid& id);
    void isLoadingChanged();
    void isImportingChanged();
    /// importProgress, importTotal or importDone changed.
    void importProgressChanged();
    /// After the completion of an import, with the same result.
    void importFinished(const ketro::CameraImportService::ImportResult& result);
    /// A card scan has finished (files may be unchanged).
    void localScanFinished();
    /// The card has been unmounted (isCardRemoved).
    void cardRemoved();

  private:
    void setLoading(bool loading);
    void setImporting(bool importing);
    void setProgress(int done, int total);
    void applyThumbnail(const QUuid& id, const QImage& image);
    /// Marks the file as one whose thumbnail cannot be made, unless it has one by now.
    void markThumbnailFailed(const QUuid& id);
    struct LocalFile {
        std::filesystem::path path;
        QByteArray sourcePath;  ///< below the DCIM folder
        qint64 size = 0;
        QString stamp;
        QString notImportableReason;
    };
    [[nodiscard]] QString memoryKeyOf(const CameraFile& file) const;
    [[nodiscard]] QString diskKeyOf(const CameraFile& file) const;
    void addLocalFiles(const QList<LocalFile>& found);
    /// Sorts the list and rebuilds the id and key lookups; every change of the list goes here.
    void sortFiles();
    /// A card's chosen files: hands on those still on the card, names the others.
    void importLocalFiles(const CameraFileList& selected);
    void finishImport();
    void processDownloadQueue();
    void downloadFinished(quint64 ticket, const CameraItem& item, const QString& error);
    /// One queued file has been handled: kept at `location`, or not handed on for `failure`.
    void fileKept(const std::optional<std::filesystem::path>& location, const QString& failure);
    [[nodiscard]] QString keepFolder() const;

    CameraSource source_;
    ThumbnailKeys keys_;
    ThumbnailDiskCache& cache_;
    CameraFileList files_;
    bool isLoading_ = true;
    bool isImporting_ = false;
    bool cardRemoved_ = false;
    double importProgress_ = 0.0;
    int importTotal_ = 0;
    int importDone_ = 0;
    QHash<QUuid, CameraItem> icFiles_;
    /// Position in files_ of each id, and of the first listed file of each memory key: a thumbnail
    /// arrives for one file, and a card or camera may list thousands.
    QHash<QUuid, qsizetype> indexById_;
    QHash<QString, qsizetype> indexByMemoryKey_;

    std::optional<QString> tempDir_;
    /// The names downloads were saved under in tempDir_: the only entries removeTempFolder removes.
    std::vector<std::string> tempDirNames_;
    QList<CameraFile> downloadQueue_;
    Completion downloadCompletion_;
    std::vector<std::filesystem::path> downloadedURLs_;
    QStringList failures_;
    quint64 outstandingTicket_ = 0;
    QString outstandingName_;          ///< the name the device saves the download under
    std::string outstandingKeepName_;  ///< the kept file's name, in the device's bytes
    QString outstandingShownName_;     ///< the file's name as the list shows it

    LocalThumbnailMaker localThumbnailMaker_;
    std::optional<QString> temporaryRootForTesting_;
    std::optional<QString> keepFolderForTesting_;
    NoReplaceRename rename_;
};

/// Why a file cannot be imported when looking at it failed with `error` (an errno value).
[[nodiscard]] QString notImportableReason(int error, const std::filesystem::path& path);

}  // namespace ketro
