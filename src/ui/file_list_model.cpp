/*
 * A Qt list model over copies of ConversionItem. setItems reconciles the stored list with a new
 * snapshot by walking both in order: matching ids are updated in place under merged dataChanged
 * ranges, runs of vanished ids are removed, trailing new items are appended, and anything else
 * falls back to a full reset. updateItems patches single items located through an id-to-row map.
 * That map is rebuilt lazily whenever `rowsStale_` is set after removals or resets. data()
 * supplies the display name, tooltip, accessible text and the custom roles that the delegate
 * reads.
 */
#include "ui/file_list_model.h"

#include <algorithm>
#include <unordered_set>

#include "codecs/core/image.h"
#include "engine/thumbnail_image.h"
#include "ui/plain_text.h"

namespace ketro {
namespace {

QString statusSymbol(ConversionStatus::Kind kind) {
    switch (kind) {
        case ConversionStatus::Kind::pending:
            return QStringLiteral("clock");
        case ConversionStatus::Kind::converting:
            // Converting rows have no symbol because the delegate draws a spinner for them.
            return {};
        case ConversionStatus::Kind::done:
            return QStringLiteral("checkmark.circle.fill");
        case ConversionStatus::Kind::failed:
            return QStringLiteral("xmark.circle.fill");
    }
    // Values outside the listed enumerators get an empty symbol.
    return {};
}

QString statusText(const ConversionStatus& status) {
    switch (status.kind()) {
        case ConversionStatus::Kind::pending:
            return QObject::tr("Pending");
        case ConversionStatus::Kind::converting:
            return QObject::tr("Converting");
        case ConversionStatus::Kind::done:
            return QObject::tr("Done");
        case ConversionStatus::Kind::failed:
            return QObject::tr("Failed");
    }
    return {};
}

QString nameOf(const ConversionItem& item) {
    return QString::fromStdString(item.sourceURL().filename().string());
}

}  // namespace

QString formatBadge(OutputFormat format) {
    // Passing the length explicitly means the label does not need to end in a null character.
    return QString::fromUtf8(shortFormatLabel(format).data(),
                             static_cast<qsizetype>(shortFormatLabel(format).size()));
}

bool showsSame(const ConversionItem& a, const ConversionItem& b) {
    // Only the fields a row shows are compared, and the thumbnail is compared by handle identity.
    // When all of them match, the stored copy is not replaced and no change is announced.
    return a.status == b.status && a.outputFormat == b.outputFormat && a.thumbnail == b.thumbnail &&
           a.inputBytes == b.inputBytes && a.outputBytes == b.outputBytes;
}

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {}

void FileListModel::setItems(const std::vector<ConversionItem>& items) {
    std::size_t oldRow = 0;
    std::size_t newRow = 0;
    // The set is filled once, at the first mismatch. A run in which every id matches never builds
    // it.
    std::unordered_set<Uuid> incoming;  // filled only when an id is missing at its place
    // Neighbouring changed rows are announced as one range: a run that marks 10,000 rows at once
    // costs the view one update, not 10,000.
    int changedFirst = -1;
    int changedLast = -1;
    // Emits the pending contiguous range, if there is one, and resets it.
    const auto announceChanged = [&] {
        if (changedFirst >= 0) {
            emit dataChanged(index(changedFirst), index(changedLast));
            changedFirst = -1;
        }
    };
    while (oldRow < items_.size() && newRow < items.size()) {
        if (items_[oldRow].id() == items[newRow].id()) {
            if (!showsSame(items_[oldRow], items[newRow])) {
                items_[oldRow] = items[newRow];
                const int row = static_cast<int>(oldRow);
                if (changedFirst < 0) {
                    changedFirst = row;
                }
                changedLast = row;
            } else {
                // An unchanged row ends the current run, so each emitted range covers only
                // consecutive changed rows.
                announceChanged();
            }
            ++oldRow;
            ++newRow;
            continue;
        }
        // A pending range is flushed before any structural change, because removals shift the row
        // numbers it refers to.
        announceChanged();
        if (incoming.empty()) {
            for (const ConversionItem& item : items) {
                incoming.insert(item.id());
            }
        }
        // The old id still appears later in the new list, so the order differs. For example, old
        // [A, C] and new [A, B, C] reach this point with C against B, because insertions in the
        // middle also end in a reset.
        if (incoming.contains(items_[oldRow].id())) {
            // Reordered: the view model never does this, so a reset is acceptable here.
            beginResetModel();
            items_ = items;
            rowsStale_ = true;
            endResetModel();
            return;
        }
        // Remove the run of rows that left the list, in one step.
        std::size_t end = oldRow + 1;
        while (end < items_.size() && !incoming.contains(items_[end].id())) {
            ++end;
        }
        beginRemoveRows({}, static_cast<int>(oldRow), static_cast<int>(end - 1));
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(oldRow),
                     items_.begin() + static_cast<std::ptrdiff_t>(end));
        // Removal shifts later rows, so the id map is marked out of date.
        rowsStale_ = true;
        endRemoveRows();
    }
    announceChanged();
    // Old rows left over after the new list ends are removed in one step.
    if (oldRow < items_.size()) {
        beginRemoveRows({}, static_cast<int>(oldRow), static_cast<int>(items_.size() - 1));
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(oldRow), items_.end());
        rowsStale_ = true;
        endRemoveRows();
    }
    if (newRow < items.size()) {
        appendRows(items.begin() + static_cast<std::ptrdiff_t>(newRow), items.end());
    }
}

void FileListModel::appendRows(std::vector<ConversionItem>::const_iterator first,
                               std::vector<ConversionItem>::const_iterator last) {
    const auto start = static_cast<int>(items_.size());
    // Callers pass a non-empty range, so last ≥ first here and the inserted rows are start..start
    // + n − 1.
    beginInsertRows({}, start, start + static_cast<int>(last - first) - 1);
    items_.insert(items_.end(), first, last);
    // When the map is current, the appended rows are added to it directly. When it is stale, rowOf
    // rebuilds it in full anyway.
    if (!rowsStale_) {
        for (auto row = static_cast<std::size_t>(start); row < items_.size(); ++row) {
            rowById_.insert_or_assign(items_[row].id(), static_cast<int>(row));
        }
    }
    endInsertRows();
}

void FileListModel::updateItems(std::span<const ConversionItem* const> items) {
    std::vector<int> changed;
    changed.reserve(items.size());
    for (const ConversionItem* item : items) {
        // Null pointers and ids that are not in the list are skipped.
        const int row = item != nullptr ? rowOf(item->id()) : -1;
        if (row < 0) {
            continue;
        }
        ConversionItem& shown = items_[static_cast<std::size_t>(row)];
        if (!showsSame(shown, *item)) {
            shown = *item;
            changed.push_back(row);
        }
    }
    // Sorting lets neighbouring rows be merged. The `<=` test also absorbs a row listed twice. For
    // example, rows 7, 3, 4, 9 become the ranges [3, 4], [7] and [9].
    std::sort(changed.begin(), changed.end());
    for (std::size_t i = 0; i < changed.size();) {
        std::size_t j = i + 1;
        while (j < changed.size() && changed[j] <= changed[j - 1] + 1) {
            ++j;
        }
        emit dataChanged(index(changed[i]), index(changed[j - 1]));
        i = j;
    }
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a child level, which a flat list does not have.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const ConversionItem& item = itemAt(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return nameOf(item);
        case Qt::ToolTipRole:
            // A failed file's message has no place in the row; the tooltip shows it.
            if (item.status.kind() == ConversionStatus::Kind::failed) {
                return plainToolTip(QString::fromStdString(item.status.message()));
            }
            return {};
        case Qt::AccessibleTextRole: {
            // Produces, for example, "name, badge, Failed: message, size change". The failure
            // message and the size change are added only when they apply.
            QString text = nameOf(item) + QStringLiteral(", ") + formatBadge(item.outputFormat) +
                           QStringLiteral(", ") + statusText(item.status);
            if (item.status.kind() == ConversionStatus::Kind::failed) {
                text += QStringLiteral(": ") + QString::fromStdString(item.status.message());
            }
            if (const auto change = item.sizeChangeText()) {
                text += QStringLiteral(", ") + QString::fromStdString(*change);
            }
            return text;
        }
        case IdRole:
            // The delegate uses this string as part of its pixmap-cache key.
            return QString::fromStdString(item.id().uuidString());
        case SizeChangeRole:
            return QString::fromStdString(item.sizeChangeText().value_or(std::string()));
        case BadgeRole:
            return formatBadge(item.outputFormat);
        case StatusRole:
            return static_cast<int>(item.status.kind());
        case StatusSymbolRole:
            return statusSymbol(item.status.kind());
        case RemovableRole:
            return item.status.kind() != ConversionStatus::Kind::converting;
        case HasThumbnailRole:
            // This only tests that a handle exists. thumbnailAt can still return a null image, and
            // the delegate then draws the placeholder.
            return item.thumbnail != nullptr;
        default:
            return {};
    }
}

QHash<int, QByteArray> FileListModel::roleNames() const {
    // The custom names are added to the base role names, so the standard roles keep theirs.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names[IdRole] = "itemId";
    names[SizeChangeRole] = "sizeChange";
    names[BadgeRole] = "badge";
    names[StatusRole] = "status";
    names[StatusSymbolRole] = "statusSymbol";
    names[RemovableRole] = "removable";
    names[HasThumbnailRole] = "hasThumbnail";
    return names;
}

QImage FileListModel::thumbnailAt(int row) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    return imageOf(itemAt(row).thumbnail);
}

QImage FileListModel::imageOf(const ThumbnailHandle& handle) {
    // Only 8-bit samples are converted; empty images and other sample types give a null QImage.
    if (!handle || handle->image.empty() || handle->image.sampleType() != SampleType::uint8) {
        return {};
    }
    const Image& image = handle->image;
    QImage::Format format = QImage::Format_Invalid;
    // One, three or four channels map to a QImage format; any other count gives a null image.
    switch (image.channels()) {
        case 1:
            format = QImage::Format_Grayscale8;
            break;
        case 3:
            format = QImage::Format_RGB888;
            break;
        case 4:
            format = image.alphaMode() == AlphaMode::premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                                                   : QImage::Format_RGBA8888;
            break;
        default:
            return {};
    }
    // The view wraps the handle's buffer with its own row stride and does not copy it. copy() then
    // gives the result its own pixels, so it does not depend on the handle's memory.
    const QImage view(image.data(), static_cast<int>(image.width()), static_cast<int>(image.height()),
                      static_cast<qsizetype>(image.rowBytes()), format);
    return view.copy();
}

int FileListModel::rowOf(const Uuid& id) const {
    // Although the method is const, it rebuilds the whole map when it is stale. If an id appears
    // twice, insert_or_assign keeps its last row.
    if (rowsStale_) {
        rowById_.clear();
        rowById_.reserve(items_.size());
        for (std::size_t row = 0; row < items_.size(); ++row) {
            rowById_.insert_or_assign(items_[row].id(), static_cast<int>(row));
        }
        rowsStale_ = false;
    }
    const auto found = rowById_.find(id);
    // An id that is not in the list gives −1.
    return found != rowById_.end() ? found->second : -1;
}

}  // namespace ketro
