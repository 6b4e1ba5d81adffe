/*
 * Paints batch-list rows from fixed pixel constants. The thumbnail sits at the left. From the
 * right edge inward come the optional remove button, the status spinner or symbol, and the format
 * badge; each one moves the `right` cursor left by its width plus kSpacing. The name and
 * size-change line get whatever width remains between the thumbnail and the badge. Thumbnails are
 * scaled and cropped once per item id, thumbnail object and pixel size, and then kept in
 * QPixmapCache. removeButtonRect is static, so code outside paint can compute the same button
 * rectangle from a row rectangle.
 */
#include "ui/file_list_delegate.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <algorithm>
#include <cmath>

#include "ui/busy_spinner.h"
#include "ui/file_list_model.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// These are logical pixels. The inset of 6 plus the thumbnail of 40 plus 6 again gives the 52 px
// kRowHeight, so the thumbnail is vertically centred.
constexpr int kInsetX = 12;
constexpr int kInsetY = 6;
constexpr int kThumb = 40;
constexpr int kSpacing = 10;
constexpr int kStatusSize = 16;
constexpr int kRemoveSize = 18;
constexpr int kPlaceholderSymbol = 14;

}  // namespace

FileListDelegate::FileListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int FileListDelegate::thumbnailReadSize() {
    // Without a QGuiApplication the ratio falls back to 1, and it never goes below 1.
    const qreal ratio = qGuiApp != nullptr ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    // At ratio 2 this gives ceil(40 × 2 × 1.5) = 120. A 3:2 thumbnail read at 120 × 80 still
    // covers the 80 physical pixel cell. At ratio 1 the result is 60.
    return static_cast<int>(std::ceil(kThumb * ratio * 3.0 / 2.0));
}

QRect FileListDelegate::removeButtonRect(const QRect& rowRect) {
    // The position uses kRowHeight, not the height of `rowRect`. For a row at x 0..399 with top 0
    // this gives x = 399 − 12 − 18 + 1 = 370, so the button spans 370..387 and leaves 12 px to the
    // right edge; y = (52 − 18) / 2 = 17.
    return {rowRect.right() - kInsetX - kRemoveSize + 1, rowRect.top() + (kRowHeight - kRemoveSize) / 2,
            kRemoveSize, kRemoveSize};
}

QSize FileListDelegate::sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex& /*index*/) const {
    // Every row has the same 52 px height; 200 is only a nominal width.
    return {200, kRowHeight};
}

void FileListDelegate::paintThumbnail(QPainter& painter, const QRect& cell, const QModelIndex& index,
                                      const QPalette& palette) const {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(cell), 4, 4);
    const auto* model = qobject_cast<const FileListModel*>(index.model());
    if (model != nullptr && index.data(FileListModel::HasThumbnailRole).toBool()) {
        // The pixmap is built in physical pixels for the painted device. At ratio 1.5 the side is
        // 60.
        const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        const int side = static_cast<int>(kThumb * ratio);
        // The key holds the item id, the address of the thumbnail object and the pixel side. A
        // replaced thumbnail or a different scale therefore misses the cache and is rebuilt, and
        // stale entries are left to the cache's own eviction.
        const QString key = QStringLiteral("ketro-thumb:%1:%2:%3")
                                .arg(index.data(FileListModel::IdRole).toString())
                                .arg(reinterpret_cast<quintptr>(model->itemAt(index.row()).thumbnail.get()))
                                .arg(side);
        QPixmap pixmap;
        if (!QPixmapCache::find(key, &pixmap)) {
            const QImage image = model->thumbnailAt(index.row());
            if (!image.isNull()) {
                // Expanding makes the shorter side equal `side`. For example, a 60 × 40 image with
                // side 80 scales to 120 × 80, and the copy below keeps a centred 80 × 80 by
                // cropping 20 px from each side.
                QImage filled =
                    image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                filled = filled.copy((filled.width() - side) / 2, (filled.height() - side) / 2, side, side);
                pixmap = QPixmap::fromImage(filled);
                // Setting the ratio makes drawPixmap draw the pixmap at 40 logical pixels and not
                // at its physical size.
                pixmap.setDevicePixelRatio(ratio);
                QPixmapCache::insert(key, pixmap);
            }
        }
        // A null image is not cached, so the next paint tries the conversion again; this paint
        // falls through to the placeholder.
        if (!pixmap.isNull()) {
            painter.save();
            painter.setClipPath(clip);
            painter.drawPixmap(cell.topLeft(), pixmap);
            painter.restore();
            return;
        }
    }
    painter.fillPath(clip, theme::withOpacity(theme::separator(palette), 0.3));
    QRectF symbol(0, 0, kPlaceholderSymbol, kPlaceholderSymbol);
    symbol.moveCenter(QRectF(cell).center());
    static_cast<void>(paintSymbol(painter, symbol, QStringLiteral("photo"), theme::tertiaryText(palette)));
}

void FileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QPalette& palette = option.palette;
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Selection is shown as a light accent tint over the whole row.
    if ((option.state & QStyle::State_Selected) != 0U) {
        painter->fillRect(row, theme::withOpacity(theme::accent(palette), 0.12));
    }
    if ((option.state & QStyle::State_HasFocus) != 0U) {
        painter->setPen(QPen(theme::withOpacity(theme::accent(palette), 0.8), 1));
        painter->setBrush(Qt::NoBrush);
        // The half-pixel insets put the 1 px pen on pixel centres. The bottom inset of 1.5 keeps
        // the focus frame above the divider line drawn at `row.bottom() + 0.5`.
        painter->drawRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -1.5));
    }

    const QRect thumb(row.left() + kInsetX, row.top() + kInsetY, kThumb, kThumb);
    paintThumbnail(*painter, thumb, index, palette);

    // `right()` is inclusive, so adding 1 makes `right` the first x past the right inset.
    int right = row.right() - kInsetX + 1;
    // The button needs both the delegate setting and the model's removable role; converting rows
    // are not removable.
    const bool removable = showsRemove_ && index.data(FileListModel::RemovableRole).toBool();
    if (removable) {
        const QRect button = removeButtonRect(row);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::withOpacity(theme::separator(palette), 0.4));
        painter->drawEllipse(button);
        static_cast<void>(paintSymbol(*painter, QRectF(button).adjusted(5, 5, -5, -5),
                                      QStringLiteral("xmark"), theme::tertiaryText(palette)));
        right = button.left() - kSpacing;
    }

    const QRect status(right - kStatusSize, row.top() + (kRowHeight - kStatusSize) / 2, kStatusSize,
                       kStatusSize);
    // Converting rows show the spinner at `phase_` and have an empty symbol. Other rows draw their
    // symbol: green when done, red when failed, the secondary colour when pending.
    const auto kind = static_cast<ConversionStatus::Kind>(index.data(FileListModel::StatusRole).toInt());
    const QString symbol = index.data(FileListModel::StatusSymbolRole).toString();
    if (kind == ConversionStatus::Kind::converting) {
        BusySpinner::paintFrame(*painter, QRectF(status), phase_, theme::secondaryText(palette));
    } else {
        QColor color = theme::secondaryText(palette);
        if (kind == ConversionStatus::Kind::done) {
            color = theme::systemGreen(palette);
        } else if (kind == ConversionStatus::Kind::failed) {
            color = theme::systemRed(palette);
        }
        static_cast<void>(paintSymbol(*painter, QRectF(status), symbol, color));
    }
    right = status.left() - kSpacing;

    const QString badge = index.data(FileListModel::BadgeRole).toString();
    const QFont caption = theme::captionFont();
    const QFontMetrics captionMetrics(caption);
    const int badgeWidth = captionMetrics.horizontalAdvance(badge);
    // The badge is measured in the caption font and is right-aligned against the current cursor.
    const QRect badgeRect(right - badgeWidth, row.top(), badgeWidth, kRowHeight);
    painter->setFont(caption);
    painter->setPen(theme::secondaryText(palette));
    painter->drawText(badgeRect, Qt::AlignVCenter | Qt::AlignRight, badge);
    right = badgeRect.left() - kSpacing;

    const int nameLeft = thumb.right() + 1 + kSpacing;
    // Clamped to zero so that a very narrow row elides the name to nothing instead of getting a
    // negative width.
    const int nameWidth = std::max(0, right - nameLeft);
    const QString sizeChange = index.data(FileListModel::SizeChangeRole).toString();
    const QFont nameFont = option.font;
    const QFontMetrics nameMetrics(nameFont);
    const QFont small = theme::caption2Font();
    const QFontMetrics smallMetrics(small);
    // The name and the optional size line are centred as one block with a 1 px gap. With heights
    // of 16 and 13, the block is 30 px tall and starts 11 px below the row top.
    const int blockHeight = nameMetrics.height() + (sizeChange.isEmpty() ? 0 : 1 + smallMetrics.height());
    int y = row.top() + (kRowHeight - blockHeight) / 2;
    painter->setFont(nameFont);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(
        QRect(nameLeft, y, nameWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, nameWidth));
    if (!sizeChange.isEmpty()) {
        y += nameMetrics.height() + 1;
        painter->setFont(small);
        painter->setPen(theme::secondaryText(palette));
        painter->drawText(QRect(nameLeft, y, nameWidth, smallMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(sizeChange, Qt::ElideRight, nameWidth));
    }

    // The last row gets no divider. The divider starts at 12 + 40 + 10 = 62 px, the same x as
    // `nameLeft`, so it lines up under the name.
    if (index.row() < index.model()->rowCount() - 1) {
        painter->setPen(QPen(theme::separator(palette), 1));
        const int dividerLeft = row.left() + kInsetX + kThumb + kSpacing;
        painter->drawLine(QPointF(dividerLeft, row.bottom() + 0.5), QPointF(row.right(), row.bottom() + 0.5));
    }
    // Restoring undoes the font, pen, brush and render hint changes made for this row before the
    // view paints the next one.
    painter->restore();
}

}  // namespace ketro
