// Adding files to ConversionViewModel: collection, list thumbnails and the first pixel size.

#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <unordered_set>

#include "engine/conversion_view_model.h"
#include "engine/file_collection.h"
#include "engine/thread_dispatch.h"

namespace ketro {
namespace {

/// The longer side of list thumbnails, in pixels, when the services name none.
constexpr int kDefaultThumbnailSize = 80;

/// Hashes a path by its native text, as operator== compares it.
struct PathHash {
    std::size_t operator()(const std::filesystem::path& path) const noexcept {
        return std::filesystem::hash_value(path);
    }
};

}  // namespace

void ConversionViewModel::addFiles(std::span<const std::filesystem::path> locations) {
    const std::uint64_t ticket = nextAddTicket_++;
    QPointer<ConversionViewModel> model(this);
    // The walk touches only the file system; the queue is read and written on this thread when
    // the result comes back. Qt's own pool, not the engine's: a walk must not wait behind
    // thousands of queued thumbnail reads.
    QThreadPool::globalInstance()->start(
        [model, ticket, given = std::vector<std::filesystem::path>(locations.begin(), locations.end())] {
            std::vector<CollectedFile> collected;
            try {
                collected = collectFiles(given);
            } catch (...) {
                collected.clear();  // out of memory: this call adds nothing, later calls still apply
            }
            postToGuiThread([model, ticket, collected = std::move(collected)]() mutable {
                if (ConversionViewModel* self = model.data()) {
                    self->collectedFilesArrived(ticket, std::move(collected));
                }
            });
        });
}

void ConversionViewModel::collectedFilesArrived(std::uint64_t ticket, std::vector<CollectedFile> collected) {
    collectedAhead_.emplace(ticket, std::move(collected));
    // Apply every call whose turn has come, in call order.
    for (auto next = collectedAhead_.find(appliedAddTicket_); next != collectedAhead_.end();
         next = collectedAhead_.find(appliedAddTicket_)) {
        const std::vector<CollectedFile> files = std::move(next->second);
        collectedAhead_.erase(next);
        const std::uint64_t applying = appliedAddTicket_++;
        if (applying >= firstKeptAddTicket_) {
            applyCollectedFiles(files);
        }
    }
}

void ConversionViewModel::applyCollectedFiles(const std::vector<CollectedFile>& collected) {
    std::unordered_set<std::filesystem::path, PathHash> existing;
    existing.reserve(items_.size());
    for (const ConversionItem& item : items_) {
        existing.insert(item.sourceURL());
    }
    std::vector<ConversionItem> all;
    std::size_t added = 0;
    for (const CollectedFile& file : collected) {
        if (existing.contains(file.location)) {
            continue;
        }
        if (added == 0) {
            all.reserve(items_.size() + collected.size());
            all = items_;
        }
        ConversionItem item(file.location, output_.format);
        item.relativePath = file.relativePath;
        all.push_back(std::move(item));
        ++added;
    }
    if (added > 0) {
        setItems(std::move(all));
    }
    ensureFormatAllowed();
    for (std::size_t index = items_.size() - std::min(added, items_.size()); index < items_.size(); ++index) {
        startThumbnailRead(items_[index].id(), items_[index].sourceURL());
    }
    if (resizeAspectRatio_ == 0.0 && !collected.empty()) {
        startPixelSizeRead(collected.front().location);
    }
}

void ConversionViewModel::startThumbnailRead(const Uuid& id, const std::filesystem::path& source) {
    QPointer<ConversionViewModel> model(this);
    const int size = services_.thumbnailSize ? std::max(1, services_.thumbnailSize()) : kDefaultThumbnailSize;
    engineThreadPool().start([model, id, source, size, backend = services_.backend] {
        ThumbnailHandle thumbnail = backend->thumbnail(source, size);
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
