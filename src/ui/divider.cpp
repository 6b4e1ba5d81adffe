/*
 * Paints a one-pixel-high line that stretches across its width. The separator colour is read from
 * the palette on every paint, so the line follows palette changes.
 */
#include "ui/divider.h"

#include <QPainter>

#include "ui/theme.h"

namespace ketro {

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::separator(palette()));
}

}  // namespace ketro
