/*
 * Builds one clickable row out of a symbol mark, a middle-elided label and, for removable rows, a
 * trash tool button, and keeps their colours in step with the row's state. The constructor lays
 * out the children and calls applyColors once. setMarked and a palette change call it again, so
 * the mark's symbol and colour follow marked_ and the current palette. Enter and leave events set
 * hovered_; together with isDown and focus, it decides what paintEvent draws beneath the children.
 */
#include "ui/profile_browser_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "ui/elided_label.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {

ProfileBrowserRow::ProfileBrowserRow(const QString& label, bool removable, QWidget* parent)
    : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 6, 4);
    layout->setSpacing(8);
    mark_ = new SymbolIcon(QStringLiteral("circle"), 16, this);
    // The mark and the label let mouse events pass through, so a press on them reaches the row and
    // counts as the row's own click.
    mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(mark_);
    label_ = new ElidedLabel(Qt::ElideMiddle, this);
    label_->setText(label);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label_, 1);
    if (removable) {
        remove_ = new QToolButton(this);
        remove_->setAutoRaise(true);
        remove_->setIconSize(QSize(14, 14));
        remove_->setAccessibleName(tr("Remove %1").arg(label));
        remove_->setToolTip(tr("Remove"));
        remove_->setCursor(Qt::ArrowCursor);
        // The trash button is a separate child that takes its own presses, so its click is
        // forwarded as removeRequested rather than as the row's click.
        connect(remove_, &QToolButton::clicked, this, &ProfileBrowserRow::removeRequested);
        layout->addWidget(remove_);
    }
    setMinimumHeight(28);
    applyColors();
}

void ProfileBrowserRow::setMarked(bool marked) {
    // Setting the same state again skips rebuilding the icons.
    if (marked_ != marked) {
        marked_ = marked;
        applyColors();
    }
}

void ProfileBrowserRow::applyColors() {
    const QPalette& p = palette();
    mark_->setSymbolName(marked_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
    mark_->setColor(marked_ ? theme::accent(p) : theme::secondaryText(p));
    if (remove_ != nullptr) {
        // The trash icon is rebuilt from the palette here so that a palette change recolours it
        // too; rows without a trash button skip this.
        remove_->setIcon(symbolIcon(QStringLiteral("trash"), theme::secondaryText(p), 14));
    }
}

void ProfileBrowserRow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps antialiased edges inside the widget's rect.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A pressed row fills at 0.9 opacity of the separator colour and a hovered one at 0.5;
    // otherwise no background is drawn.
    if (isDown() || hovered_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::withOpacity(theme::separator(palette()), isDown() ? 0.9 : 0.5));
        painter.drawRoundedRect(area, 6, 6);
    }
    if (hasFocus()) {
        painter.setPen(QPen(theme::accent(palette()), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The focus ring is drawn 1 px further in, 1.5 px wide, so it stays inside the rect.
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 6, 6);
    }
}

void ProfileBrowserRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Colours are copied into the children when they are set, so a new palette has to be pushed
    // again.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void ProfileBrowserRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
}

void ProfileBrowserRow::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

}  // namespace ketro
