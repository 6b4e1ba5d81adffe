/*
 * Keeps the list of image files a camera or card offers, finds their thumbnails, and keeps the
 * service's lookups in step with the list. Camera files arrive through updateFiles. Card files
 * come from scanLocalFiles, which walks the DCIM folder off the GUI thread and hands its findings
 * to addLocalFiles. Both paths end in sortFiles, which rebuilds indexById_ and indexByMemoryKey_.
 * Thumbnails are looked up in the process-wide memoryCache first, then in the camera item, the
 * disk cache or the card file itself, with background results posted back to the GUI thread and
 * dropped once the service is gone.
 */
#include "camera/camera_import_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "camera/camera_dispatch.h"
#include "camera/thumbnail_disk_cache.h"
#include "camera/thumbnail_image.h"
#include "platform/standard_folders.h"

namespace ketro {
namespace {

// Returns a null image when the file cannot be opened or decoded; otherwise the image is at most
// maxSize on each side. For example, a 6000 by 4000 image with maxSize 120 comes out 120 by 80.
QImage readScaledThumbnail(const std::filesystem::path& path, int maxSize) {
    // Opened by its bytes: a card's names need not be UTF-8, which Qt's own file names assume.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    QImage image;
    // format() can only judge from the file's content here, so a PNG with another extension still
    // takes the checked path.
    if (reader.format() == "png") {
        // Qt's PNG reader allocates what the file's chunks claim: the bytes go through the checks.
        image = file.seek(0) ? decodeThumbnailBytes(file.readAll()) : QImage();
    } else {
        // Other formats are decoded straight to the smaller size when the header tells the size;
        // otherwise the full image is read.
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > maxSize || size.height() > maxSize)) {
            reader.setScaledSize(size.scaled(maxSize, maxSize, Qt::KeepAspectRatio));
        }
        image = reader.read();
    }
    // The final scale covers decodes that ignored the requested size, and PNGs from
    // decodeThumbnailBytes.
    if (!image.isNull() && (image.width() > maxSize || image.height() > maxSize)) {
        image = image.scaled(maxSize, maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace

// ENAMETOOLONG names the path's length in bytes, so a 5000-byte path gives "(5000 bytes)". Every
// other errno gets the standard library's generic text for it.
QString notImportableReason(int error, const std::filesystem::path& path) {
    if (error == ENAMETOOLONG) {
        return QStringLiteral("its path is longer than the system allows (%1 bytes)")
            .arg(static_cast<qulonglong>(path.native().size()));
    }
    return QString::fromStdString(std::generic_category().message(error));
}

// Card thumbnails default to readScaledThumbnail. Downloads are only connected when the source has
// a device.
CameraImportService::CameraImportService(CameraSource source, ThumbnailKeys keys, ThumbnailDiskCache& cache,
                                         QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      keys_(std::move(keys)),
      cache_(cache),
      localThumbnailMaker_(readScaledThumbnail) {
    if (source_.device) {
        // The context object ends the connection when this service goes away.
        connect(source_.device.get(), &CameraDevice::downloadFinished, this,
                &CameraImportService::downloadFinished);
    }
}

CameraImportService::~CameraImportService() = default;

// A function-local static: one dictionary for the whole process, made on first use.
QHash<QString, QImage>& CameraImportService::memoryCache() {
    static QHash<QString, QImage> cache;
    return cache;
}

void CameraImportService::setLoading(bool loading) {
    if (isLoading_ != loading) {
        isLoading_ = loading;
        emit isLoadingChanged();
    }
}

// Unlike setLoading, this emits even when the value is unchanged.
void CameraImportService::setImporting(bool importing) {
    isImporting_ = importing;
    emit isImportingChanged();
}

void CameraImportService::setProgress(int done, int total) {
    importDone_ = done;
    importTotal_ = total;
    // A zero total gives 0 rather than a division by zero; for example, 1 done of 4 gives 0.25.
    importProgress_ = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    emit importProgressChanged();
}

void CameraImportService::sortFiles() {
    // By the names' Unicode scalar values after canonical normalisation; stable for equal names.
    std::stable_sort(files_.begin(), files_.end(), [](const CameraFile& a, const CameraFile& b) {
        // Normalising to form D makes a precomposed and a decomposed é compare as the same
        // sequence, so such names sort together.
        return a.name.normalized(QString::NormalizationForm_D).toUcs4() <
               b.name.normalized(QString::NormalizationForm_D).toUcs4();
    });
    indexById_.clear();
    indexByMemoryKey_.clear();
    indexById_.reserve(files_.size());
    indexByMemoryKey_.reserve(files_.size());
    // Only the first file of each memory key is indexed, so thumbnailReceived fills that one and
    // applyMemoryThumbnails the rest.
    for (qsizetype i = 0; i < files_.size(); ++i) {
        const CameraFile& file = files_.at(i);
        indexById_.insert(file.id, i);
        const QString key = memoryKeyOf(file);
        if (!indexByMemoryKey_.contains(key)) {
            indexByMemoryKey_.insert(key, i);
        }
    }
}

void CameraImportService::updateFiles(const CameraItemList& items) {
    // Names compare as the device's bytes: two names that differ only in bytes that are not UTF-8
    // show alike but are two files.
    QSet<QByteArray> listed;
    for (const CameraItem& item : std::as_const(icFiles_)) {
        listed.insert(item.deviceName());
    }
    bool added = false;
    // Folders, unnamed items, non-image names and device names already listed are skipped. A known
    // file is never replaced or removed.
    for (const CameraItem& item : items) {
        if (!item.isFile || item.name.isEmpty() || !isImportableImageName(item.name) ||
            listed.contains(item.deviceName())) {
            continue;
        }
        CameraFile file;
        file.id = QUuid::createUuid();
        file.name = item.name;
        file.fileExtension = lowerCaseExtension(item.name);
        file.fileSize = item.size;
        file.stamp = item.stamp;
        file.sourcePath = item.devicePath();
        const QString key = memoryKeyOf(file);
        // The memory dictionary wins over the catalogue's own thumbnail, which is stored there
        // only when the key had none.
        const auto cached = memoryCache().constFind(key);
        if (cached != memoryCache().constEnd()) {
            file.thumbnail = *cached;
        } else if (!item.thumbnail.isNull()) {
            file.thumbnail = item.thumbnail;
            memoryCache().insert(key, item.thumbnail);
        }
        // icFiles_ keeps the device item under the new id for downloads and thumbnail lookups.
        icFiles_.insert(file.id, item);
        files_.append(std::move(file));
        added = true;
    }
    // Loading ends as soon as the first files arrive; listingFinished ends it when none do.
    if (added) {
        sortFiles();
        emit filesChanged();
        setLoading(false);
    }
}

void CameraImportService::listingFinished() {
    setLoading(false);
}

void CameraImportService::thumbnailReceived(const QString& memoryKey, const QImage& image) {
    // The image is kept even when no listed file has the key, so a file listed later finds it in
    // updateFiles or applyMemoryThumbnails.
    memoryCache().insert(memoryKey, image);
    const auto found = indexByMemoryKey_.constFind(memoryKey);
    if (found != indexByMemoryKey_.constEnd()) {
        CameraFile& file = files_[*found];
        file.thumbnail = image;
        emit thumbnailChanged(file.id);
    }
}

void CameraImportService::applyThumbnail(const QUuid& id, const QImage& image) {
    const qsizetype index = indexOf(id);
    if (index >= 0) {
        files_[index].thumbnail = image;
        emit thumbnailChanged(id);
    }
}

void CameraImportService::markThumbnailFailed(const QUuid& id) {
    const qsizetype index = indexOf(id);
    // A thumbnail that arrived meanwhile by another route wins over the failure.
    if (index >= 0 && files_[index].thumbnail.isNull()) {
        files_[index].thumbnailFailed = true;
        emit thumbnailChanged(id);
    }
}

QString CameraImportService::memoryKeyOf(const CameraFile& file) const {
    return keys_.memoryKey(file.sourcePath, file.fileSize, file.stamp);
}

QString CameraImportService::diskKeyOf(const CameraFile& file) const {
    return keys_.diskKey(file.sourcePath, file.fileSize, file.stamp);
}

void CameraImportService::loadThumbnails(const CameraFile& file) {
    // Card files carry a localURL; camera files are looked up in icFiles_ instead.
    if (file.localURL) {
        // Files with a thumbnail, a known import failure or an earlier failed attempt are not
        // tried again.
        if (!file.thumbnail.isNull() || !file.notImportableReason.isEmpty() || file.thumbnailFailed) {
            return;
        }
        const QString key = memoryKeyOf(file);
        if (const auto cached = memoryCache().constFind(key); cached != memoryCache().constEnd()) {
            applyThumbnail(file.id, *cached);
            return;
        }
        // The disk cache and the file are read off the GUI thread.
        const QPointer<QObject> self(this);
        ThumbnailDiskCache* cache = &cache_;
        // The maker is copied, so a setLocalThumbnailMaker call during the task does not affect
        // it.
        runInBackground([self, this, cache, maker = localThumbnailMaker_, path = *file.localURL, key,
                         diskKey = diskKeyOf(file), id = file.id] {
            std::optional<QImage> stored = cache->image(diskKey);
            // The disk cache is tried first, and the file is decoded only on a miss. Results are
            // not written to the disk cache here.
            QImage image = stored ? std::move(*stored) : maker(path, kLocalThumbnailSize);
            if (image.isNull()) {
                // A null image marks the file failed, which stops later calls from trying again.
                postToGuiThread(self, [this, id] { markThumbnailFailed(id); });
                return;
            }
            postToGuiThread(self, [this, image = std::move(image), key, id] {
                memoryCache().insert(key, image);
                applyThumbnail(id, image);
            });
        });
        return;
    }
    const auto item = icFiles_.constFind(file.id);
    if (item == icFiles_.constEnd() || !file.thumbnail.isNull()) {
        return;
    }
    const QString key = memoryKeyOf(file);
    if (const auto cached = memoryCache().constFind(key); cached != memoryCache().constEnd()) {
        applyThumbnail(file.id, *cached);
        return;
    }
    // The catalogue's thumbnail comes next, and is kept in the memory dictionary too.
    if (!item->thumbnail.isNull()) {
        memoryCache().insert(key, item->thumbnail);
        applyThumbnail(file.id, item->thumbnail);
        return;
    }
    const QPointer<QObject> self(this);
    ThumbnailDiskCache* cache = &cache_;
    runInBackground([self, this, cache, diskKey = diskKeyOf(file), key, id = file.id] {
        std::optional<QImage> image = cache->image(diskKey);
        // A disk miss leaves the file as it is; thumbnailReceived can still deliver one later.
        if (!image) {
            return;
        }
        postToGuiThread(self, [this, image = std::move(*image), key, id] {
            memoryCache().insert(key, image);
            applyThumbnail(id, image);
        });
    });
}

void CameraImportService::applyMemoryThumbnails() {
    // One change signal for the whole pass: a preload hands over thousands of thumbnails at once,
    // and every listener re-reads the list on each signal.
    bool changed = false;
    for (CameraFile& file : files_) {
        if (!file.thumbnail.isNull()) {
            continue;
        }
        const auto cached = memoryCache().constFind(memoryKeyOf(file));
        if (cached != memoryCache().constEnd()) {
            file.thumbnail = *cached;
            changed = true;
        }
    }
    if (changed) {
        emit filesChanged();
    }
}

void CameraImportService::markCardRemoved() {
    // Only card sources, and only once: a repeated report emits nothing.
    if (source_.type == CameraSource::SourceType::volume && !cardRemoved_) {
        cardRemoved_ = true;
        emit cardRemoved();
    }
}

void CameraImportService::setLocalThumbnailMaker(LocalThumbnailMaker maker) {
    localThumbnailMaker_ = maker ? std::move(maker) : LocalThumbnailMaker(readScaledThumbnail);
}

void CameraImportService::setFoldersForTesting(const QString& temporaryRoot, const QString& keepFolder) {
    temporaryRootForTesting_ = temporaryRoot;
    keepFolderForTesting_ = keepFolder;
}

void CameraImportService::setRenameForTesting(NoReplaceRename rename) {
    rename_ = std::move(rename);
}

void CameraImportService::scanLocalFiles() {
    if (source_.type != CameraSource::SourceType::volume) {
        return;
    }
    const QPointer<QObject> self(this);
    runInBackground([self, this,
                     root = std::filesystem::path(QFile::encodeName(source_.dcimPath).toStdString())] {
        // By the file system's bytes: a name that is not UTF-8 is still a file to import, and a
        // folder that cannot be read is skipped without ending the scan.
        namespace fs = std::filesystem;
        QList<LocalFile> found;
        std::error_code error;
        // skip_permission_denied skips unreadable folders. Any other error set by the constructor
        // or by increment ends the loop with what was found so far.
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            const fs::path& path = it->path();
            const std::string name = path.filename().string();
            // The name is tested before stat, so only image names cost a system call. Bytes that
            // are not UTF-8 are decoded for this test only.
            if (!isImportableImageName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))) {
                continue;
            }
            const std::string relative = path.lexically_relative(root).string();
            const QByteArray sourcePath(relative.data(), static_cast<qsizetype>(relative.size()));
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0) {
                // The walk reaches files that a path cannot name (a path longer than the system
                // allows): listed, with the reason, never left out without a word.
                const int cause = errno;
                std::error_code ignored;
                // A folder with an image-like name is not listed, even when stat fails.
                if (!it->is_directory(ignored)) {
                    found.append({path, sourcePath, 0, {}, notImportableReason(cause, path)});
                }
                continue;
            }
            // stat follows links, so a link to a regular file is listed. Folders and other nodes
            // are skipped, though the walk still enters folders.
            if (!S_ISREG(info.st_mode)) {
                continue;
            }
            // The stamp is "t" plus the modification time in whole seconds; an mtime of 1234 gives
            // "t1234".
            found.append({path,
                          sourcePath,
                          static_cast<qint64>(info.st_size),
                          QStringLiteral("t") + QString::number(static_cast<qint64>(info.st_mtime)),
                          {}});
        }
        // The list goes to the GUI thread, and is dropped if the service is gone.
        postToGuiThread(self, [this, found = std::move(found)] { addLocalFiles(found); });
    });
}

void CameraImportService::addLocalFiles(const QList<LocalFile>& found) {
    // Paths already listed are skipped, so a rescan adds only new files and never removes one.
    std::set<std::filesystem::path> listed;
    for (const CameraFile& file : files_) {
        if (file.localURL) {
            listed.insert(*file.localURL);
        }
    }
    bool added = false;
    for (const LocalFile& local : found) {
        if (listed.contains(local.path)) {
            continue;
        }
        const std::string name = local.path.filename().string();
        CameraFile file;
        file.id = QUuid::createUuid();
        // The shown name is decoded as UTF-8, while localURL keeps the exact bytes used for
        // opening.
        file.name = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        file.fileExtension = lowerCaseExtension(file.name);
        file.fileSize = local.size;
        file.localURL = local.path;
        file.stamp = local.stamp;
        file.sourcePath = local.sourcePath;
        file.notImportableReason = local.notImportableReason;
        // Files that cannot be imported get no cached thumbnail, and loadThumbnails leaves them
        // alone too.
        if (file.notImportableReason.isEmpty()) {
            const auto cached = memoryCache().constFind(memoryKeyOf(file));
            if (cached != memoryCache().constEnd()) {
                file.thumbnail = *cached;
            }
        }
        files_.append(std::move(file));
        added = true;
    }
    if (added) {
        sortFiles();
        emit filesChanged();
    }
    // The scan has ended: a card without image files shows that it has none.
    setLoading(false);
    emit localScanFinished();
}

}  // namespace ketro
