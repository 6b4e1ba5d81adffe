// Adding files to ConversionViewModel: collection, list thumbnails and the first pixel size.

#include <QPointer>
#include <set>

#include "engine/conversion_view_model.h"
#include "engine/file_collection.h"
#include "engine/thread_dispatch.h"

namespace ketro {
namespace {

/// The longer side of list thumbnails, in pixels.
constexpr int kThumbnailSize = 80;

}  // namespace

void ConversionViewModel::addFiles(std::span<const std::filesystem::path> locations) {
    const std::vector<CollectedFile> collected = collectFiles(locations);

    std::set<std::filesystem::path> existing;
    for (const ConversionItem& item : items_) {
        existing.insert(item.sourceURL());
    }
    std::vector<ConversionItem> added;
    for (const CollectedFile& file : collected) {
        if (existing.contains(file.location)) {
            continue;
        }
        ConversionItem item(file.location, output_.format);
        item.relativePath = file.relativePath;
        added.push_back(std::move(item));
    }
    if (!added.empty()) {
        std::vector<ConversionItem> all = items_;
        all.insert(all.end(), added.begin(), added.end());
        setItems(std::move(all));
    }
    ensureFormatAllowed();
    for (const ConversionItem& item : added) {
        startThumbnailRead(item.id(), item.sourceURL());
    }
    if (resizeAspectRatio_ == 0.0 && !collected.empty()) {
        startPixelSizeRead(collected.front().location);
    }
}

void ConversionViewModel::startThumbnailRead(const Uuid& id, const std::filesystem::path& source) {
    QPointer<ConversionViewModel> model(this);
    engineThreadPool().start([model, id, source, backend = services_.backend] {
        ThumbnailHandle thumbnail = backend->thumbnail(source, kThumbnailSize);
        postToGuiThread([model, id, thumbnail = std::move(thumbnail)] {
            ConversionViewModel* self = model.data();
            if (self == nullptr) {
                return;
            }
            for (ConversionItem& item : self->items_) {
                if (item.id() == id) {
                    item.thumbnail = thumbnail;
                    emit self->itemsChanged(self->items_);
                    return;
                }
            }
        });
    });
}

void ConversionViewModel::startPixelSizeRead(const std::filesystem::path& source) {
    setIsLoadingImageSize(true);
    QPointer<ConversionViewModel> model(this);
    engineThreadPool().start([model, source, backend = services_.backend] {
        const std::optional<PixelSize> size = backend->pixelSize(source);
        postToGuiThread([model, size] {
            ConversionViewModel* self = model.data();
            if (self == nullptr) {
                return;
            }
            if (size && size->height > 0) {
                self->setResizeAspectRatio(static_cast<double>(size->width) /
                                           static_cast<double>(size->height));
                self->setResizeLongEdge(size->width);
                self->setResizeShortEdge(size->height);
            }
            self->setIsLoadingImageSize(false);
        });
    });
}

}  // namespace ketro
