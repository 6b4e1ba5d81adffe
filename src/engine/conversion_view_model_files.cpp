// Adding files to ConversionViewModel: collection, list thumbnails and the first pixel size.

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>

#include "engine/conversion_view_model.h"
#include "engine/file_collection.h"
#include "engine/image_file_types.h"
#include "engine/thread_dispatch.h"
#include "platform/file_extension.h"

namespace ketro {
namespace {

/// The longer side of list thumbnails, in pixels, when the services name none.
constexpr int kDefaultThumbnailSize = 80;

}  // namespace

void ConversionViewModel::addFiles(std::span<const std::filesystem::path> locations) {
    const std::uint64_t ticket = nextAddTicket_++;
    QPointer<ConversionViewModel> model(this);
    // The walk touches only the file system, and the new items are plain values; the queue is read
    // and written on this thread when they come back. Qt's own pool, not the engine's: a walk must
    // not wait behind thousands of queued thumbnail reads.
    QThreadPool::globalInstance()->start(
        [model, ticket, given = std::vector<std::filesystem::path>(locations.begin(), locations.end())] {
            PendingAdd found;
            try {
                const std::vector<CollectedFile> collected = collectFiles(given);
                if (!collected.empty()) {
                    found.firstFound = collected.front().location;
                }
                found.items.reserve(collected.size());
                for (const CollectedFile& file : collected) {
                    // The format is set when the item is applied.
                    ConversionItem item(file.location, OutputFormat::jpeg);
                    item.relativePath = file.relativePath;
                    found.items.push_back(std::move(item));
                }
            } catch (...) {
                found = PendingAdd();  // out of memory: this call adds nothing, later calls still apply
            }
            postToGuiThread([model, ticket, found = std::move(found)]() mutable {
                if (ConversionViewModel* self = model.data()) {
                    self->walkArrived(ticket, std::move(found));
                }
            });
        });
}

void ConversionViewModel::walkArrived(std::uint64_t ticket, PendingAdd found) {
    walkedAhead_.emplace(ticket, std::move(found));
    applyAddStep();
}

void ConversionViewModel::scheduleAddStep() {
    if (addStepScheduled_) {
        return;
    }
    addStepScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            addStepScheduled_ = false;
            applyAddStep();
        },
        Qt::QueuedConnection);
}

void ConversionViewModel::applyAddStep() {
    if (applyingAdds_) {
        // Reached from a slot of a change this step emitted: the outer step goes on.
        scheduleAddStep();
        return;
    }
    applyingAdds_ = true;
    std::size_t budget = kItemsAppliedPerTurn;
    for (auto next = walkedAhead_.find(appliedAddTicket_); next != walkedAhead_.end();
         next = walkedAhead_.find(appliedAddTicket_)) {
        PendingAdd& add = next->second;
        if (appliedAddTicket_ >= firstKeptAddTicket_) {
            if (!add.filtered) {
                // Compared only with the items queued before this call: a file the call found
                // twice is queued twice.
                std::erase_if(add.items, [this](const ConversionItem& item) {
                    return queuedLocations_.contains(item.sourceURL().native());
                });
                add.filtered = true;
            }
            if (add.applied < add.items.size()) {
                if (budget == 0) {
                    break;
                }
                budget -= appendPart(add, budget);
            }
        }
        if (appliedAddTicket_ < firstKeptAddTicket_) {
            // Made before a Clear All (also one that a slot of the part just appended ran).
            walkedAhead_.erase(next);
            ++appliedAddTicket_;
            continue;
        }
        if (add.applied < add.items.size()) {
            break;  // the rest on the next turn
        }
        const PendingAdd done = std::move(add);
        walkedAhead_.erase(next);
        ++appliedAddTicket_;
        finishAdd(done);
    }
    applyingAdds_ = false;
    if (walkedAhead_.contains(appliedAddTicket_)) {
        scheduleAddStep();
    }
}

std::size_t ConversionViewModel::appendPart(PendingAdd& add, std::size_t budget) {
    const std::size_t remaining = add.items.size() - add.applied;
    const std::size_t count = std::min(budget, remaining);
    const std::size_t first = items_.size();
    items_.reserve(first + remaining);  // one allocation for the whole call
    for (std::size_t i = 0; i < count; ++i) {
        ConversionItem& item = add.items[add.applied + i];
        item.outputFormat = output_.format;
        noteQueued(item, items_.size());
        items_.push_back(std::move(item));
    }
    add.applied += count;
    // Reads report back on later turns, so starting them before announcing the part changes
    // nothing a slot could see, and the part's positions are still its own here.
    for (std::size_t index = first; index < items_.size(); ++index) {
        startThumbnailRead(items_[index].id(), items_[index].sourceURL());
    }
    emit itemsChanged(items_);
    ensureFormatAllowed();
    return count;
}

void ConversionViewModel::finishAdd(const PendingAdd& add) {
    ensureFormatAllowed();
    if (resizeAspectRatio_ == 0.0 && add.firstFound) {
        startPixelSizeRead(*add.firstFound);
    }
}

void ConversionViewModel::noteQueued(const ConversionItem& item, std::size_t index) {
    if (!indexStale_) {
        indexById_.insert_or_assign(item.id(), index);
    }
    ++queuedLocations_[item.sourceURL().native()];
    ++queuedExtensions_[lowerCaseExtension(item.sourceURL())];
}

void ConversionViewModel::forgetQueued(const ConversionItem& item) {
    indexStale_ = true;
    const auto forget = [](auto& counts, const auto& key) {
        const auto found = counts.find(key);
        if (found != counts.end() && --found->second == 0) {
            counts.erase(found);
        }
    };
    forget(queuedLocations_, item.sourceURL().native());
    forget(queuedExtensions_, lowerCaseExtension(item.sourceURL()));
}

void ConversionViewModel::forgetAllQueued() {
    indexById_.clear();
    indexStale_ = false;
    queuedLocations_.clear();
    queuedExtensions_.clear();
}

void ConversionViewModel::rebuildIndex() const {
    indexById_.clear();
    indexById_.reserve(items_.size());
    for (std::size_t index = 0; index < items_.size(); ++index) {
        indexById_.insert_or_assign(items_[index].id(), index);
    }
    indexStale_ = false;
}

std::optional<std::size_t> ConversionViewModel::indexOf(const Uuid& id) const {
    if (indexStale_) {
        rebuildIndex();
    }
    const auto found = indexById_.find(id);
    if (found == indexById_.end()) {
        return std::nullopt;
    }
    return found->second;
}

const ConversionItem* ConversionViewModel::findItem(const Uuid& id) const {
    const std::optional<std::size_t> index = indexOf(id);
    return index ? &items_[*index] : nullptr;
}

void ConversionViewModel::startThumbnailRead(const Uuid& id, const std::filesystem::path& source) {
    QPointer<ConversionViewModel> model(this);
    const int size = services_.thumbnailSize ? std::max(1, services_.thumbnailSize()) : kDefaultThumbnailSize;
    // The text, not the path: one allocation to copy where a path copies each component.
    engineThreadPool().start(
        [model, alive = alive_, id, source = source.native(), size, backend = services_.backend] {
            if (!alive->load()) {
                return;
            }
            ThumbnailHandle thumbnail = backend->thumbnail(std::filesystem::path(source), size);
            postToGuiThread([model, id, thumbnail = std::move(thumbnail)] {
                ConversionViewModel* self = model.data();
                if (self == nullptr) {
                    return;
                }
                // By id: the item may have moved, or gone, since the read started.
                if (const std::optional<std::size_t> index = self->indexOf(id)) {
                    self->items_[*index].thumbnail = thumbnail;
                    emit self->itemChanged(*index);
                }
            });
        });
}

void ConversionViewModel::startPixelSizeRead(const std::filesystem::path& source) {
    setIsLoadingImageSize(true);
    QPointer<ConversionViewModel> model(this);
    engineThreadPool().start([model, alive = alive_, source, backend = services_.backend] {
        if (!alive->load()) {
            return;
        }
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
