#pragma once

#include <QStyledItemDelegate>

namespace ketro {

/// Paints one batch-list row: 40 x 40 thumbnail (or a grey placeholder with the "photo" symbol),
/// the name cut in the middle with the size change under it, the format badge, the status icon
/// and, when the row is removable and removing is offered, the round remove button; a divider under
/// every row but the last, starting under the name.
class FileListDelegate final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 52;

    explicit FileListDelegate(QObject* parent = nullptr);

    /// Whether rows show the remove button (the list offers removing).
    void setShowsRemoveButtons(bool shows) { showsRemove_ = shows; }
    [[nodiscard]] bool showsRemoveButtons() const { return showsRemove_; }
    /// The spinner's phase (0 to 1) for converting rows.
    void setSpinnerPhase(double phase) { phase_ = phase; }

    /// The longer side, in pixels, to read thumbnails at for the rows: the square cell is filled
    /// by cropping, so the shorter side of a 3:2 photo must cover the cell at the highest device
    /// pixel ratio of the screens. Reading no larger keeps 10,000 thumbnails near 100 MB.
    [[nodiscard]] static int thumbnailReadSize();

    /// Where a row's remove button sits, for a row occupying `rowRect`.
    [[nodiscard]] static QRect removeButtonRect(const QRect& rowRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    void paintThumbnail(QPainter& painter, const QRect& cell, const QModelIndex& index,
                        const QPalette& palette) const;

    bool showsRemove_ = true;
    double phase_ = 0.0;
};

}  // namespace ketro
