#include "ui/format_counts_row.h"

#include <QEvent>
#include <algorithm>

#include "ui/plain_text.h"

namespace ketro {

FormatCountsRow::FormatCountsRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FormatCountsRow::setEntries(QStringList entries) {
    if (entries_ == entries) {
        return;
    }
    entries_ = std::move(entries);
    for (QLabel* label : labels_) {
        delete label;
    }
    labels_.clear();
    for (const QString& entry : entries_) {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);  // extensions come from file names
        label->setAccessibleName(entry);
        label->show();
        labels_.push_back(label);
    }
    updateGeometry();
    layOut();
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

void FormatCountsRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void FormatCountsRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        layOut();
    }
}

void FormatCountsRow::layOut() {
    const QFontMetrics metrics = fontMetrics();
    const QStringList shown = shownEntries();
    int x = 0;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const auto index = static_cast<qsizetype>(i);
        const bool past = index >= shown.size();
        // Entries past the cut keep their whole text, placed beyond the edge where the row clips
        // them: none of them shows beside the entry that ends in the ellipsis.
        const QString text = past ? entries_.at(index) : shown.at(index);
        if (past) {
            x = std::max(x, width());
        }
        const int advance = metrics.horizontalAdvance(entries_.at(index));
        labels_[i]->setText(text);
        labels_[i]->setGeometry(x, 0, std::max(advance, metrics.horizontalAdvance(text)), height());
        x += advance + kSpacing;
    }
    setToolTip(shown == entries_ ? QString() : plainToolTip(entries_.join(QStringLiteral(", "))));
}

}  // namespace ketro
