/*
 * A single-line label that paints its own text. It keeps the full string and derives the visible,
 * possibly elided string from the current width on each paint. The tooltip is recomputed on every
 * text change and resize, so it carries the full text only while that text is cut.
 */
#include "ui/elided_label.h"

#include <QPainter>

#include "ui/plain_text.h"

namespace ketro {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
    // The ignored horizontal policy lets layouts shrink the label below its size hint; the text is
    // then elided instead of clipped.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    // Setting the same text again is skipped, so it causes no relayout or repaint.
    if (text_ == text) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    updateToolTip();
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text_, mode_, width());
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip() {
    // When the whole text fits, the tooltip is empty.
    setToolTip(shownText() == text_ ? QString() : plainToolTip(text_));
}

}  // namespace ketro
