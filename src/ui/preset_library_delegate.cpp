/*
 * Lays out and paints the rows of the preset library list, and answers hit tests and tooltips for
 * them. geometry() derives every part's rectangle from the item rectangle alone. paint(), partAt()
 * and helpEvent() all call it, so drawing, clicks and tooltips agree. The list also uses
 * geometry() to place the row menu and partAt() to route mouse presses. Heights come from the
 * metrics of two fixed pixel-size fonts, so every item has the same height, with kRowGap of empty
 * space at its bottom.
 */
#include "ui/preset_library_delegate.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "presets/preset_list_model.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// Inset of the contents from the background's left and right edges; kPaddingY is the top and
// bottom inset.
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 6;
// Horizontal space between pin and symbol, between symbol and text, and before the menu.
constexpr int kSpacing = 8;
/// The pin and the menu: a 12 px symbol with 1 px around it.
constexpr int kButtonSide = 14;
// Width of the column that holds the preset's symbol; its height is the whole inner height of the
// row.
constexpr int kSymbolBox = 18;
// Side of the symbol, drawn centred in that column.
constexpr int kSymbolSide = 13;
constexpr int kTextLineGap = 1;
/// The least room between the texts and the menu, besides the spacing.
constexpr int kMenuGap = 4;

QFont nameFont() {
    return theme::fontPx(12, QFont::Medium);
}

QFont summaryFont() {
    return theme::fontPx(10);
}

// Integer halving rounds down. A 14 px box holding a 12 px square gives an offset of 1, and a 15
// px box also gives 1, leaving the extra pixel on the right or bottom.
QRect centredSquare(const QRect& box, int side) {
    return {box.x() + (box.width() - side) / 2, box.y() + (box.height() - side) / 2, side, side};
}

}  // namespace

int PresetLibraryDelegate::itemHeight() {
    // For example, if the name font were 16 px high and the summary font 13 px, the item would be
    // 12 + 16 + 1 + 13 + 4 = 46.
    return 2 * kPaddingY + QFontMetrics(nameFont()).height() + kTextLineGap +
           QFontMetrics(summaryFont()).height() + kRowGap;
}

PresetLibraryDelegate::Geometry PresetLibraryDelegate::geometry(const QRect& itemRect) {
    Geometry parts;
    // Ten pixels come off each side and kRowGap off the bottom, so the gap between rows lies
    // outside the background and its hit area.
    parts.background = itemRect.adjusted(kSideMargin, 0, -kSideMargin, -kRowGap);
    const QRect inner = parts.background.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    const int middle = inner.center().y();
    // Centred vertically: with a 14 px side its top is middle − 7.
    parts.pin = QRect(inner.left(), middle - kButtonSide / 2, kButtonSide, kButtonSide);
    // QRect::right() is left + width − 1, hence the + 1. For an item 300 px wide at x 0, the inner
    // area spans x 18..281, the pin 18..31 and the symbol 40..57.
    parts.symbol = QRect(parts.pin.right() + 1 + kSpacing, inner.top(), kSymbolBox, inner.height());
    // Flush with the inner right edge. In the 300 px example its left is 281 + 1 − 14 = 268.
    parts.menu = QRect(inner.right() + 1 - kButtonSide, middle - kButtonSide / 2, kButtonSide, kButtonSide);
    const int textLeft = parts.symbol.right() + 1 + kSpacing;
    // In the example, the text runs from 66 to 268 − 8 − 4 = 256, giving a width of 190. It is
    // clamped to 0 when the row is too narrow.
    const int textRight = parts.menu.left() - kSpacing - kMenuGap;
    const int nameHeight = QFontMetrics(nameFont()).height();
    parts.name = QRect(textLeft, inner.top(), std::max(0, textRight - textLeft), nameHeight);
    parts.summary = QRect(textLeft, inner.top() + nameHeight + kTextLineGap, parts.name.width(),
                          QFontMetrics(summaryFont()).height());
    return parts;
}

PresetLibraryDelegate::Part PresetLibraryDelegate::partAt(const QRect& itemRect, const QPoint& point) {
    const Geometry parts = geometry(itemRect);
    // The buttons take taps a little around their symbols, as the row's margins allow.
    if (parts.pin.adjusted(-4, -4, 4, 4).contains(point)) {
        return Part::pin;
    }
    if (parts.menu.adjusted(-4, -4, 4, 4).contains(point)) {
        return Part::menu;
    }
    // The whole row, margins included, takes taps; the gap between rows does not.
    return parts.background.contains(point) ? Part::body : Part::none;
}

QSize PresetLibraryDelegate::sizeHint(const QStyleOptionViewItem& /*option*/,
                                      const QModelIndex& /*index*/) const {
    // The width counts only margins, padding, the two buttons and the symbol column, so with no
    // room for text it is 20 + 16 + 28 + 18 = 82.
    return {2 * kSideMargin + 2 * kPaddingX + 2 * kButtonSide + kSymbolBox, itemHeight()};
}

void PresetLibraryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const Geometry parts = geometry(option.rect);
    const QPalette& colors = option.palette;
    const QColor accent = theme::accent(colors);
    const QColor secondary = theme::secondaryText(colors);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    QPainterPath shape;
    shape.addRoundedRect(QRectF(parts.background), 8, 8);
    painter->fillPath(shape, theme::withOpacity(theme::separator(colors), 0.08));
    // The ring is inset by 1 so the 2 px pen stays inside the background, with radius 7 to follow
    // the 8 px corner.
    if ((option.state & QStyle::State_HasFocus) != 0) {
        painter->setPen(QPen(accent, 2.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(parts.background).adjusted(1, 1, -1, -1), 7, 7);
    }

    const bool pinned = index.data(PresetListModel::PinnedRole).toBool();
    // The pin fades to 35 % while it cannot be used. Opacity goes back to 1 before the next
    // symbol, so only the pin is faded.
    painter->setOpacity(index.data(PresetListModel::PinEnabledRole).toBool() ? 1.0 : 0.35);
    (void)paintSymbol(*painter, QRectF(centredSquare(parts.pin, 12)),
                      pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"),
                      pinned ? accent : secondary);
    painter->setOpacity(1.0);
    (void)paintSymbol(*painter, QRectF(centredSquare(parts.symbol, kSymbolSide)),
                      index.data(PresetListModel::IconRole).toString(), accent);

    // Drawn as plain text, whatever characters the name holds.
    painter->setFont(nameFont());
    painter->setPen(colors.color(QPalette::WindowText));
    painter->drawText(
        parts.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(nameFont())
            .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, parts.name.width()));
    painter->setFont(summaryFont());
    painter->setPen(secondary);
    painter->drawText(parts.summary, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(summaryFont())
                          .elidedText(index.data(PresetListModel::SummaryRole).toString(), Qt::ElideRight,
                                      parts.summary.width()));
    (void)paintSymbol(*painter, QRectF(centredSquare(parts.menu, 12)), QStringLiteral("ellipsis"), secondary);
    painter->restore();
}

bool PresetLibraryDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Non-tooltip events, null arguments and invalid indexes are left to the base class.
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const Geometry parts = geometry(option.rect);
    QString tip;
    QRect area;
    switch (partAt(option.rect, event->pos())) {
        case Part::pin:
            tip = index.data(PresetListModel::PinHelpRole).toString();
            area = parts.pin;
            break;
        case Part::body: {
            const QString name = index.data(Qt::DisplayRole).toString();
            // A tooltip is shown only when the name is wider than its rectangle, which is exactly
            // when paint() elides it.
            if (QFontMetrics(nameFont()).horizontalAdvance(name) > parts.name.width()) {
                // A tooltip that looks like markup is shown as markup: the name goes as escaped text.
                tip = Qt::convertFromPlainText(name, Qt::WhiteSpaceNormal);
            }
            area = parts.background;
            break;
        }
        // The menu button and the empty gap get no tooltip.
        case Part::menu:
        case Part::none:
            break;
    }
    // Any tooltip left from another part is hidden, so an old one does not linger over a part that
    // has none.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // The tip stays only while the pointer is within area, which is in the viewport's coordinates
    // like option.rect.
    QToolTip::showText(event->globalPos(), tip, view->viewport(), area);
    return true;
}

}  // namespace ketro
