#include "camera/camera_import_service.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <algorithm>
#include <filesystem>

#include "camera/camera_dispatch.h"
#include "camera/thumbnail_disk_cache.h"
#include "platform/standard_folders.h"

namespace ketro {
namespace {

QImage readScaledThumbnail(const QString& path, int maxSize) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxSize || size.height() > maxSize)) {
        reader.setScaledSize(size.scaled(maxSize, maxSize, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > maxSize || image.height() > maxSize)) {
        image = image.scaled(maxSize, maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace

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

QHash<QString, QImage>& CameraImportService::memoryCache() {
    static QHash<QString, QImage> cache;
    return cache;
}

void CameraImportService::setLoading(bool loading) {
    if (isLoading_ != loading) {
        isLoading_ = loading;
        Q_EMIT isLoadingChanged();
    }
}

void CameraImportService::setImporting(bool importing) {
    isImporting_ = importing;
    Q_EMIT isImportingChanged();
}

void CameraImportService::setProgress(int done, int total) {
    importDone_ = done;
    importTotal_ = total;
    importProgress_ = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    Q_EMIT importProgressChanged();
}

void CameraImportService::sortFiles() {
    // By the names' Unicode scalar values after canonical normalisation; stable for equal names.
    std::stable_sort(files_.begin(), files_.end(), [](const CameraFile& a, const CameraFile& b) {
        return a.name.normalized(QString::NormalizationForm_D).toUcs4() <
               b.name.normalized(QString::NormalizationForm_D).toUcs4();
    });
    indexById_.clear();
    indexByMemoryKey_.clear();
    indexById_.reserve(files_.size());
    indexByMemoryKey_.reserve(files_.size());
    for (qsizetype i = 0; i < files_.size(); ++i) {
        const CameraFile& file = files_.at(i);
        indexById_.insert(file.id, i);
        const QString key = keys_.memoryKey(file.name, file.fileSize);
        if (!indexByMemoryKey_.contains(key)) {
            indexByMemoryKey_.insert(key, i);
        }
    }
}

void CameraImportService::updateFiles(const CameraItemList& items) {
    QSet<QString> listed;
    for (const CameraFile& file : files_) {
        listed.insert(file.name);
    }
    bool added = false;
    for (const CameraItem& item : items) {
        if (!item.isFile || item.name.isEmpty() || !isImportableImageName(item.name) ||
            listed.contains(item.name)) {
            continue;
        }
        CameraFile file;
        file.id = QUuid::createUuid();
        file.name = item.name;
        file.fileExtension = lowerCaseExtension(item.name);
        file.fileSize = item.size;
        const QString key = keys_.memoryKey(item.name, item.size);
        const auto cached = memoryCache().constFind(key);
        if (cached != memoryCache().constEnd()) {
            file.thumbnail = *cached;
        } else if (!item.thumbnail.isNull()) {
            file.thumbnail = item.thumbnail;
            memoryCache().insert(key, item.thumbnail);
        }
        icFiles_.insert(file.id, item);
        files_.append(std::move(file));
        added = true;
    }
    if (added) {
        sortFiles();
        Q_EMIT filesChanged();
        setLoading(false);
    }
}

void CameraImportService::thumbnailReceived(const QString& memoryKey, const QImage& image) {
    memoryCache().insert(memoryKey, image);
    const auto found = indexByMemoryKey_.constFind(memoryKey);
    if (found != indexByMemoryKey_.constEnd()) {
        CameraFile& file = files_[*found];
        file.thumbnail = image;
        Q_EMIT thumbnailChanged(file.id);
    }
}

void CameraImportService::applyThumbnail(const QUuid& id, const QImage& image) {
    const qsizetype index = indexOf(id);
    if (index >= 0) {
        files_[index].thumbnail = image;
        Q_EMIT thumbnailChanged(id);
    }
}

void CameraImportService::loadThumbnails(const CameraFile& file) {
    if (file.localURL) {
        if (!file.thumbnail.isNull()) {
            return;
        }
        const QString key = keys_.memoryKey(file.name, file.fileSize);
        if (const auto cached = memoryCache().constFind(key); cached != memoryCache().constEnd()) {
            applyThumbnail(file.id, *cached);
            return;
        }
        if (auto stored = cache_.image(keys_.diskKey(file.name, file.fileSize))) {
            memoryCache().insert(key, *stored);
            applyThumbnail(file.id, *stored);
            return;
        }
        const QPointer<QObject> self(this);
        runInBackground([self, this, maker = localThumbnailMaker_, path = *file.localURL, key, id = file.id] {
            QImage image = maker(path, kLocalThumbnailSize);
            if (image.isNull()) {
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
    const QString key = keys_.memoryKey(file.name, file.fileSize);
    if (const auto cached = memoryCache().constFind(key); cached != memoryCache().constEnd()) {
        applyThumbnail(file.id, *cached);
        return;
    }
    if (!item->thumbnail.isNull()) {
        memoryCache().insert(key, item->thumbnail);
        applyThumbnail(file.id, item->thumbnail);
        return;
    }
    const QPointer<QObject> self(this);
    ThumbnailDiskCache* cache = &cache_;
    runInBackground(
        [self, this, cache, diskKey = keys_.diskKey(file.name, file.fileSize), key, id = file.id] {
            std::optional<QImage> image = cache->image(diskKey);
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
        const auto cached = memoryCache().constFind(keys_.memoryKey(file.name, file.fileSize));
        if (cached != memoryCache().constEnd()) {
            file.thumbnail = *cached;
            changed = true;
        }
    }
    if (changed) {
        Q_EMIT filesChanged();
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
    runInBackground([self, this, root = source_.dcimPath] {
        QList<std::pair<QString, qint64>> found;
        QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (isImportableImageName(it.fileName())) {
                found.append({path, it.fileInfo().size()});
            }
        }
        postToGuiThread(self, [this, found = std::move(found)] { addLocalFiles(found); });
    });
}

void CameraImportService::addLocalFiles(const QList<std::pair<QString, qint64>>& found) {
    QSet<QString> listed;
    for (const CameraFile& file : files_) {
        listed.insert(file.localURL.value_or(QString()));
    }
    bool added = false;
    for (const auto& [path, size] : found) {
        if (listed.contains(path)) {
            continue;
        }
        CameraFile file;
        file.id = QUuid::createUuid();
        file.name = QFileInfo(path).fileName();
        file.fileExtension = lowerCaseExtension(file.name);
        file.fileSize = size;
        file.localURL = path;
        const auto cached = memoryCache().constFind(keys_.memoryKey(file.name, size));
        if (cached != memoryCache().constEnd()) {
            file.thumbnail = *cached;
        }
        files_.append(std::move(file));
        added = true;
    }
    if (added) {
        sortFiles();
        Q_EMIT filesChanged();
        setLoading(false);
    }
    Q_EMIT localScanFinished();
}

}  // namespace ketro
