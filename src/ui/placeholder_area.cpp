/*
 * Shows a caption inside a dashed, rounded outline, with no controls of its own. The caption's
 * colour is recomputed from the tertiary text colour whenever the palette changes.
 */
#include "ui/placeholder_area.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme.h"

namespace ketro {

PlaceholderArea::PlaceholderArea(const QString& label, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("placeholder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    text_ = new QLabel(label, this);
    text_->setWordWrap(true);
    text_->setFont(theme::captionFont());
    layout->addWidget(text_);
    // The frame carries the label as its accessible name, so a screen reader announces the area
    // itself.
    setAccessibleName(label);
    applyColors();
}

void PlaceholderArea::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void PlaceholderArea::applyColors() {
    QPalette p = text_->palette();
    p.setColor(QPalette::WindowText, theme::tertiaryText(palette()));
    text_->setPalette(p);
}

void PlaceholderArea::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::separator(palette()), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the 1-pixel antialiased pen inside the widget, so the outline is
    // not clipped at its edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

}  // namespace ketro
