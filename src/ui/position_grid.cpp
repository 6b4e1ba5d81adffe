#include "ui/position_grid.h"

#include <QEvent>
#include <QGridLayout>
#include <QSignalBlocker>

#include "ui/theme.h"

namespace ketro {
namespace {

/// What a person calls each cell, in the order of the anchors (row by row, left to right).
QString cellName(WatermarkPosition position) {
    switch (position) {
        case WatermarkPosition::topLeft:
            return PositionGrid::tr("Top left");
        case WatermarkPosition::topCenter:
            return PositionGrid::tr("Top center");
        case WatermarkPosition::topRight:
            return PositionGrid::tr("Top right");
        case WatermarkPosition::middleLeft:
            return PositionGrid::tr("Middle left");
        case WatermarkPosition::center:
            return PositionGrid::tr("Center");
        case WatermarkPosition::middleRight:
            return PositionGrid::tr("Middle right");
        case WatermarkPosition::bottomLeft:
            return PositionGrid::tr("Bottom left");
        case WatermarkPosition::bottomCenter:
            return PositionGrid::tr("Bottom center");
        case WatermarkPosition::bottomRight:
            return PositionGrid::tr("Bottom right");
    }
    return {};
}

}  // namespace

PositionGrid::PositionGrid(const QString& accessibleName, QWidget* parent) : QWidget(parent) {
    setAccessibleName(accessibleName);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        auto* cell = new QToolButton(this);
        cell->setFixedSize(28, 20);
        cell->setCheckable(true);
        const auto position = static_cast<WatermarkPosition>(i);
        cell->setAccessibleName(cellName(position));
        // Which grid: a window may have two ("Logo Position", "Text Position") whose cells a
        // reader would otherwise hear alike.
        cell->setAccessibleDescription(accessibleName);
        // Every input path (click, Space, the accessible toggle action) flips the cell's check state;
        // whichever way it flipped, the cell becomes the current one, which also relights the cells.
        connect(cell, &QToolButton::toggled, this, [this, position] {
            setCurrent(position);
            emit chosen(position);
        });
        grid->addWidget(cell, static_cast<int>(i / 3), static_cast<int>(i % 3));
        cells_[i] = cell;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyColors();
}

void PositionGrid::setCurrent(WatermarkPosition position) {
    current_ = position;
    applyColors();
}

bool PositionGrid::isLit(WatermarkPosition position) const {
    return cell(position)->isChecked();
}

void PositionGrid::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void PositionGrid::applyColors() {
    const QString lit = theme::cssColor(theme::accent(palette()));
    const QString unlit = theme::cssColor(theme::withOpacity(theme::secondaryText(palette()), 0.2));
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const bool current = static_cast<std::size_t>(current_) == i;
        {
            const QSignalBlocker blocker(cells_[i]);
            cells_[i]->setChecked(current);
        }
        cells_[i]->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 3px; background: %1; }"
                           "QToolButton:focus { border: 1px solid %2; }")
                .arg(current ? lit : unlit, lit));
    }
}

}  // namespace ketro
