#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <span>
#include <unordered_map>
#include <vector>

#include "model/conversion_item.h"

namespace ketro {

/// The rows of the batch list, following the view model's `items` by item id. Each new array is
/// compared with the rows shown: rows whose item changed get their own dataChanged, new items are
/// inserted, removed items are removed; the model is never reset while items keep their ids, so a
/// running batch never rebuilds the list. GUI thread.
class FileListModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        /// The item's id as text.
        IdRole = Qt::UserRole + 1,
        /// The size change text under the name ("1.9 MB → 488 KB (-75%)"), empty when none.
        SizeChangeRole,
        /// The output-format badge ("TIFF 16").
        BadgeRole,
        /// The status as an int (ConversionStatus::Kind).
        StatusRole,
        /// The symbol name of the status icon ("clock", "checkmark.circle.fill", ...; empty while
        /// converting, which shows a spinner).
        StatusSymbolRole,
        /// Whether the row offers its remove button (not while converting).
        RemovableRole,
        /// Whether the item has a thumbnail.
        HasThumbnailRole,
    };

    explicit FileListModel(QObject* parent = nullptr);

    /// Shows `items`. Items are matched by id; the view model only appends and removes, so a change
    /// of order is the one case that resets the model. Only new items are copied.
    void setItems(const std::vector<ConversionItem>& items);
    /// Shows the new state of these items, each matched by id in constant time; items without a
    /// row are ignored. Changed rows are announced with one dataChanged per run of neighbouring
    /// rows, whatever the order given.
    void updateItems(std::span<const ConversionItem* const> items);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const ConversionItem& itemAt(int row) const {
        return items_.at(static_cast<std::size_t>(row));
    }
    /// The item's thumbnail as an image (converted on each call; the view caches what it paints);
    /// null when the item has none.
    [[nodiscard]] QImage thumbnailAt(int row) const;
    /// A thumbnail as an image of its own; null for a null handle or one of no 8-bit picture.
    /// Any thread.
    [[nodiscard]] static QImage imageOf(const ThumbnailHandle& handle);
    /// The row of the item with `id`, or -1. Constant time.
    [[nodiscard]] int rowOf(const Uuid& id) const;

  private:
    void appendRows(std::vector<ConversionItem>::const_iterator first,
                    std::vector<ConversionItem>::const_iterator last);

    std::vector<ConversionItem> items_;
    /// Row of each item by id; rebuilt on the next lookup after rows were removed or reset.
    mutable std::unordered_map<Uuid, int> rowById_;
    mutable bool rowsStale_ = false;
};

/// The badge text of an output format ("JPEG", "TIFF 8", "TIFF 16", "JPEG XL", ...).
[[nodiscard]] QString formatBadge(OutputFormat format);

/// Whether two versions of one item show the same row.
[[nodiscard]] bool showsSame(const ConversionItem& a, const ConversionItem& b);

}  // namespace ketro
