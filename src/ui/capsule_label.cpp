/*
 * Draws a badge label itself: the caption font, 8-by-2-pixel margins, a pill filled with the
 * secondary text colour at 15% opacity, and centred text in that colour.
 */
#include "ui/capsule_label.h"

#include <QPainter>

#include "ui/theme.h"

namespace ketro {

CapsuleLabel::CapsuleLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFont(theme::captionFont());
    setContentsMargins(8, 2, 8, 2);
    setAlignment(Qt::AlignCenter);
}

void CapsuleLabel::paintEvent(QPaintEvent* /*event*/) {
    const QColor tint = theme::secondaryText(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::withOpacity(tint, 0.15));
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes both ends semicircles; a 20-pixel-high label gets radius
    // 10.
    painter.drawRoundedRect(r, r.height() / 2.0, r.height() / 2.0);
    painter.setPen(tint);
    painter.setFont(font());
    painter.drawText(contentsRect(), Qt::AlignCenter, text());
}

}  // namespace ketro
