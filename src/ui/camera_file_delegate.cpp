/*
 * Paints each file of the camera browser as a list row or as a grid cell, chosen by the mode the
 * delegate is built with. It reads the selected state, thumbnail, name, details and whether the
 * file can be imported from the model's roles. `paint` also tells the model which rows are being
 * drawn before it delegates to `paintRow` or `paintCell`. Two helpers draw a thumbnail cropped
 * into a rounded frame and a name wrapped and centred over a limited number of lines, eliding the
 * last line.
 */
#include "ui/camera_file_delegate.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "ui/busy_spinner.h"
#include "ui/camera_browser_model.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {
namespace {

/// Draws `image` filling `box` (cropped to keep its aspect ratio), clipped to a rounded rectangle.
void paintFilled(QPainter& painter, const QImage& image, const QRectF& box, double radius) {
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter.save();
    painter.setClipPath(clip);
    // The image is scaled to cover the box and centred, and the clip crops the overflow. For
    // example, a 3000 × 2000 image in a 40 × 40 box becomes 60 × 40, placed 10 points left of the
    // box.
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - scaled.width() / 2.0, box.center().y() - scaled.height() / 2.0,
                        scaled.width(), scaled.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

/// The name in at most `maxLines` lines of `width`, centred, the last one elided.
void paintWrappedName(QPainter& painter, const QString& text, const QFont& font, const QRectF& box,
                      int maxLines) {
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font);
    layout.beginLayout();
    double y = box.top();
    int lines = 0;
    // The layout adds one line at a time until the text runs out or `maxLines` is reached.
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(box.width());
        ++lines;
        const QString part = text.mid(line.textStart(), line.textLength());
        // Only the last allowed line with text still after it is elided. That line shows all the
        // remaining text from its start, cut with an ellipsis. For example, a name that would wrap
        // to three lines shows line one and then the rest, elided, as line two.
        const bool last = lines == maxLines && line.textStart() + line.textLength() < text.size();
        const QString shown =
            last ? metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, box.width()) : part;
        painter.drawText(QRectF(box.left(), y, box.width(), metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, shown.trimmed());
        y += metrics.height();
    }
    layout.endLayout();
}

}  // namespace

CameraFileDelegate::CameraFileDelegate(Mode mode, CameraBrowserModel& model, QObject* parent)
    : QStyledItemDelegate(parent), mode_(mode), model_(model) {}

QSize CameraFileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const {
    // List rows take the view's width, or 400 when the option has no width yet. The index is
    // ignored because every row has the same size, as the views' uniform item sizes expect.
    if (mode_ == Mode::list) {
        return {option.rect.width() > 0 ? option.rect.width() : 400, kListRowHeight};
    }
    // In the grid the view's grid size sets the slots, so this only gives the content size.
    return {kGridThumbnail.width(), kGridCellHeight};
}

void CameraFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // Called for every row that is drawn, so the model learns which files are on screen.
    model_.rowShown(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (mode_ == Mode::list) {
        paintRow(*painter, option, index);
    } else {
        paintCell(*painter, option, index);
    }
    painter->restore();
}

void CameraFileDelegate::paintRow(QPainter& painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const QPalette& p = option.palette;
    const bool selected = index.data(CameraBrowserModel::SelectedRole).toBool();
    // The bottom pixel is left out of the highlight for the separator drawn below the text.
    const QRect row = option.rect.adjusted(0, 0, 0, -1);
    if (selected) {
        painter.fillRect(row, theme::withOpacity(theme::accent(p), 0.08));
    }
    const int centreY = row.center().y();
    // Left to right: a 16-point margin, an 18-point check, a 10-point gap, a 40-point thumbnail
    // and another 10-point gap, so the text starts 94 points in.
    int x = row.left() + 16;
    const QRectF check(x, centreY - 9, 18, 18);
    static_cast<void>(paintSymbol(
        painter, check, selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
        selected ? theme::accent(p) : theme::secondaryText(p)));
    x += 18 + 10;
    const QRectF thumb(x, centreY - 20, 40, 40);
    const QImage image = index.data(CameraBrowserModel::ThumbnailRole).value<QImage>();
    if (!image.isNull()) {
        paintFilled(painter, image, thumb, 4);
    } else {
        static_cast<void>(paintSymbol(painter, thumb.adjusted(6, 6, -6, -6), QStringLiteral("photo"),
                                      theme::secondaryText(p)));
    }
    x += 40 + 10;
    const QFont nameFont = theme::fontPx(13);
    const QFont detailsFont = theme::fontPx(11);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics detailsMetrics(detailsFont);
    const int textWidth = row.right() - 16 - x;
    const int blockHeight = nameMetrics.height() + 2 + detailsMetrics.height();
    // The name and the details, with 2 points between them, are centred as one block on the row's
    // middle.
    const int top = centreY - blockHeight / 2;
    painter.setFont(nameFont);
    painter.setPen(p.color(QPalette::Text));
    // Middle elision keeps both the start and the end of a long file name visible.
    painter.drawText(QRect(x, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(index.data(CameraBrowserModel::NameRole).toString(),
                                            Qt::ElideMiddle, textWidth));
    painter.setFont(detailsFont);
    painter.setPen(theme::secondaryText(p));
    painter.drawText(QRect(x, top + nameMetrics.height() + 2, textWidth, detailsMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     detailsMetrics.elidedText(index.data(CameraBrowserModel::DetailsRole).toString(),
                                               Qt::ElideRight, textWidth));
    painter.fillRect(QRect(option.rect.left() + 72, option.rect.bottom(), option.rect.width() - 72, 1),
                     theme::separator(p));
    if ((option.state & QStyle::State_HasFocus) != 0U) {
        // The file the keyboard is on.
        painter.setPen(QPen(theme::withOpacity(theme::accent(p), 0.8), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void CameraFileDelegate::paintCell(QPainter& painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const QPalette& p = option.palette;
    const bool selected = index.data(CameraBrowserModel::SelectedRole).toBool();
    const QRect cell = option.rect;
    // The cell is the grid's slot, 12 points wider and taller than its content: half of that on
    // each side keeps the cells 12 points apart and 6 points off the edges.
    const QRectF thumb(cell.center().x() - kGridThumbnail.width() / 2.0 + 0.5, cell.top() + 6.5,
                       kGridThumbnail.width() - 1, kGridThumbnail.height() - 1);
    const QImage image = index.data(CameraBrowserModel::ThumbnailRole).value<QImage>();
    if (!image.isNull()) {
        paintFilled(painter, image, thumb, 6);
    } else {
        QPainterPath shape;
        shape.addRoundedRect(thumb, 6, 6);
        painter.fillPath(shape, theme::controlBackground(p));
        // A faint tint keeps the empty frame visible where the control background is the view's own.
        painter.fillPath(shape, theme::withOpacity(theme::separator(p), 0.35));
        const QRectF mark(thumb.center().x() - 7, thumb.center().y() - 7, 14, 14);
        // Importable files without a picture yet show a still spinner frame, at phase 0, as a sign
        // that a thumbnail is on its way.
        if (index.data(CameraBrowserModel::ImportableRole).toBool()) {
            BusySpinner::paintFrame(painter, mark, 0.0, theme::secondaryText(p));
        } else {
            // No picture is coming for a file that cannot be read.
            static_cast<void>(paintSymbol(painter, mark.adjusted(-3, -3, 3, 3), QStringLiteral("photo"),
                                          theme::secondaryText(p)));
        }
    }
    if (selected) {
        painter.setPen(QPen(theme::accent(p), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(thumb, 6, 6);
        // The check sits 4 points inside the thumbnail's top-right corner on a white disc, so it
        // stays readable over any picture.
        const QRectF mark(thumb.right() - 4 - 18, thumb.top() + 4, 18, 18);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
        static_cast<void>(
            paintSymbol(painter, mark, QStringLiteral("checkmark.circle.fill"), theme::accent(p)));
    }
    if ((option.state & QStyle::State_HasFocus) != 0U) {
        // The file the keyboard is on: a ring around the picture and its name.
        painter.setPen(QPen(theme::withOpacity(theme::accent(p), 0.8), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(cell).adjusted(2.5, 2.5, -2.5, -2.5), 8, 8);
    }
    painter.setPen(p.color(QPalette::Text));
    const QFont font = theme::fontPx(10);
    painter.setFont(font);
    // The name goes in a 100 × 28 box centred under the thumbnail, in at most two lines.
    paintWrappedName(painter, index.data(CameraBrowserModel::NameRole).toString(), font,
                     QRectF(cell.center().x() - 50, thumb.bottom() + 4, 100, 28), 2);
}

}  // namespace ketro
