#include "ui/format_counts_row.h"

#include <QPainter>

#include "ui/plain_text.h"

namespace ketro {

FormatCountsRow::FormatCountsRow(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);  // extensions come from file names
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FormatCountsRow::setEntries(QStringList entries) {
    if (entries_ == entries) {
        return;
    }
    entries_ = std::move(entries);
    setText(entries_.join(QStringLiteral(", ")));
    updateToolTip();
    updateGeometry();
    update();
}

QStringList FormatCountsRow::shownEntries() const {
    QStringList shown;
    const QFontMetrics metrics = fontMetrics();
    int x = 0;
    for (const QString& entry : entries_) {
        const int advance = metrics.horizontalAdvance(entry);
        if (x + advance <= width()) {
            shown << entry;
            x += advance + kSpacing;
            continue;
        }
        const QString cut = x < width() ? metrics.elidedText(entry, Qt::ElideRight, width() - x) : QString();
        if (!cut.isEmpty()) {
            shown << cut;
        } else if (!shown.isEmpty()) {
            // No room left for an ellipsis: the last whole entry gives way to one, so that the row
            // never looks complete while it is not.
            const QString last = shown.takeLast();
            shown << metrics.elidedText(last, Qt::ElideRight, metrics.horizontalAdvance(last) - 1);
        }
        break;
    }
    return shown;
}

QSize FormatCountsRow::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    int width = 0;
    for (const QString& entry : entries_) {
        width += (width > 0 ? kSpacing : 0) + metrics.horizontalAdvance(entry);
    }
    return {width, metrics.height()};
}

QSize FormatCountsRow::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void FormatCountsRow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    int x = 0;
    for (const QString& entry : shownEntries()) {
        const int advance = fontMetrics().horizontalAdvance(entry);
        painter.drawText(QRect(x, 0, width() - x, height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, entry);
        x += advance + kSpacing;
    }
}

void FormatCountsRow::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
}

void FormatCountsRow::updateToolTip() {
    setToolTip(shownEntries() == entries_ ? QString() : plainToolTip(text()));
}

}  // namespace ketro
