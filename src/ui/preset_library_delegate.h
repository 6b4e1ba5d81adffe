#pragma once

#include <QRect>
#include <QStyledItemDelegate>

namespace ketro {

/// Draws one row of the "My Presets" list (PresetListModel): on a rounded background, the pin (its
/// symbol filled while pinned, faded while it cannot be pinned), the preset's symbol, the name over
/// the summary, each cut to one line, and the menu's ellipsis; a focus ring while the row is the
/// list's current row and the list has the focus. Its tooltips show the pin's help over the pin and
/// a cut name in full elsewhere, always as plain text. Every row has the same height. GUI thread.
class PresetLibraryDelegate final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    /// What a point of a row hits.
    enum class Part { none, pin, menu, body };

    /// Where a row's parts lie in its item rectangle.
    struct Geometry {
        QRect background;
        QRect pin;
        QRect symbol;
        QRect name;
        QRect summary;
        QRect menu;
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    /// The space between the list's edges and the rows.
    static constexpr int kSideMargin = 10;
    /// The space between two rows.
    static constexpr int kRowGap = 4;

    [[nodiscard]] static Geometry geometry(const QRect& itemRect);
    [[nodiscard]] static Part partAt(const QRect& itemRect, const QPoint& point);
    /// The height of one item: the row and the gap below it.
    [[nodiscard]] static int itemHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace ketro
